// bench_stretch: speed without changing pitch, on festival speech.
//
// stretch_realtime_factor: seconds of speech stretched to 0.75× per second
//   of CPU, for the overlapped mix of a sentence of the HTS voice (stereo,
//   44 100 Hz), with the engine the player uses; every engine's, and the
//   plain (mono in both channels) sentence's, are printed for the notes.
// stretch_play_start_ms_warm / _cold: from the press (the panel's play at
//   0.75×) to the first sample handed to the silent device, with the
//   stretcher from the module saruvok-stretch on its worker as the player
//   opens it, and this thread as the user-interface thread. Warm: the
//   element was made ahead. Cold: nothing made ahead (the module open), so
//   the play starts on the stretch's first piece while the rest is made.
//   Medians of 7 presses of the sentence's overlapped mix.
// stretch_pitch_error_pct: the median pitch (aubio's YIN) of the sentence
//   stretched to 0.75× against the original's, in per cent.
#include "PitchProbe.h"
#include "SpeechLesson.h"

#include "audio/NullDevice.h"
#include "audio/PcmPlayer.h"
#include "audio/UiQueue.h"
#include "runner/HeadlessElementPanel.h"
#include "runtime/Module.h"
#include "stretch/RubberBandStretch.h"
#include "stretch/StretchBytes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

using Clock = std::chrono::steady_clock;

namespace {

using svk::stretch::Engine;

double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The silent device, noting when the first block after a reset arrives and
// each block that comes after the ones before it have all played (the
// stretch fell behind a play that started on its first piece).
class TimedNullDevice : public svk::NullDevice {
public:
    void write(wavehdr_tag* block) override {
        ::Clock::time_point none{};
        if (!firstWrite.compare_exchange_strong(none, ::Clock::now()) && outstanding == 0) ++ranDry;
        ++outstanding;
        NullDevice::write(block);
    }
    // Wrapped around the player's handler of the blocks that come back.
    void blockBack() { --outstanding; }
    std::atomic<int> outstanding{0}, ranDry{0};
    void reset() override {
        NullDevice::reset();
        firstWrite = ::Clock::time_point{};
    }
    std::atomic<::Clock::time_point> firstWrite{};
};

class Port : public svk::RunnerPlayer {
public:
    explicit Port(TWaveOutPl& p) : p_(p) {}
    void SetOptionWav(const char* pC, uint32_t sz) override { p_.SetOptionWav(pC, sz); }
    void PlayOptionWav(int32_t cd, bool byProc) override { p_.PlayOptionWav(cd, byProc); }
    void woStop() override { p_.woStop(); }
    bool PlayGrowingWav(const char* p, uint32_t ready, uint32_t, int32_t cd) override {
        p_.PlayGrowingWav(p, ready, cd);
        return true;
    }
    void GrowWav(uint32_t ready, bool last) override { p_.GrowOptionWav(ready, last); }

private:
    TWaveOutPl& p_;
};

// The player's way: the module's worker stretches, the UI queue takes the
// result back.
class WorkerPort : public svk::StretchPort {
public:
    WorkerPort(svk::runtime::Module& module, svk::UiQueue& ui) : module_(module), ui_(ui) {}
    void stretch(svk::SoundBytes mix, const tWAVEFORMATEX& format, double speed,
                 Done done) override {
        stretchInPieces(std::move(mix), format, speed, nullptr, std::move(done));
    }
    void stretchInPieces(svk::SoundBytes mix, const tWAVEFORMATEX& format, double speed,
                         Piece piece, Done done) override {
        module_.worker().post([this, mix, format, speed, piece, done] {
            std::string error;
            svk::SoundBytes out;
            auto pass = [&](const char* bytes, size_t n) {
                if (!piece) return;
                auto part = std::make_shared<const std::vector<char>>(bytes, bytes + n);
                ui_.post([piece, part] { piece(part); });
            };
            if (svk::stretch::Stretcher* s = open(error))
                out = svk::stretch::stretchBytesInPieces(*s, *mix, format, speed, pass, error);
            ui_.post([done, out, error] { done(out, error); });
        });
    }
    // Opens the module and makes the stretcher on the worker; waits.
    std::string warmUp() {
        std::string error;
        module_.worker().post([&] { open(error); }).wait();
        return error;
    }

private:
    svk::stretch::Stretcher* open(std::string& error) {
        if (stretcher_) return stretcher_;
        svk::runtime::LoadError loadError;
        if (auto create = module_.factoryAs<SvkCreateStretcher>(loadError))
            stretcher_ = create(int(svk::stretch::kPlayerEngine));
        else
            error = module_.openFailureText("the speed module", loadError);
        return stretcher_;
    }
    svk::runtime::Module& module_;
    svk::UiQueue& ui_;
    svk::stretch::Stretcher* stretcher_ = nullptr;
};

double realtimeFactor(Engine engine, const std::vector<char>& pcm, const tWAVEFORMATEX& fmt) {
    const auto s = svk::stretch::makeRubberBandStretcher(engine);
    std::vector<double> runs;
    std::string error;
    for (int i = 0; i < 5; ++i) {
        const double t0 = cpuSeconds();
        const auto out = svk::stretch::stretchBytes(*s, pcm, fmt, 0.75, error);
        runs.push_back(cpuSeconds() - t0);
        if (!out) std::fprintf(stderr, "bench_stretch: %s\n", error.c_str());
    }
    return double(pcm.size()) / fmt.nAvgBytesPerSec / median(runs);
}

} // namespace

