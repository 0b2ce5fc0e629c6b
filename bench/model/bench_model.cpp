// Loading a lesson of a 60-minute 44.1 kHz stereo recording, 10 000 words and
// 1 000 lessons: the load time as a ratio to reading the file's bytes into
// memory (same run, warm cache, best of several), and the peak resident
// memory of `svk-tool info` on it as a ratio to the file size.
#include "audio/LessonLoad.h"
#include "writer/LessonWriter.h"
#include "audio/StandInDevice.h"
#include "model/SampleBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The lesson: 10 000 words in collocations of 2, phrases of 2 collocations,
// clauses of 2 phrases, sentences of 2 clauses, 10 sentences a paragraph,
// 5 paragraphs a chapter; 1 000 lessons in 10 clusters.
TDorBase makeModel(double seconds) {
    TDorBase m;
    m.DorTitle = "Benchmark lesson";
    const int words = 10000;
    const double step = seconds / words;
    m.EWd().resize(words);
    for (int i = 0; i < words; ++i) {
        m.EWd()[i].St = i * step;
        m.EWd()[i].Ed = i * step + step * 0.8;
        m.EWd()[i].Eng = "word" + std::to_string(i);
        m.EWd()[i].Jpn = "\x8c\xea"; // 語
    }
    auto group = [](int children, int per, auto& table, auto setRange) {
        table.resize((children + per - 1) / per);
        for (size_t p = 0; p < table.size(); ++p)
            setRange(table[p], static_cast<int32_t>(p * per),
                     static_cast<int32_t>(std::min<size_t>((p + 1) * per, children) - 1));
    };
    group(words, 2, m.ECo(), [](Element& e, int32_t l, int32_t h) { e.WdL() = l, e.WdH() = h; });
    group(int(m.ECo().size()), 2, m.EPh(),
          [](Element& e, int32_t l, int32_t h) { e.CoL() = l, e.CoH() = h, e.Eng = "a phrase"; });
    group(int(m.EPh().size()), 2, m.ECl(), [](Element& e, int32_t l, int32_t h) {
        e.PhL() = l, e.PhH() = h, e.Eng = "a clause of the lesson";
    });
    group(int(m.ECl().size()), 2, m.ESn(), [](Element& e, int32_t l, int32_t h) {
        e.ClL() = l, e.ClH() = h, e.AngMx = 90, e.ClOvEd = 30, e.PhOvEd = 100;
        e.Eng = "A sentence of the benchmark lesson, long enough to be typical.";
        e.Jpn = "\x95\xb6\x82\xcc\x96\xf3"; // 文の訳
    });
    group(int(m.ESn().size()), 10, m.EPr(),
          [](Element& e, int32_t l, int32_t h) { e.SnL() = l, e.SnH() = h; });
    group(int(m.EPr().size()), 5, m.ECh(),
          [](Element& e, int32_t l, int32_t h) { e.PrL() = l, e.PrH() = h; });
    for (int c = 0; c < 10; ++c) {
        TLessonClstInfo info{c * 100, c * 100 + 100, "Cluster " + std::to_string(c)};
        m.LsnClstInfoX.push_back(info);
        for (int i = 0; i < 100; ++i) {
            TLesson l;
            l.tp = 2 + i % 5;
            l.no = i;
            l.tm = 1;
            l.ov = 75;
            l.lsEx = i % 10 == 0;
            l.elEx = i % 5 == 0;
            l.cmE = "comment";
            l.lsCmJ = "\x90\xe0\x96\xbe"; // 説明
            m.LsnClst.push_back(l);
        }
    }
    return m;
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Reads the whole file, as plainly as possible, into the same kind of buffer
// the load fills (a SampleBuffer), so the ratio measures the reader and not
// the page faults of one allocator against another's.
double timeRead(const std::string& path, uint64_t size) {
    const auto t = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    svk::SampleBuffer block(static_cast<size_t>(size));
    char* buf = block.data();
    uint64_t done = 0;
    while (done < size) {
        const ssize_t r = ::read(fd, buf + done, size - done);
        if (r <= 0) break;
        done += static_cast<uint64_t>(r);
    }
    ::close(fd);
    volatile char sink = buf[size / 2];
    (void)sink;
    return secondsSince(t);
}

double timeLoad(const std::string& path) {
    TDorBase model;
    TWaveOutPl player([](int) { return 1; }, std::make_unique<svk::StandInDevice>());
    svk::SampleBuffer announce;
    const auto t = Clock::now();
    svk::loadLesson(path, model, player, announce);
    const double s = secondsSince(t);
    if (model.EWdCt() != 10000 || model.LsnClst.size() != 1000) std::abort();
    return s;
}

// Peak resident set of `svk-tool info FILE`, in bytes; -1 when it cannot run.
long long toolPeakRss(const std::string& tool, const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execl(tool.c_str(), tool.c_str(), "info", path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<long long>(ru.ru_maxrss) * 1024;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = 3600.0;
    const tWAVEFORMATEX fmt = svk::pcm16Format(44100, 2);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("svk-bench-" + std::to_string(::getpid()) + ".svk"))
                                 .string();
    {
        const TDorBase model = makeModel(seconds);
        svk::SampleBuffer samples(static_cast<size_t>(seconds) * fmt.nAvgBytesPerSec);
        for (size_t i = 0; i < samples.size(); i += 4096)
            samples.data()[i] = static_cast<char>(i);
        svk::LessonFileContent c;
        c.model = &model;
        c.format = fmt;
        c.samples = {samples.data(), samples.size()};
        svk::writeLessonFile(path, c);
    }
    const uint64_t size = std::filesystem::file_size(path);
    std::printf("lesson file: %.1f MB\n", size / 1e6);

    timeRead(path, size); // warm the cache
    double bestRead = 1e9, bestLoad = 1e9;
    for (int i = 0; i < 5; ++i) {
        bestRead = std::min(bestRead, timeRead(path, size));
        bestLoad = std::min(bestLoad, timeLoad(path));
    }
    std::printf("read: %.3f s, load: %.3f s (best of 5)\n", bestRead, bestLoad);
    std::printf("FIGURE load_vs_read: %.3f\n", bestLoad / bestRead);

#ifdef SVK_TOOL_PATH
    std::string tool = SVK_TOOL_PATH;
#else
    std::string tool;
#endif
    if (argc > 1) tool = argv[1];
    const long long rss = tool.empty() ? -1 : toolPeakRss(tool, path);
    if (rss > 0) {
        std::printf("svk-tool info peak RSS: %.1f MB\n", rss / 1e6);
        std::printf("FIGURE load_peak_rss_over_file: %.3f\n", static_cast<double>(rss) / size);
    } else {
        std::printf("svk-tool not found or failed; no RSS figure\n");
    }
    std::filesystem::remove(path);
    return 0;
}
