// The festival program, run in batch mode with its output in a file.
#include "align/Festival.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace svk::align {

namespace {
constexpr int kExecFailed = 127; // the shell's code for a command that was not found
}

FestivalRun runFestivalBatch(const std::string& scriptPath, const std::string& outputPath) {
    const pid_t pid = fork();
    if (pid < 0) return FestivalRun::CannotStart;
    if (pid == 0) {
        const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nul = ::open("/dev/null", O_WRONLY);
        if (fd >= 0) dup2(fd, 1);
        if (nul >= 0) dup2(nul, 2);
        execlp("festival", "festival", "--batch", scriptPath.c_str(), static_cast<char*>(nullptr));
        _exit(kExecFailed);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed) return FestivalRun::NotInstalled;
    return FestivalRun::Finished;
}

} // namespace svk::align
