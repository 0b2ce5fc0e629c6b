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
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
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
