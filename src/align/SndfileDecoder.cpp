// libsndfile's reading: float frames in blocks of 4096, clipped where a float
// file goes beyond +-1. The frame count its header gives is not used: the
// length is what the reading yields.
#include "align/SndfileDecoder.h"

#include <sndfile.h>
#include <vector>

namespace svk::align {

namespace {

// Frames asked of libsndfile per read; the buffer in run holds this many frames of every channel,
// interleaved.
constexpr sf_count_t kChunk = 4096;

class SndfileDecoder : public FrameDecoder {
public:
    SndfileDecoder(SNDFILE* file, const SF_INFO& info, std::string path)
        : file_(file), info_(info), path_(std::move(path)) {}
    // The decoder owns the handle it was given and closes it once here, which is why copying is
    // deleted below.
    ~SndfileDecoder() override { sf_close(file_); }
    SndfileDecoder(const SndfileDecoder&) = delete;
    SndfileDecoder& operator=(const SndfileDecoder&) = delete;

    int sampleRate() const override { return info_.samplerate; }
    int channels() const override { return info_.channels; }
    int track() const override { return 0; }
    // Looks up libsndfile's name for the container part and then the encoding part of the format
    // word and joins them with a comma; a part without a name is left out, so the result may be
    // empty.
    std::string format() const override {
        std::string out;
        for (int part : {info_.format & SF_FORMAT_TYPEMASK, info_.format & SF_FORMAT_SUBMASK}) {
            SF_FORMAT_INFO fi{};
            fi.format = part;
            if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name)
                out += (out.empty() ? "" : ", ") + std::string(fi.name);
        }
        return out;
    }

    int64_t run(const Sink& sink, int64_t limit) override {
        std::vector<float> raw(static_cast<size_t>(kChunk * info_.channels));
        int64_t handed = 0;
        // Reads until libsndfile yields nothing; the limit is checked only before each block, so
        // the total handed to sink can pass limit by less than one block, and that total is what
        // is returned.
        while (handed <= limit) {
            const sf_count_t got = sf_readf_float(file_, raw.data(), kChunk);
            if (got <= 0) break;
            sink(raw.data(), got);
            handed += got;
        }
        // A file that opened but yielded no frames is an error rather than zero-length audio.
        if (handed == 0) throw AudioError(AudioFailure::Empty, "\"" + path_ + "\" holds no sound");
        return handed;
    }

private:
    SNDFILE* file_;
    SF_INFO info_;
    std::string path_;
};

} // namespace

std::unique_ptr<FrameDecoder> openWithSndfile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return nullptr;
    // The bounds are checked before a decoder is built, so the handle is closed here because
    // nothing owns it yet.
    if (info.samplerate < 1000 || info.samplerate > 768000 || info.channels < 1 ||
        info.channels > 64) {
        sf_close(file);
        throw AudioError(AudioFailure::Unsupported,
                         "\"" + path + "\" has an unusable sample rate or channel count",
                         std::to_string(info.samplerate) + " Hz, " + std::to_string(info.channels) +
                             " channels");
    }
    // Float files in a range beyond +-1 are clipped, not wrapped.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return std::make_unique<SndfileDecoder>(file, info, path);
}

} // namespace svk::align
