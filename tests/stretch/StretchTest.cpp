// Speed without changing pitch: stretched speech keeps its pitch and lasts
// longer by the speed; the element panel stretches the overlapped mix (not
// each voice before overlapping), makes it ahead and keeps it.
#include "PitchProbe.h"
#include "SpeechLesson.h"

#include "audio/NullDevice.h"
#include "audio/PcmPlayer.h"
#include "runner/HeadlessElementPanel.h"
#include "runner/ImmediateStretchPort.h"
#include "runner/PlaybackSpeed.h"
#include "stretch/RubberBandStretch.h"
#include "stretch/StretchBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>

namespace {

using svk::SoundBytes;
using svk::stretch::Engine;
using svk::test::LessonFixture;

// The speech lesson, spoken once for the whole program.
LessonFixture& speech() {
    static std::unique_ptr<LessonFixture> f = svk::test::speechLesson();
    return *f;
}

std::vector<int16_t> samplesOf(const std::vector<char>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

std::vector<char> mixOf(TDorBase& m, int32_t tp, int32_t no, bool overlap, double percent) {
    std::vector<char> mix(m.MixCount(tp, no, overlap, percent, 0, false));
    m.MixSet(tp, no, overlap, percent, mix.data(), 0, false);
    return mix;
}

SoundBytes stretchWith(Engine engine, const std::vector<char>& pcm, const tWAVEFORMATEX& format,
                       double speed) {
    std::string error;
    const auto s = svk::stretch::makeRubberBandStretcher(engine);
    SoundBytes out = svk::stretch::stretchBytes(*s, pcm, format, speed, error);
    EXPECT_TRUE(out) << error;
    return out;
}

// What the panel hands the player, passed on to a player over the silent
// device so the request really plays.
class CapturePlayer : public svk::RunnerPlayer {
public:
    CapturePlayer(const tWAVEFORMATEX& format)
        : player_([](int) { return 1; }, std::make_unique<svk::NullDevice>()) {
        svk::SampleBuffer silence(format.nBlockAlign * 16u);
        player_.installRecording(format, std::move(silence));
        player_.woOpen();
    }
    ~CapturePlayer() override { player_.woClose(); }
    void SetOptionWav(const char* p, uint32_t size) override {
        last_.assign(p, p + size);
        player_.SetOptionWav(p, size);
    }
    void PlayOptionWav(int32_t flags, bool byProcFunc) override {
        played.push_back(last_);
        player_.PlayOptionWav(flags, byProcFunc);
    }
    void woStop() override { player_.woStop(); }
    std::vector<std::vector<char>> played;

private:
    TWaveOutPl player_;
    std::vector<char> last_;
};

// A port whose stretches come back when the test says, as the worker's do.
class DeferredPort : public svk::StretchPort {
public:
    void stretch(SoundBytes mix, const tWAVEFORMATEX&, double speed, Done done) override {
        requests.push_back({mix, speed, std::move(done)});
    }
    // Hands back the oldest request: its first `keep` of the mix, or a failure.
    void finish(bool ok = true) {
        Request r = std::move(requests.front());
        requests.pop_front();
        if (!ok) return r.done(nullptr, "made to fail");
        auto half = std::make_shared<std::vector<char>>(r.mix->begin(),
                                                        r.mix->begin() + long(r.mix->size() / 2));
        r.done(half, {});
    }
    struct Request {
        SoundBytes mix;
        double speed;
        Done done;
    };
    std::deque<Request> requests;
};

TEST(StretchedSpeech, KeepsItsPitchAndLastsLongerByTheSpeed) {
    LessonFixture& f = speech();
    const tWAVEFORMATEX fmt = f.model.getDataFormat;
    const std::vector<char> sentence = mixOf(f.model, kTypeSentence, 0, false, 0);
    const size_t frames = sentence.size() / fmt.nBlockAlign;
    const double pitch = svk::test::medianPitchHz(samplesOf(sentence), 2, fmt.nSamplesPerSec);
    ASSERT_GT(pitch, 100.0); // the voice is voiced at all
    for (Engine engine : {Engine::Finer, Engine::FinerShort, Engine::Faster})
        for (double speed : {0.5, 0.75, 1.25, 1.5}) {
            SCOPED_TRACE(testing::Message() << "engine " << int(engine) << " speed " << speed);
            const SoundBytes out = stretchWith(engine, sentence, fmt, speed);
            ASSERT_TRUE(out);
            const double outFrames = double(out->size()) / fmt.nBlockAlign;
            EXPECT_NEAR(outFrames, frames / speed, 0.005 * frames / speed);
            const double outPitch =
                svk::test::medianPitchHz(samplesOf(*out), 2, fmt.nSamplesPerSec);
            // Resampling would move it by the speed itself (25 % at 0.75×); the
            // engines stay within 1 % (R3) and 2.2 % (R2, Faster) of it.
            EXPECT_NEAR(outPitch / pitch, 1.0, 0.03) << pitch << " Hz became " << outPitch;
        }
}

TEST(StretchedSpeech, PiecesJoinIntoTheWholeAndTheFirstIsShort) {
    LessonFixture& f = speech();
    const tWAVEFORMATEX fmt = f.model.getDataFormat;
    const auto s = svk::stretch::makeRubberBandStretcher(svk::stretch::kPlayerEngine);
    // The plain sentence is stretched as one channel and widened; the
    // overlapped mix as two.
    for (bool overlap : {false, true}) {
        SCOPED_TRACE(overlap);
        const std::vector<int16_t> in =
            samplesOf(mixOf(f.model, kTypeSentence, 0, overlap, overlap ? 75 : 0));
        const size_t frames = in.size() / 2;
        const auto whole = s->stretch(in.data(), frames, 2, int(fmt.nSamplesPerSec), 0.75);
        ASSERT_EQ(whole.error, "");
        std::vector<int16_t> joined;
        std::vector<size_t> sizes;
        const auto r = s->stretchInPieces(in.data(), frames, 2, int(fmt.nSamplesPerSec), 0.75,
                                          [&](const int16_t* p, size_t n) {
                                              joined.insert(joined.end(), p, p + n * 2);
                                              sizes.push_back(n);
                                          });
        ASSERT_EQ(r.error, "");
        EXPECT_TRUE(r.samples.empty());
        EXPECT_TRUE(joined == whole.samples)
            << joined.size() << " against " << whole.samples.size();
        ASSERT_GT(sizes.size(), 2u);
        // A play starts on the first piece: a quarter second and the rest of
        // one block, not the whole.
        EXPECT_LE(sizes[0], fmt.nSamplesPerSec / 2);
    }
}

TEST(StretchedSpeech, RefusesWhatItCannotStretch) {
    const auto s = svk::stretch::makeRubberBandStretcher(Engine::Finer);
    const int16_t one[4] = {1, 2, 3, 4};
    EXPECT_FALSE(s->stretch(one, 2, 0, 44100, 0.75).error.empty());
    EXPECT_FALSE(s->stretch(one, 2, 2, 44100, 0.0).error.empty());
    EXPECT_FALSE(s->stretch(one, 2, 2, 44100, std::nan("")).error.empty());
    EXPECT_TRUE(s->stretch(one, 0, 2, 44100, 0.75).error.empty());
    tWAVEFORMATEX eight = svk::test::stereo16(8000);
    eight.wBitsPerSample = 8;
    std::string error;
    EXPECT_FALSE(svk::stretch::stretchBytes(*s, std::vector<char>(64), eight, 0.75, error));
    EXPECT_FALSE(error.empty());
}

TEST(PanelSpeed, PlaysTheOverlappedMixStretchedNotTheVoicesStretchedThenOverlapped) {
    LessonFixture& f = speech();
    TDorBase& m = f.model;
    const tWAVEFORMATEX fmt = m.getDataFormat;
    const double speed = 0.75, overlap = 75;
    svk::HeadlessElementPanel panel(m);
    svk::ImmediateStretchPort port([](const std::vector<char>& mix, const tWAVEFORMATEX& format,
                                      double s, std::string& error) {
        const auto st = svk::stretch::makeRubberBandStretcher(svk::stretch::kPlayerEngine);
        return svk::stretch::stretchBytes(*st, mix, format, s, error);
    });
    panel.setStretchPort(&port);
    panel.selectElement(kTypeSentence, 0);
    panel.setOverlap(true, overlap);
    panel.setSpeed(speed);
    CapturePlayer player(fmt);
    ASSERT_EQ(panel.playCurrent(player), "");
    ASSERT_EQ(player.played.size(), 1u);
    const std::vector<char>& heard = player.played[0];

    const std::vector<char> overlapped = mixOf(m, kTypeSentence, 0, true, overlap);
    const SoundBytes overlappedThenStretched =
        stretchWith(svk::stretch::kPlayerEngine, overlapped, fmt, speed);
    EXPECT_EQ(heard, *overlappedThenStretched);

    // The same sentence from a recording stretched first, its word times
    // moved with it, then overlapped: the pauses and overlaps are laid out
    // in seconds of the slow voices, so the voices meet elsewhere.
    const SoundBytes slowSource =
        stretchWith(svk::stretch::kPlayerEngine,
                    std::vector<char>(m.pSource, m.pSource + m.SourceBytes), fmt, speed);
    TDorBase slow = m;
    for (int32_t t = kTypeWord; t <= kTypeSentence; ++t)
        for (Element& e : slow.elements(t)) {
            e.St /= speed;
            e.Ed /= speed;
        }
    slow.setSource(fmt, slowSource->data(), slowSource->size());
    const std::vector<char> stretchedThenOverlapped = mixOf(slow, kTypeSentence, 0, true, overlap);
    ASSERT_FALSE(stretchedThenOverlapped.empty());
    const double heardSeconds = double(heard.size()) / fmt.nAvgBytesPerSec;
    EXPECT_NEAR(heardSeconds, double(overlapped.size()) / fmt.nAvgBytesPerSec / speed, 0.01);
    // The layout scales with the voices, so both last as long; where the
    // voices overlap, one stretch of the sum is not the sum of two stretches.
    const std::vector<int16_t> a = samplesOf(heard), b = samplesOf(stretchedThenOverlapped);
    ASSERT_NEAR(double(a.size()), double(b.size()), 0.01 * a.size());
    double differ = 0, energy = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        differ += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
        energy += double(a[i]) * a[i];
    }
    EXPECT_GT(std::sqrt(differ / energy), 0.1);
}

class PanelSpeedCache : public testing::Test {
protected:
    void SetUp() override {
        panel.setStretchPort(&port);
        panel.selectElement(kTypeSentence, 0);
        panel.setOverlap(true, 75);
    }
    LessonFixture& f = speech();
    svk::HeadlessElementPanel panel{f.model};
    DeferredPort port;
    CapturePlayer player{f.model.getDataFormat};
};

TEST_F(PanelSpeedCache, MadeAheadOnceAndPlayedFromTheCache) {
    panel.setSpeed(0.75); // made ahead
    ASSERT_EQ(port.requests.size(), 1u);
    EXPECT_DOUBLE_EQ(port.requests[0].speed, 0.75);
    panel.playCurrent(player); // still being made: waits for it, asks no twice
    EXPECT_EQ(port.requests.size(), 1u);
    EXPECT_TRUE(player.played.empty());
    port.finish();
    ASSERT_EQ(player.played.size(), 1u);
    panel.playCurrent(player); // kept: plays at once
    EXPECT_TRUE(port.requests.empty());
    ASSERT_EQ(player.played.size(), 2u);
    EXPECT_EQ(player.played[1], player.played[0]);

    panel.setSpeed(1.0); // plays the mix as it is, asks nothing
    panel.playCurrent(player);
    EXPECT_TRUE(port.requests.empty());
    EXPECT_EQ(player.played.back(), mixOf(f.model, kTypeSentence, 0, true, 75));

    panel.setSpeed(0.74); // the nearest step, 0.75, is kept already
    EXPECT_DOUBLE_EQ(panel.speed(), 0.75);
    EXPECT_TRUE(port.requests.empty());
    panel.setOverlap(true, 50); // another mix: made anew
    panel.playCurrent(player);
    EXPECT_EQ(port.requests.size(), 1u);
}

TEST_F(PanelSpeedCache, APlayHasTheNextElementOfItsKindMadeAhead) {
    panel.selectElement(kTypeClause, 0);
    panel.setSpeed(0.8);       // clause 0 ahead
    panel.playCurrent(player); // waits for clause 0, has clause 1 made
    ASSERT_EQ(port.requests.size(), 2u);
    EXPECT_EQ(*port.requests[1].mix, mixOf(f.model, kTypeClause, 1, true, 75));
    port.finish();
    port.finish();
    EXPECT_EQ(player.played.size(), 1u);
    panel.selectElement(kTypeClause, 1); // "＋": at once, nothing asked
    panel.playCurrent(player);
    EXPECT_EQ(player.played.size(), 2u);
    EXPECT_TRUE(port.requests.empty()); // the last clause has none after it
}

TEST_F(PanelSpeedCache, ADrillSoundDropsThePlayStillWaitingForItsStretch) {
    panel.setSpeed(1.25);
    panel.playCurrent(player);
    EXPECT_TRUE(panel.playPending());
    ASSERT_TRUE(panel.allocMixBuf(64)); // the drill's next sound
    EXPECT_FALSE(panel.playPending());
    port.finish();
    EXPECT_TRUE(player.played.empty());
    EXPECT_EQ(panel.stretched().size(), 1u); // kept for the next play
}

TEST_F(PanelSpeedCache, AFailedStretchPlaysAtNormalSpeedAndSaysWhy) {
    std::string said;
    panel.onStretchFailure = [&](const std::string& why) { said = why; };
    panel.setSpeed(0.5);
    panel.playCurrent(player);
    port.finish(false);
    EXPECT_EQ(said, "made to fail");
    ASSERT_EQ(player.played.size(), 1u);
    EXPECT_EQ(player.played[0], mixOf(f.model, kTypeSentence, 0, true, 75));
    EXPECT_EQ(panel.stretched().size(), 0u);
}

// A port that hands a stretch out in pieces when the test says, and a
// player that plays a sound while it grows, keeping what it was told.
class PiecePort : public svk::StretchPort {
public:
    void stretch(SoundBytes, const tWAVEFORMATEX&, double, Done) override { ADD_FAILURE(); }
    void stretchInPieces(SoundBytes mix, const tWAVEFORMATEX& format, double speed, Piece piece,
                         Done done) override {
        whole = stretchWith(svk::stretch::kPlayerEngine, *mix, format, speed);
        this->piece = std::move(piece);
        this->done = std::move(done);
    }
    // Hands out bytes from .. to of the whole.
    void give(size_t from, size_t to) {
        piece(std::make_shared<std::vector<char>>(whole->begin() + long(from),
                                                  whole->begin() + long(to)));
    }
    SoundBytes whole;
    Piece piece;
    Done done;
};

class GrowingPlayer : public svk::RunnerPlayer {
public:
    void SetOptionWav(const char*, uint32_t) override {}
    void PlayOptionWav(int32_t, bool) override { ++wholePlays; }
    void woStop() override { ++stops; }
    bool PlayGrowingWav(const char* p, uint32_t ready, uint32_t, int32_t) override {
        data = p;
        readies.push_back(ready);
        return true;
    }
    void GrowWav(uint32_t ready, bool last) override {
        readies.push_back(ready);
        ended = last;
    }
    const char* data = nullptr;
    std::vector<uint32_t> readies;
    bool ended = false;
    int wholePlays = 0, stops = 0;
};

// The panel on the overlapped sentence with the two above.
struct PieceRig {
    PieceRig() {
        panel.setStretchPort(&port);
        panel.selectElement(kTypeSentence, 0);
        panel.setOverlap(true, 75);
    }
    LessonFixture& f = speech();
    svk::HeadlessElementPanel panel{f.model};
    PiecePort port;
    GrowingPlayer player;
};

TEST(PanelSpeed, AStretchPlaysFromItsFirstPieceAndIsKeptWhole) {
    // Pressed before the stretch began, or while it is halfway made ahead.
    for (bool madeAhead : {false, true}) {
        SCOPED_TRACE(madeAhead);
        PieceRig rig;
        auto& [f, panel, port, player] = rig;
        if (madeAhead) {
            panel.setSpeed(0.75);
            port.give(0, 4000);
            ASSERT_TRUE(player.readies.empty());
            panel.playCurrent(player);
            EXPECT_EQ(player.readies, std::vector<uint32_t>{4000});
        } else {
            panel.setSpeed(1.0);
            panel.setSpeed(0.75);
            panel.playCurrent(player);
            EXPECT_TRUE(player.readies.empty());
            port.give(0, 4000);
            EXPECT_EQ(player.readies, std::vector<uint32_t>{4000});
        }
        const size_t all = port.whole->size();
        port.give(4000, 40000);
        port.give(40000, all);
        EXPECT_FALSE(player.ended);
        port.done(port.whole, {});
        EXPECT_EQ(player.readies,
                  (std::vector<uint32_t>{4000, 40000, uint32_t(all), uint32_t(all)}));
        EXPECT_TRUE(player.ended);
        EXPECT_EQ(player.wholePlays, 0);
        // What played is the whole, and the whole is kept for the next press.
        ASSERT_TRUE(player.data);
        EXPECT_TRUE(std::equal(port.whole->begin(), port.whole->end(), player.data));
        EXPECT_EQ(panel.stretched().find(mixOf(f.model, kTypeSentence, 0, true, 75), 75),
                  port.whole);
    }
}

TEST(PanelSpeed, ADrillSoundStopsAPlayOnItsFirstPiecesAndTheRestGoesToTheCache) {
    PieceRig rig;
    auto& [f, panel, port, player] = rig;
    panel.setSpeed(0.75);
    panel.playCurrent(player);
    port.give(0, 4000);
    ASSERT_EQ(player.readies.size(), 1u);
    ASSERT_TRUE(panel.allocMixBuf(64)); // the drill's next sound
    EXPECT_EQ(player.stops, 1);
    port.give(4000, port.whole->size());
    port.done(port.whole, {});
    EXPECT_EQ(player.readies.size(), 1u) << "a later piece reached the stopped play";
    EXPECT_FALSE(player.ended);
    EXPECT_EQ(panel.stretched().size(), 1u);
}

TEST(StretchedSounds, DropsTheLeastRecentlyUsedPastItsBound) {
    auto bytes = [](char fill, size_t n) { return std::make_shared<std::vector<char>>(n, fill); };
    svk::StretchedSounds cache(1000);
    cache.put(bytes('a', 200), 75, bytes('A', 200));
    cache.put(bytes('b', 200), 75, bytes('B', 200));
    EXPECT_TRUE(cache.find(std::vector<char>(200, 'a'), 75)); // a is now the newer
    cache.put(bytes('c', 200), 75, bytes('C', 200));          // over 1000: b goes
    EXPECT_FALSE(cache.find(std::vector<char>(200, 'b'), 75));
    EXPECT_TRUE(cache.find(std::vector<char>(200, 'a'), 75));
    EXPECT_TRUE(cache.find(std::vector<char>(200, 'c'), 75));
    EXPECT_FALSE(cache.find(std::vector<char>(200, 'c'), 80)); // another speed
    EXPECT_LE(cache.bytes(), 1000u);
    cache.put(bytes('d', 900), 75, bytes('D', 900)); // alone over the bound: kept
    EXPECT_EQ(cache.size(), 1u);
}

TEST(PlaybackSpeed, StepsOfFiveHundredthsHeldAtTheEnds) {
    const struct {
        double in, nearest, slower, faster;
    } cases[] = {
        {1.0, 1.0, 0.95, 1.05},          {0.74, 0.75, 0.7, 0.8}, {0.5, 0.5, 0.5, 0.55},
        {0.3, 0.5, 0.5, 0.55},           {1.5, 1.5, 1.45, 1.5},  {9.0, 1.5, 1.45, 1.5},
        {std::nan(""), 1.0, 0.95, 1.05}, {1.03, 1.05, 1.0, 1.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_DOUBLE_EQ(svk::quantizeSpeed(c.in), c.nearest);
        EXPECT_DOUBLE_EQ(svk::stepSpeed(c.in, -1), c.slower);
        EXPECT_DOUBLE_EQ(svk::stepSpeed(c.in, +1), c.faster);
    }
}

} // namespace
