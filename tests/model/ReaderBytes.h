// Raw lesson-file pieces for reader tests: WAVE sections with chosen chunks
// and hand-made structure blocks, so a test can put any value anywhere.
#pragma once
#include "writer/LessonWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace svk::test {

struct Chunk {
    std::string id;
    std::vector<char> body;
};

inline std::vector<char> fmtBody(const tWAVEFORMATEX& f, size_t size) {
    ByteWriter w;
    w.putWord(f.wFormatTag);
    w.putWord(f.nChannels);
    w.putCardinal(f.nSamplesPerSec);
    w.putCardinal(f.nAvgBytesPerSec);
    w.putWord(f.nBlockAlign);
    w.putWord(f.wBitsPerSample);
    w.putWord(f.cbSize);
    std::vector<char> b = w.take();
    b.resize(size, '\x55');
    return b;
}

// "RIFF", R (the chunks' size + 4 unless given), "WAVE", the chunks.
inline void putWave(ByteWriter& w, const std::vector<Chunk>& chunks, int64_t r = -1) {
    size_t total = 4;
    for (const auto& c : chunks)
        total += 8 + c.body.size();
    w.putBytes("RIFF");
    w.putCardinal(static_cast<uint32_t>(r >= 0 ? r : static_cast<int64_t>(total)));
    w.putBytes("WAVE");
    for (const auto& c : chunks) {
        w.putBytes(c.id);
        w.putCardinal(static_cast<uint32_t>(c.body.size()));
        w.putRaw(c.body.data(), c.body.size());
    }
}

// Block B up to and including the counts, all written by hand.
inline void putHeader(ByteWriter& w, const std::string& title = "t") {
    w.putText("Dor Data Version 1.0");
    w.putText(title);
    for (double d : {0.5, 0.001, 0.1, 0.5})
        w.putReal(d);
}

inline std::vector<char> withStandardWave(const std::function<void(ByteWriter&)>& rest) {
    ByteWriter w;
    const tWAVEFORMATEX f = pcm16Format(8000, 2);
    putWave(w, {{"fmt ", fmtBody(f, 16)}, {"data", std::vector<char>(64, 1)}});
    rest(w);
    return w.take();
}

// Seven empty tables.
inline void putEmptyCounts(ByteWriter& w) {
    for (int i = 0; i < 7; ++i)
        w.putInt(0);
}

} // namespace svk::test
