// A private PulseAudio daemon for tests and benchmarks: its own runtime
// folder, one null sink at the given rate in s16le stereo, started and stopped
// by its process id, and parec recordings of the sink's monitor. It never
// touches the user's own sound server: the process is pointed at the private
// socket through PULSE_SERVER.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace svk::test {

class PulseRig {
public:
    PulseRig() = default;
    ~PulseRig();
    PulseRig(const PulseRig&) = delete;
    PulseRig& operator=(const PulseRig&) = delete;

    // Starts the daemon; false (with why()) when it cannot run here.
    bool start(unsigned rate);
    // Also loads a pipe source "svkpipe" (mono s16le at the rate) as the
    // default input, fed through pipePath(): what is written there is what
    // a recording from the default input captures.
    bool startWithPipeSource(unsigned rate);
    std::string pipePath() const { return folder_ + "/input.fifo"; }
    void stop();
    const std::string& why() const { return why_; }
    const std::string& folder() const { return folder_; }
    std::string server() const { return "unix:" + folder_ + "/native"; }

    // Records the null sink's monitor as raw s16le stereo until stopRecording.
    bool startRecording();
    std::vector<char> stopRecording();

private:
    bool launch(unsigned rate, bool pipeSource);
    pid_t daemon_ = -1;
    pid_t recorder_ = -1;
    unsigned rate_ = 0;
    std::string folder_;
    std::string recordFile_;
    std::string why_;
    std::string savedServer_;
    bool hadServer_ = false;
};

// The first and the last frame (4 bytes each) that is not silent, or -1.
long firstSoundFrame(const std::vector<char>& pcm);
long lastSoundFrame(const std::vector<char>& pcm);

} // namespace svk::test
