// The festival program, run in batch mode with its output in a file.
#include "align/Festival.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace svk::align {

namespace {
constexpr int kExecFailed = 127; // the shell's code for a command that was not found
}

FestivalRun runFestivalBatch(const std::string& scriptPath, const std::string& outputPath,
                             const std::function<bool()>& cancelled) {
    const pid_t parent = ::getpid();
    const pid_t pid = fork();
    if (pid < 0) return FestivalRun::CannotStart;
    if (pid == 0) {
        // A tool that watches its signals on a thread of its own has them
        // blocked here; the program gets them again. It also ends when the
        // thread that started it does (a build killed or exited mid-way).
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(kExecFailed - 1);
#else
        (void)parent;
#endif
        const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nul = ::open("/dev/null", O_WRONLY);
        if (fd >= 0) dup2(fd, 1);
        if (nul >= 0) dup2(nul, 2);
        execlp("festival", "festival", "--batch", scriptPath.c_str(), static_cast<char*>(nullptr));
        _exit(kExecFailed);
    }
    int status = 0;
    if (cancelled) {
        while (true) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid || (done < 0 && errno != EINTR)) break;
            if (cancelled()) {
                ::kill(pid, SIGKILL);
                while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                return FestivalRun::Cancelled;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    } else {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed) return FestivalRun::NotInstalled;
    return FestivalRun::Finished;
}

} // namespace svk::align
