// Free decoding of a take (see FreeDecoder.h).
#include "takecompare/FreeDecoder.h"

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace svk::takes {

namespace {

constexpr const char* kModelDir = "/usr/share/pocketsphinx/model/en-us";

// "<s>", "</s>", "<sil>", "[noise]", "++breath++" and the like.
bool isFiller(const std::string& w) {
    // Empty text and any word opening with '<', '[' or '+' is a marker rather than speech, so
    // decode() drops it from what it returns.
    return w.empty() || w.front() == '<' || w.front() == '[' || w.front() == '+';
}

// "word(2)": the dictionary's second pronunciation of "word".
std::string baseWord(std::string w) {
    // Cuts at the first '(' only when it is not the first character, so "word(2)" becomes "word"
    // while a word that opens with '(' is kept whole.
    if (const size_t p = w.find('('); p != std::string::npos && p > 0) w.resize(p);
    return w;
}

} // namespace

struct FreeDecoder::Impl {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* ps = nullptr;
    // The decoder is freed before the settings it was made from.
    ~Impl() {
        if (ps) ps_free(ps);
        if (config) cmd_ln_free_r(config);
    }
};

FreeDecoder::FreeDecoder(std::string modelDir) : modelDir_(std::move(modelDir)) {
    if (modelDir_.empty()) modelDir_ = kModelDir;
}

FreeDecoder::~FreeDecoder() = default;

std::string FreeDecoder::decode(std::span<const float> x) {
    namespace fs = std::filesystem;
    // The recognizer loads once, on the first call. If any step throws, the half-built Impl is
    // freed with the local unique_ptr and d_ stays empty, so the next call tries again.
    if (!d_) {
        const std::string hmm = modelDir_ + "/en-us", lm = modelDir_ + "/en-us.lm.bin",
                          dict = modelDir_ + "/cmudict-en-us.dict";
        // The three files are checked before PocketSphinx reads them, so a missing package ends in
        // a readable message naming the path.
        for (const auto& p : {hmm + "/mdef", lm, dict})
            if (!fs::exists(p))
                throw std::runtime_error("the recognizer's model is missing (" + p +
                                         "; Debian package pocketsphinx-en-us)");
        auto d = std::make_unique<Impl>();
        // Digital silence would give the front end log(0): dither, seeded so
        // the same take reads the same.
        std::vector<std::string> args = {"svk-decode", "-hmm",   hmm,        "-lm", lm,
                                         "-dict",      dict,     "-dither",  "yes", "-seed",
                                         "1",          "-logfn", "/dev/null"};
        // argv points into the strings of args, so args must stay alive and unchanged until
        // cmd_ln_parse_r returns.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        d->config =
            cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
        if (!d->config) throw std::runtime_error("the recognizer rejected its settings");
        d->ps = ps_init(d->config);
        if (!d->ps)
            throw std::runtime_error("the recognizer could not load its model from " + modelDir_);
        d_ = std::move(d);
    }
    std::vector<int16_t> pcm(x.size());
    // Scaling by 32768 then clamping keeps full scale in range: 1.0 gives 32768, which is clamped
    // to 32767.
    for (size_t i = 0; i < x.size(); ++i)
        pcm[i] = static_cast<int16_t>(std::clamp(std::lround(x[i] * 32768.0f), -32768L, 32767L));
    if (ps_start_utt(d_->ps) < 0) throw std::runtime_error("the recognizer cannot start");
    // The whole take goes in as one utterance.
    ps_process_raw(d_->ps, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(d_->ps);
    std::string out;
    // Segments arrive in time order, and the words are joined with single spaces.
    for (ps_seg_t* s = ps_seg_iter(d_->ps); s; s = ps_seg_next(s)) {
        const std::string w = baseWord(ps_seg_word(s));
        if (isFiller(w)) continue;
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

} // namespace svk::takes
