// libsndfile decodes; the samples are mixed to the wanted channel count as
// floats, converted by libsamplerate when the rate changes and rounded to
// 16 bits with clipping. The converted stream is cut or padded with silence
// to exactly round(frames * to / from) frames, so its length never drifts.
#include "align/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <samplerate.h>
#include <sndfile.h>

namespace svk::align {

namespace {

constexpr sf_count_t kChunk = 4096;

struct SndCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct SrcCloser {
    void operator()(SRC_STATE* s) const { src_delete(s); }
};

class Source {
public:
    explicit Source(const std::string& path) : path_(path) {
        file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
        if (!file_)
            throw AudioError("cannot read \"" + path + "\" as audio: " + sf_strerror(nullptr));
        if (info_.samplerate < 1000 || info_.samplerate > 768000 || info_.channels < 1 ||
            info_.channels > 64)
            throw AudioError("\"" + path + "\" has an unusable sample rate or channel count");
        // Float files in a range beyond +-1 are clipped, not wrapped.
        sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    const SF_INFO& info() const { return info_; }
    SNDFILE* file() const { return file_.get(); }
    const std::string& path() const { return path_; }

    AudioInfo describe() const {
        AudioInfo a;
        a.sampleRate = info_.samplerate;
        a.channels = info_.channels;
        a.frames = info_.frames;
        SF_FORMAT_INFO fi{};
        fi.format = info_.format & SF_FORMAT_TYPEMASK;
        if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi) == 0 && fi.name)
            a.format = fi.name;
        SF_FORMAT_INFO sub{};
        sub.format = info_.format & SF_FORMAT_SUBMASK;
        if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0 && sub.name)
            a.format += std::string(a.format.empty() ? "" : ", ") + sub.name;
        return a;
    }

private:
    std::string path_;
    SF_INFO info_{};
    std::unique_ptr<SNDFILE, SndCloser> file_;
};

int16_t toInt16(float v) {
    const float s = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
    return static_cast<int16_t>(std::lrintf(s));
}

// Reads the source, mixes it to `outChannels`, converts it to `rate` and
// hands 16-bit interleaved pieces to `sink`; returns the frames handed over.
int64_t pump(Source& src, int rate, int outChannels, int quality,
             const std::function<void(std::span<const int16_t>)>& sink, const ReadTick& tick) {
    const int inCh = src.info().channels;
    const int from = src.info().samplerate;
    const int64_t wanted = convertedFrames(src.info().frames, from, rate);
    std::vector<float> raw(static_cast<size_t>(kChunk * inCh));
    std::vector<float> mixed(static_cast<size_t>(kChunk * outChannels));
    const double ratio = static_cast<double>(rate) / from;
    const size_t outCap = static_cast<size_t>(std::ceil(kChunk * ratio)) + 64;
    std::vector<float> conv(outCap * outChannels);
    std::vector<int16_t> pcm;
    std::unique_ptr<SRC_STATE, SrcCloser> state;
    if (rate != from) {
        int err = 0;
        state.reset(src_new(quality, outChannels, &err));
        if (!state) throw AudioError(std::string("cannot convert the sample rate: ") + src_strerror(err));
    }
    int64_t given = 0, readFrames = 0;
    auto emit = [&](const float* data, int64_t frames) {
        frames = std::min(frames, wanted - given);
        if (frames <= 0) return;
        pcm.resize(static_cast<size_t>(frames * outChannels));
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = toInt16(data[i]);
        sink(pcm);
        given += frames;
    };
    bool end = false;
    int tickCount = 0;
    while (!end) {
        sf_count_t got = sf_readf_float(src.file(), raw.data(), kChunk);
        if (got < 0) got = 0;
        end = got < kChunk;
        readFrames += got;
        for (sf_count_t f = 0; f < got; ++f) {
            const float* in = &raw[static_cast<size_t>(f * inCh)];
            float* out = &mixed[static_cast<size_t>(f * outChannels)];
            if (outChannels == 1) {
                float s = 0;
                for (int c = 0; c < inCh; ++c)
                    s += in[c];
                out[0] = s / static_cast<float>(inCh);
            } else {
                out[0] = in[0];
                out[1] = inCh > 1 ? in[1] : in[0];
            }
        }
        if (!state) {
            emit(mixed.data(), got);
        } else {
            SRC_DATA d{};
            d.data_in = mixed.data();
            d.input_frames = static_cast<long>(got);
            d.src_ratio = ratio;
            d.end_of_input = end ? 1 : 0;
            do {
                d.data_out = conv.data();
                d.output_frames = static_cast<long>(outCap);
                if (int err = src_process(state.get(), &d))
                    throw AudioError(std::string("sample rate conversion failed: ") + src_strerror(err));
                emit(conv.data(), d.output_frames_gen);
                d.data_in += d.input_frames_used * outChannels;
                d.input_frames -= d.input_frames_used;
            } while (d.input_frames > 0 || (end && d.output_frames_gen > 0));
        }
        if (tick && src.info().frames > 0 && (++tickCount % 16 == 0 || end))
            tick(std::min(1.0, static_cast<double>(readFrames) / static_cast<double>(src.info().frames)));
    }
    if (readFrames == 0) throw AudioError("\"" + src.path() + "\" holds no sound");
    // Pad to the exact length (a decoder may give a few frames less).
    if (given < wanted) {
        std::vector<float> zeros(static_cast<size_t>(std::min<int64_t>(wanted - given, kChunk) * outChannels), 0.0f);
        while (given < wanted)
            emit(zeros.data(), std::min<int64_t>(wanted - given, kChunk));
    }
    return given;
}

} // namespace

int64_t convertedFrames(int64_t frames, int from, int to) {
    if (from == to) return frames;
    return static_cast<int64_t>(std::llround(static_cast<double>(frames) * to / from));
}

int lessonRateFor(int sourceRate) {
    return sourceRate > (22050 + 44100) / 2 ? 44100 : 22050;
}

AudioInfo probeAudio(const std::string& path) {
    Source s(path);
    return s.describe();
}

std::vector<int16_t> readMono(const std::string& path, int rate, const ReadTick& tick) {
    Source src(path);
    std::vector<int16_t> out;
    out.reserve(static_cast<size_t>(std::max<int64_t>(0, convertedFrames(src.info().frames, src.info().samplerate, rate))));
    pump(src, rate, 1, SRC_SINC_FASTEST,
         [&](std::span<const int16_t> p) { out.insert(out.end(), p.begin(), p.end()); }, tick);
    return out;
}

void streamStereo(const std::string& path, int rate,
                  const std::function<void(std::span<const int16_t>)>& sink, const ReadTick& tick) {
    Source src(path);
    pump(src, rate, 2, SRC_SINC_FASTEST, sink, tick);
}

} // namespace svk::align