int main() {
    std::unique_ptr<svk::test::LessonFixture> f;
    try {
        f = svk::test::speechLesson();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_stretch: %s\n", e.what());
        return 1;
    }
    TDorBase& m = f->model;
    const tWAVEFORMATEX fmt = m.getDataFormat;
    std::vector<char> sentence(m.MixCount(kTypeSentence, 0, false, 0, 0, false));
    m.MixSet(kTypeSentence, 0, false, 0, sentence.data(), 0, false);
    std::printf("sentence %.2f s, overlapped mix %.2f s\n",
                double(sentence.size()) / fmt.nAvgBytesPerSec,
                double(m.MixCount(kTypeSentence, 0, true, 75, 0, false)) / fmt.nAvgBytesPerSec);

    // The overlapped mix is what the panel plays by default: two voices, one
    // per ear, so both channels are stretched.
    std::vector<char> overlapped(m.MixCount(kTypeSentence, 0, true, 75, 0, false));
    m.MixSet(kTypeSentence, 0, true, 75, overlapped.data(), 0, false);
    auto samples = [](const std::vector<char>& b) {
        std::vector<int16_t> x(b.size() / 2);
        std::memcpy(x.data(), b.data(), x.size() * 2);
        return x;
    };
    const double pitch = svk::test::medianPitchHz(samples(sentence), 2, fmt.nSamplesPerSec);
    const struct {
        Engine engine;
        const char* name;
    } engines[] = {{Engine::Finer, "finer (R3)"},
                   {Engine::FinerShort, "finer, short window (R3)"},
                   {Engine::Faster, "faster (R2)"}};
    for (const auto& e : engines) {
        const double plain = realtimeFactor(e.engine, sentence, fmt);
        const double both = realtimeFactor(e.engine, overlapped, fmt);
        const auto s = svk::stretch::makeRubberBandStretcher(e.engine);
        std::string error;
        const auto slow = svk::stretch::stretchBytes(*s, sentence, fmt, 0.75, error);
        const double after =
            slow ? svk::test::medianPitchHz(samples(*slow), 2, fmt.nSamplesPerSec) : 0;
        const double pitchError = std::fabs(after / pitch - 1.0) * 100.0;
        std::printf("%-26s realtime factor at 0.75x: plain %.1f, overlapped %.1f; pitch %.1f -> "
                    "%.1f Hz (%.2f %%)\n",
                    e.name, plain, both, pitch, after, pitchError);
        if (e.engine != svk::stretch::kPlayerEngine) continue;
        std::printf("FIGURE stretch_realtime_factor: %.1f\n", both);
        std::printf("FIGURE stretch_pitch_error_pct: %.2f\n", pitchError);
    }

    // Press to first sample, through the module and the silent device.
    svk::UiQueue ui;
    auto device = std::make_unique<TimedNullDevice>();
    TimedNullDevice* timed = device.get();
    TWaveOutPl player([](int) { return 1; }, std::move(device));
    player.setPostToUi(ui.poster());
    player.onDeviceEvent = [&player, timed](wavehdr_tag* block) {
        timed->blockBack();
        player.woNotify(block);
    };
    {
        const size_t bytes = m.SourceBytes;
        svk::SampleBuffer copy(bytes);
        std::memcpy(copy.data(), m.pSource, bytes);
        player.installRecording(fmt, std::move(copy));
    }
    player.woOpen();
    Port port(player);
    svk::runtime::Module module("saruvok-stretch", kSvkCreateStretcherSymbol);
    module.setFolders({std::filesystem::path(SVK_STRETCH_MODULE).parent_path().string()});
    WorkerPort stretchPort(module, ui);
    if (const std::string why = stretchPort.warmUp(); !why.empty()) {
        std::fprintf(stderr, "bench_stretch: %s\n", why.c_str());
        return 1;
    }
    svk::HeadlessElementPanel panel(m);
    panel.setStretchPort(&stretchPort);
    panel.selectElement(kTypeSentence, 0);
    panel.setOverlap(true, 75);

    // One press; milliseconds to the first block at the device.
    auto press = [&] {
        player.woStop();
        ui.runPending();
        timed->firstWrite = Clock::time_point{};
        const Clock::time_point t0 = Clock::now();
        panel.playCurrent(port);
        while (timed->firstWrite.load() == Clock::time_point{})
            ui.waitAndRun(std::chrono::milliseconds(1));
        return std::chrono::duration<double, std::milli>(timed->firstWrite.load() - t0).count();
    };
    std::vector<double> warm, cold;
    for (int i = 0; i < 7; ++i) {
        panel.stretched().clear();
        panel.setSpeed(1.0);
        panel.setSpeed(0.75); // made ahead, as selecting the element does
        while (panel.stretched().size() == 0)
            ui.waitAndRun(std::chrono::milliseconds(5));
        warm.push_back(press());
    }
    for (int i = 0; i < 7; ++i) {
        panel.stretched().clear();
        cold.push_back(press());
        // The rest is made while the first piece plays; the next press
        // starts from nothing again.
        while (panel.stretched().size() == 0)
            ui.waitAndRun(std::chrono::milliseconds(5));
    }
    panel.setSpeed(1.0);
    std::vector<double> normal;
    for (int i = 0; i < 7; ++i)
        normal.push_back(press());
    player.woStop();
    ui.runPending();
    player.woClose();
    svk::runtime::stopModuleWorkers();
    std::printf("press to first sample at 1.0x: %.1f ms\n", median(normal));
    std::printf("blocks that came after the device ran dry: %d\n", timed->ranDry.load());
    std::printf("FIGURE stretch_play_start_ms_warm: %.1f\n", median(warm));
    std::printf("FIGURE stretch_play_start_ms_cold: %.1f\n", median(cold));
    return 0;
}
