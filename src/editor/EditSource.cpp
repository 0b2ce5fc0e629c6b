// Reading a lesson for the editor: the outline, then the recording, its
// pyramid and the file's hash in one pass.
#include "editor/EditSource.h"

#include "history/ContentHash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace svk::editor {

namespace {

struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};

// Small enough to stay in the cache between its read, its hash and its
// pyramid entries (an entry cut at a chunk's end is taken with the next).
constexpr size_t kChunk = size_t(1) << 20;

} // namespace

RecordingRead readRecording(const OpenedLesson& outline, const std::atomic<bool>* cancel) {
    const std::string& path = outline.path;
    File file{std::fopen(path.c_str(), "rb")};
    if (!file.f) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    // Large reads go straight into the sample buffer, not through stdio's.
    std::setvbuf(file.f, nullptr, _IONBF, 0);

    RecordingRead r;
    history::ContentHasher hasher;
    uint64_t total = 0;
    // Reads `n` bytes to `dst`, hashing them; false at the end of the file.
    auto take = [&](char* dst, size_t n) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            throw std::runtime_error("reading " + path + " was cancelled");
        const size_t got = std::fread(dst, 1, n, file.f);
        if (got < n && std::ferror(file.f))
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
        hasher.add(dst, got);
        total += got;
        return got == n;
    };
    auto changed = [&] { return std::runtime_error(path + " changed since it was opened"); };

    std::vector<char> buf(kChunk);
    // The bytes before the samples.
    for (uint64_t left = outline.samplesAt; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, buf.size()));
        if (!take(buf.data(), n)) throw changed();
        left -= n;
    }
    // The samples, straight into their buffer: the pyramid takes each chunk as it comes.
    r.samples = SampleBuffer(size_t(outline.samplesSize));
    PeakPyramid peaks = PeakPyramid::growing(r.samples.data(), r.samples.size(), outline.format);
    for (size_t done = 0; done < r.samples.size();) {
        const size_t n = std::min(kChunk, r.samples.size() - done);
        if (!take(r.samples.data() + done, n)) throw changed();
        done += n;
        peaks.arrived(done);
    }
    peaks.finish();
    r.peaks = std::make_unique<PeakPyramid>(std::move(peaks));
    // The blocks after them.
    while (take(buf.data(), buf.size())) {
    }
    if (total != outline.fileSize) throw changed();
    r.hash = hasher.digest();
    if (r.hash.empty()) throw std::runtime_error("no memory for the hash of " + path);
    return r;
}

EditSource loadEditSource(const std::string& path) {
    auto lesson = std::make_shared<OpenedLesson>(openLessonOutline(path));
    RecordingRead r = readRecording(*lesson);
    lesson->recording = std::move(r.samples);
    EditSource s;
    s.lesson = std::move(lesson);
    s.peaks = std::move(r.peaks);
    s.hash = std::move(r.hash);
    return s;
}

} // namespace svk::editor
