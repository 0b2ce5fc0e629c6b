// The interrupt watcher of the command-line tools (see Interrupt.h).
#include "Interrupt.h"

#include "model/FileAccess.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace svk::tool {

namespace {

std::mutex actionLock;
std::function<void()> action;
std::atomic<int> arrived{0};

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored by whoever started the tool stays ignored: nohup
        // (for SIGHUP) and a shell's background job (for Ctrl-C) ask it to
        // run on, and Linux would keep a blocked one for sigwait all the same.
        struct sigaction now {};
        if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        sigaddset(&set, sig);
    }
    return set;
}

[[noreturn]] void cleanUpAndExit(int sig) {
    svk::removeTemporaryFiles();
    ::_exit(128 + sig);
}

} // namespace

void watchInterrupts() {
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        while (true) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            // The first signal cancels; a second one does not wait for it.
            if (arrived.exchange(sig) != 0) cleanUpAndExit(sig);
            // Under the lock: onInterrupt(nullptr) returns only once a cancel
            // under way has ended, so what it cancels may go after it.
            std::lock_guard lock(actionLock);
            if (!action) cleanUpAndExit(sig);
            action();
        }
    }).detach();
}

void onInterrupt(std::function<void()> cancel) {
    std::lock_guard lock(actionLock);
    action = std::move(cancel);
}

int interruptSignal() {
    return arrived.load();
}

} // namespace svk::tool
