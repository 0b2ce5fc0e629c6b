// Mixing an element to mono and reading its words for the comparison.
#include "takes/ElementSound.h"

#include "model/Cp932.h"
#include "model/ElementCount.h"

#include <cstring>

namespace svk::takes {

// Returns an empty vector when the lesson's samples are not 16-bit, it has no channels, or the
// element is outside its table. Otherwise it asks the mixer for the byte count, mixes into a
// zeroed buffer of that size, then averages each frame's channels.
std::vector<int16_t> elementMono(TDorBase& model, int32_t tp, int32_t no, bool overlap,
                                 double percent) {
    const tWAVEFORMATEX& f = model.getDataFormat;
    if (f.wBitsPerSample != 16 || f.nChannels == 0 || !elementInTable(model, tp, no)) return {};
    // A non-empty MixRefusal or a zero count both mean there is nothing to mix, so MixSet is never
    // called with an empty buffer.
    const uint32_t bytes = model.MixCount(tp, no, overlap, percent, 0, false);
    if (!model.MixRefusal.empty() || bytes == 0) return {};
    std::vector<char> mixed(bytes, 0);
    model.MixSet(tp, no, overlap, percent, mixed.data(), 0, false);
    const size_t channels = f.nChannels;
    // A trailing partial frame is dropped. For example, 10 bytes in stereo give 2 frames, and the
    // last 2 bytes are ignored.
    const size_t frames = bytes / (2 * channels);
    std::vector<int16_t> mono(frames);
    for (size_t i = 0; i < frames; ++i) {
        int32_t sum = 0;
        for (size_t c = 0; c < channels; ++c) {
            int16_t s;
            // memcpy reads the sample from the char buffer without assuming it is aligned for
            // int16_t.
            std::memcpy(&s, &mixed[(i * channels + c) * 2], 2);
            sum += s;
        }
        // The sum is kept in int32 so that many channels at full scale cannot overflow, and the
        // division truncates toward zero. For example, a stereo frame (1000, -3001) sums to -2001
        // and gives -1000.
        mono[i] = int16_t(sum / int32_t(channels));
    }
    return mono;
}

namespace {

// Gives the inclusive word-index range and the start time of an element of the given type; a
// single word is its own range. An unknown type returns false and leaves lo, hi and start
// untouched.
bool wordRange(const TDorBase& m, int32_t tp, int32_t no, int32_t& lo, int32_t& hi, double& start) {
    const size_t i = size_t(no);
    switch (tp) {
    case kTypeWord:
        lo = hi = no;
        start = m.EWd()[i].St;
        return true;
    case kTypeCollocation:
        lo = m.ECo()[i].WdL(), hi = m.ECo()[i].WdH(), start = m.ECo()[i].St;
        return true;
    case kTypePhrase:
        lo = m.EPh()[i].WdL(), hi = m.EPh()[i].WdH(), start = m.EPh()[i].St;
        return true;
    case kTypeClause:
        lo = m.ECl()[i].WdL(), hi = m.ECl()[i].WdH(), start = m.ECl()[i].St;
        return true;
    case kTypeSentence:
        lo = m.ESn()[i].WdL(), hi = m.ESn()[i].WdH(), start = m.ESn()[i].St;
        return true;
    default:
        return false;
    }
}

} // namespace

// Times are rebased on the element's start. For example, an element starting at 12.5 s holding a
// word from 13.0 to 13.4 gives that word 0.5 to 0.9.
std::vector<ModelWord> elementWords(const TDorBase& model, int32_t tp, int32_t no) {
    std::vector<ModelWord> words;
    int32_t lo = 0, hi = -1;
    double start = 0;
    if (!elementInTable(model, tp, no) || !wordRange(model, tp, no, lo, hi, start)) return words;
    // lo is clamped to 0 and the loop stops at the word table's count, so a range reaching past
    // either end yields only the words that exist.
    for (int32_t w = std::max(lo, 0); w <= hi && w < model.EWdCt(); ++w) {
        const Element& word = model.EWd()[size_t(w)];
        words.push_back({cp932ToUtf8(word.Eng), word.St - start, word.Ed - start});
    }
    return words;
}

ElementKind elementKind(int32_t tp) {
    switch (tp) {
    case kTypeWord:
        return ElementKind::Word;
    case kTypeCollocation:
        return ElementKind::Collocation;
    case kTypePhrase:
        return ElementKind::Phrase;
    case kTypeClause:
        return ElementKind::Clause;
    case kTypeSentence:
        return ElementKind::Sentence;
    }
    return ElementKind::Other;
}

// The samples are copied byte for byte in native order; the empty case skips memcpy on a possibly
// null data pointer.
std::vector<char> toBytes(const std::vector<int16_t>& samples) {
    std::vector<char> bytes(samples.size() * 2);
    if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

} // namespace svk::takes
