// The recording-lesson job (as the player's dialog and svk-build run it)
// against inputs that must be refused early: a recording far shorter or far
// longer than its text is told from the sizes before any word is
// pronounced, an output that cannot be written before anything is read, and
// a cancel while festival guesses pronunciations (festival stopped by the
// same Ctrl-C) says "cancelled", not that a word has no pronunciation.
#include "align/Pronouncer.h"
#include "align/RecordingLesson.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace svk::build;
using svk::align::JobStage;

namespace {

class RecordingInputs : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/svk-recinputs-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Quiet noise of `seconds` at 8 kHz.
    std::string recording(double seconds) {
        const std::string path = (dir_ / ("r" + std::to_string(int(seconds)) + ".wav")).string();
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr);
        std::vector<int16_t> s(size_t(seconds * 8000));
        uint32_t x = 1;
        for (auto& v : s) {
            x = x * 1664525u + 1013904223u;
            v = int16_t(int(x >> 24) - 128);
        }
        sf_write_short(f, s.data(), sf_count_t(s.size()));
        sf_close(f);
        return path;
    }
    RecordingRequest request(const std::string& transcript, const std::string& wav) {
        const fs::path t = dir_ / "transcript.txt";
        std::ofstream(t) << transcript;
        RecordingRequest r;
        r.recordingPath = wav;
        r.transcriptPath = t.string();
        r.outputPath = (dir_ / "lesson.svk").string();
        return r;
    }
    fs::path dir_;
};

std::string manySentences(int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "She found a seat near the window and opened her book again. ";
    return text;
}

} // namespace

// Refusals that need neither the pronunciations nor the alignment come
// while the recording is read or before: the stage the job ended in says so.
TEST_F(RecordingInputs, WhatTheSizesAlreadyTellIsRefusedBeforeThePronunciations) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe.svk").c_str(), 0600), 0);
    const struct {
        std::string transcript;
        double seconds;
        std::string output; // empty: lesson.svk
        RecordingFailure failure;
        std::string said;
        JobStage stage; // the last stage begun
    } cases[] = {
        {manySentences(400), 3, "", RecordingFailure::RecordingTooShort, "far shorter",
         JobStage::ReadingRecording},
        {"Hi.", 75, "", RecordingFailure::RecordingTooLong, "far longer",
         JobStage::ReadingRecording},
        {manySentences(1), 3, "pipe.svk", RecordingFailure::CannotWrite, "a device or a pipe",
         JobStage::Preparing},
        {manySentences(1), 3, "no/lesson.svk", RecordingFailure::CannotWrite,
         "its folder " + (dir_ / "no").string() + " does not exist", JobStage::Preparing},
        {"She found a " + std::string(svk::align::kMaxWordLetters + 1, 'a') + " seat.", 3, "",
         RecordingFailure::NoPronunciation, "a word may have at most 64 letters",
         JobStage::Preparing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        RecordingRequest req = request(c.transcript, recording(c.seconds));
        if (!c.output.empty()) req.outputPath = (dir_ / c.output).string();
        RecordingLessonJob job(req);
        job.run();
        EXPECT_FALSE(job.result().ok);
        EXPECT_EQ(c.failure, job.result().failure) << job.result().error;
        EXPECT_NE(job.result().error.find(c.said), std::string::npos) << job.result().error;
        EXPECT_EQ(c.stage, job.control().progress().stage)
            << "the job got further than it needed to: "
            << svk::align::stageName(job.control().progress().stage);
        EXPECT_FALSE(fs::exists(dir_ / "lesson.svk"));
    }
}

namespace {
// The festival program this process runs, if any.
pid_t festivalChild() {
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(festival)") == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid()) return pid_t(std::stol(e.path().filename().string()));
    }
    return 0;
}
} // namespace

TEST_F(RecordingInputs, ACancelWhileFestivalGuessesSaysCancelled) {
    if (std::system("festival --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "festival is not installed";
    // Words the dictionary knows, and more than a few it lacks for festival to guess.
    std::ifstream dict(svk::align::defaultDictionaryPath());
    std::string text, line;
    int known = 0;
    for (int n = 0; known < 150 && std::getline(dict, line); ++n) {
        const std::string w = line.substr(0, line.find(' '));
        if (n % 50 || w.size() < 4 || w.size() > 8 ||
            !std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            continue;
        text += w + (++known % 10 ? " " : ". ");
    }
    for (int i = 0; i < 60; ++i) {
        std::string w = "zorblax";
        for (unsigned k = unsigned(i); w.size() < 40; k = (k * 7 + 3) % 1000)
            w += char('a' + k % 26);
        text += w + (i % 5 == 4 ? ". " : " ");
    }
    RecordingLessonJob job(request(text, recording(60)));
    std::thread worker([&] { job.run(); });
    pid_t festival = 0;
    while (!job.control().progress().finished && !(festival = festivalChild()))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (festival) {
        // Ctrl-C reaches the whole process group: the job and festival.
        job.control().cancel();
        ::kill(festival, SIGINT);
    }
    worker.join();
    ASSERT_NE(0, festival) << "festival never ran: " << job.result().error;
    EXPECT_TRUE(job.result().cancelled) << job.result().error;
    EXPECT_EQ(RecordingFailure::Cancelled, job.result().failure) << job.result().error;
    EXPECT_FALSE(fs::exists(dir_ / "lesson.svk"));
}
