// History figures:
//  judgement_store_ms_p99  the 99th percentile of one record() call, which is
//                          all the UI thread pays for storing a judgement,
//                          measured while the writer thread commits the
//                          earlier ones (with synchronous=FULL);
//  review_queue_ms         the median time to build today's review queue of a
//                          lesson from 100 000 judgements on 5 000 elements.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryStore.h"

using namespace svk::history;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kStart = 1767225600000; // 2026-01-01 UTC

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

struct Posted {
    std::mutex m;
    std::deque<std::function<void()>> q;
    PostFunction fn() {
        return [this](std::function<void()> f) {
            std::lock_guard lock(m);
            q.push_back(std::move(f));
        };
    }
    void drain() {
        std::deque<std::function<void()>> now;
        {
            std::lock_guard lock(m);
            now.swap(q);
        }
        for (auto& f : now)
            f();
    }
};

Judgement make(const std::string& lesson, int element, Verdict v, std::int64_t at) {
    Judgement j;
    j.lessonId = lesson;
    j.elementKind = ElementKind(2 + element % 5);
    j.elementNo = element;
    j.lessonNo = element % 40;
    j.clusterNo = element % 3;
    j.form = QuestionForm(element % 4);
    j.overlapPercent = 20 + element % 60;
    j.verdict = v;
    j.judgedAtMs = at;
    return j;
}

} // namespace

int main() {
    char tmpl[] = "/tmp/bench-history-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    const std::string lesson = "0123456789abcdef0123456789abcdef";

    // Storing: 5 000 judgements at a quick drill's pace (one every 0.2 ms,
    // far faster than a learner), each record() call timed on its own.
    {
        Posted posted;
        OpenResult r = HistoryStore::open((dir / "store.sqlite3").string(), posted.fn());
        if (!r.store) {
            std::fprintf(stderr, "%s\n", r.message.full().c_str());
            return 1;
        }
        std::vector<double> calls;
        int storedCount = 0;
        for (int i = 0; i < 5000; ++i) {
            const Judgement j = make(lesson, i % 500, i % 4 ? Verdict::Ok : Verdict::Not,
                                     kStart + std::int64_t(i) * 60000);
            const auto t0 = Clock::now();
            r.store->record(j, [&](const StoredReport& s) { storedCount += s.stored; });
            calls.push_back(ms(Clock::now() - t0));
            posted.drain();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        r.store->flush();
        posted.drain();
        std::printf("stored %d of %zu judgements; record() median %.4f ms, max %.3f ms\n",
                    storedCount, calls.size(), percentile(calls, 0.5),
                    *std::max_element(calls.begin(), calls.end()));
        std::printf("FIGURE judgement_store_ms_p99: %.4f\n", percentile(calls, 0.99));
    }

    // The queue: 100 000 judgements on 5 000 elements of one lesson over a
    // year, 20 each, with random gaps and verdicts.
    {
        OpenResult r = HistoryStore::open((dir / "queue.sqlite3").string(), {});
        if (!r.store) return 1;
        std::mt19937_64 rng(7);
        std::vector<std::int64_t> at(5000, kStart);
        const auto fill0 = Clock::now();
        for (int round = 0; round < 20; ++round) {
            for (int e = 0; e < 5000; ++e) {
                at[e] += std::int64_t(rng() % (20 * kDay));
                r.store->record(make(lesson, e, rng() % 4 ? Verdict::Ok : Verdict::Not, at[e]));
            }
        }
        // Another lesson's history in the same file.
        for (int e = 0; e < 2000; ++e)
            r.store->record(make("other", e, Verdict::Ok, kStart + e * 1000));
        r.store->flush();
        const double fill = ms(Clock::now() - fill0);
        const std::int64_t now = kStart + 200 * kDay;
        std::vector<double> runs;
        std::size_t due = 0;
        for (int i = 0; i < 21; ++i) {
            const auto t0 = Clock::now();
            const ReviewQueue q = r.store->reviewQueue(lesson, now, 0);
            runs.push_back(ms(Clock::now() - t0));
            due = q.dueCount;
        }
        std::printf("history of 102 000 judgements written in %.0f ms; queue of %zu due "
                    "elements, first build %.2f ms\n",
                    fill, due, runs.front());
        std::printf("FIGURE review_queue_ms: %.2f\n", percentile(runs, 0.5));
    }
    // For the record: opening that history again, with its quick_check.
    {
        const auto t0 = Clock::now();
        OpenResult r = HistoryStore::open((dir / "queue.sqlite3").string(), {});
        std::printf("opening the 102 000-judgement history (quick_check included): %.1f ms\n",
                    ms(Clock::now() - t0));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
