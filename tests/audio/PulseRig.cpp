// The private PulseAudio rig of the audio tests and benchmarks.
#include "PulseRig.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared here so posix_spawnp hands each child this process's environment as it stands at the
// moment of spawning.
extern char** environ;

namespace svk::test {

namespace {

// Starts args[0] found through PATH, with standard output going to outFile and standard error to
// outFile plus ".err", both created or truncated with mode 0600; returns the child's pid, or -1
// when spawning fails.
pid_t spawn(const std::vector<std::string>& args, const std::string& outFile) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument vector given to posix_spawnp must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, (outFile + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Sends the signal, then polls without blocking every 10 ms, up to 300 times (about 3 s); a
// process still alive after that gets SIGKILL and a blocking wait. pid is set to -1 on both paths,
// so a repeated call returns at once.
void stopProcess(pid_t& pid, int signal) {
    if (pid <= 0) return;
    kill(pid, signal);
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = -1;
}

// Runs cmd through the shell with all output discarded; true only for exit status 0.
bool runQuiet(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

PulseRig::~PulseRig() {
    stop();
}

bool PulseRig::start(unsigned rate) {
    return launch(rate, false);
}

bool PulseRig::startWithPipeSource(unsigned rate) {
    return launch(rate, true);
}

// Checks for the tools, makes a private folder, spawns the daemon through env so the variables
// reach only the daemon, points this process at its socket, then polls until it answers or dies.
bool PulseRig::launch(unsigned rate, bool pipeSource) {
    rate_ = rate;
    if (!runQuiet("command -v pulseaudio") || !runQuiet("command -v parec")) {
        why_ =
            "pulseaudio or parec is not installed (Debian packages pulseaudio, pulseaudio-utils)";
        return false;
    }
    // mkdtemp rewrites the XXXXXX in place, so tmpl then holds the created folder's path.
    char tmpl[] = "/tmp/svk-pulse-XXXXXX";
    if (!mkdtemp(tmpl)) {
        why_ = "cannot create a runtime folder";
        return false;
    }
    folder_ = tmpl;
    // The daemon finds its runtime, state and cookie folders through these;
    // they are set for the daemon's environment only.
    const std::string env = "XDG_RUNTIME_DIR=" + folder_;
    std::vector<std::string> args = {
        "env",
        env,
        "PULSE_RUNTIME_PATH=" + folder_,
        "PULSE_STATE_PATH=" + folder_,
        "XDG_CONFIG_HOME=" + folder_,
        "HOME=" + folder_,
        "pulseaudio",
        "-n",
        "--daemonize=no",
        "--exit-idle-time=-1",
        "--use-pid-file=no",
        "--disable-shm=yes",
        "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + folder_ + "/native",
        "-L",
        "module-null-sink sink_name=svkrig norewinds=1 format=s16le channels=2 rate=" +
            std::to_string(rate),
    };
    if (pipeSource) {
        args.push_back("-L");
        args.push_back("module-pipe-source source_name=svkpipe format=s16le channels=1 rate=" +
                       std::to_string(rate) + " file=" + pipePath());
    }
    daemon_ = spawn(args, folder_ + "/daemon.log");
    if (daemon_ <= 0) {
        why_ = "cannot start pulseaudio";
        return false;
    }
    // The earlier PULSE_SERVER is kept so stop can restore it, or unset it when there was none.
    const char* old = std::getenv("PULSE_SERVER");
    hadServer_ = old != nullptr;
    if (old) savedServer_ = old;
    setenv("PULSE_SERVER", server().c_str(), 1);
    // 100 rounds of 50 ms give the 5 s named below; the daemon counts as ready only once its
    // socket file exists and pactl gets an answer through it.
    for (int i = 0; i < 100; ++i) {
        if (std::filesystem::exists(folder_ + "/native") &&
            runQuiet("pactl --server=" + server() + " info")) {
            if (pipeSource &&
                !runQuiet("pactl --server=" + server() + " set-default-source svkpipe")) {
                why_ = "the pipe source did not load";
                stop();
                return false;
            }
            return true;
        }
        int status = 0;
        // daemon_ is cleared before stop because the process is already reaped and must not be
        // signalled; the reason carries the first 400 characters of its error log.
        if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
            daemon_ = -1;
            std::ifstream log(folder_ + "/daemon.log.err");
            why_ = "pulseaudio exited at start: " +
                   std::string(std::istreambuf_iterator<char>(log), {}).substr(0, 400);
            stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why_ = "pulseaudio did not answer within 5 s";
    stop();
    return false;
}

// The recorder is stopped before the daemon it records from. The folder is removed and
// PULSE_SERVER restored only while folder_ is set, so a second stop leaves the environment alone.
void PulseRig::stop() {
    stopProcess(recorder_, SIGTERM);
    stopProcess(daemon_, SIGTERM);
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
        if (hadServer_)
            setenv("PULSE_SERVER", savedServer_.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
    }
}

// Needs a started rig, since the file lives in folder_ and parec connects through server().
bool PulseRig::startRecording() {
    recordFile_ = folder_ + "/monitor.raw";
    recorder_ = spawn({"parec", "--server=" + server(), "--device=svkrig.monitor", "--raw",
                       "--format=s16le", "--channels=2", "--rate=" + std::to_string(rate_),
                       "--latency-msec=10"},
                      recordFile_);
    if (recorder_ <= 0) return false;
    // Wait until the recorder has its stream, so nothing played is missed.
    for (int i = 0; i < 100; ++i) {
        // A non-empty file is taken as the sign that parec's stream delivers; after about 2 s
        // without it false is returned.
        if (std::filesystem::exists(recordFile_) && std::filesystem::file_size(recordFile_) > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Stops parec, then reads the whole file; an unreadable file gives an empty vector.
std::vector<char> PulseRig::stopRecording() {
    stopProcess(recorder_, SIGTERM);
    std::ifstream in(recordFile_, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// A frame is 4 bytes of s16le stereo and is silent when all four are zero; leftover bytes are
// ignored, so 10 bytes scan 2 frames.
long firstSoundFrame(const std::vector<char>& pcm) {
    const long frames = long(pcm.size() / 4);
    for (long f = 0; f < frames; ++f)
        if (std::memcmp(&pcm[f * 4], "\0\0\0\0", 4) != 0) return f;
    return -1;
}

// Scans from the end; -1 when every frame is silent or fewer than 4 bytes exist.
long lastSoundFrame(const std::vector<char>& pcm) {
    for (long f = long(pcm.size() / 4) - 1; f >= 0; --f)
        if (std::memcmp(&pcm[f * 4], "\0\0\0\0", 4) != 0) return f;
    return -1;
}

} // namespace svk::test
