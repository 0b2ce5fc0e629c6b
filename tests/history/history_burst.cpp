// Test helper: records a burst of judgements into a history and prints
// "stored ID" for each one as soon as the store reports it stored (through a
// post function drained by the main thread, as the player's UI thread would).
// The kill test ends it with SIGKILL in the middle of the burst.
//
//   history_burst DB_PATH COUNT
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "history/HistoryStore.h"

using namespace svk::history;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: history_burst DB_PATH COUNT\n");
        return 2;
    }
    std::mutex m;
    std::deque<std::function<void()>> posted;
    OpenResult r = HistoryStore::open(argv[1], [&](std::function<void()> f) {
        std::lock_guard lock(m);
        posted.push_back(std::move(f));
    });
    if (!r.store) {
        std::fprintf(stderr, "%s\n", r.message.full().c_str());
        return 1;
    }
    auto drain = [&] {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(m);
            now.swap(posted);
        }
        for (auto& f : now)
            f();
    };
    const int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        Judgement j;
        j.lessonId = "burst" + std::to_string(i % 3);
        j.elementKind = ElementKind(2 + i % 5);
        j.elementNo = i % 97;
        j.lessonNo = i % 11;
        j.clusterNo = 1;
        j.overlapPercent = 20 + i % 60;
        j.verdict = i % 4 ? Verdict::Ok : Verdict::Not;
        j.judgedAtMs = 1768035600000 + std::int64_t(i) * 60000;
        r.store->record(j, [](const StoredReport& s) {
            if (s.stored) {
                std::printf("stored %lld\n", static_cast<long long>(s.id));
                std::fflush(stdout);
            }
        });
        if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        drain();
    }
    r.store->flush();
    drain();
    std::printf("done\n");
    return 0;
}
