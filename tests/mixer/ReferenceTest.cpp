// Reference buffers: a handful of elements of a fixture lesson mixed in both
// modes must equal, sample for sample, the buffers kept in reference/. On a
// mismatch the new buffer is written beside the old one as NAME.raw.actual;
// SVK_UPDATE_REFERENCE=1 rewrites the references after a deliberate change.
#include "MixFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace svk::test;

namespace {

// A lesson of 11 025 Hz noise with speech-like loudness changes: two
// sentences, the first with two clauses of two and three phrases.
LessonFixture referenceLesson() {
    LessonFixture f(11025);
    f.makeSource(11025 * 3, [](int64_t i, int c) {
        const double envelope = 0.3 + 0.7 * std::abs(std::sin(static_cast<double>(i) / 700));
        return static_cast<int16_t>(noiseSample(i, c, 30000) * envelope);
    });
    f.makeAnnounce(11025, [](int64_t i, int c) { return noiseSample(i + 99, c, 32000); });
    f.sentence(90, 30, 100);
    f.clause();
    f.phrase();
    f.collocation();
    f.wordFrames(200, 1500, true);
    f.wordFrames(1700, 2600, true);
    f.phrase();
    f.wordFrames(3000, 4200);
    f.clause();
    f.phrase();
    f.wordFrames(5000, 5900);
    f.phrase();
    f.collocation();
    f.wordFrames(6100, 7600, true);
    f.wordFrames(7600, 8000, true);
    f.phrase();
    f.wordFrames(8800, 10500);
    f.sentence(120, 60, 40);
    f.clause();
    f.phrase();
    f.wordFrames(12000, 13000);
    f.phrase();
    f.wordFrames(13500, 16000);
    f.announceSpan(0.05, 0.6);
    return f;
}

std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
void writeFile(const std::string& path, const std::vector<char>& data) {
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
}

} // namespace

TEST(MixerReference, ElementsMatchTheirReferenceBuffers) {
    struct Case {
        const char* name;
        int32_t tp, no;
        bool fg;
        double ov;
    };
    const Case cases[] = {
        {"word0_plain", 2, 0, false, 0},           {"word4_overlap", 2, 4, true, 75},
        {"colloc0_overlap", 3, 0, true, 75},       {"phrase3_plain", 4, 3, false, 0},
        {"clause1_overlap75", 5, 1, true, 75},     {"clause1_plain", 5, 1, false, 0},
        {"sentence0_overlap0", 6, 0, true, 0},     {"sentence0_overlap75", 6, 0, true, 75},
        {"sentence0_overlap100", 6, 0, true, 100}, {"sentence1_overlap60", 6, 1, true, 60},
        {"sentence0_plain", 6, 0, false, 0},       {"announce0", 40, 0, true, 75},
    };
    const bool update = std::getenv("SVK_UPDATE_REFERENCE") != nullptr;
    LessonFixture f = referenceLesson();
    // The elements go one after another into one buffer, as the drill lays
    // them out; each is compared on its own span.
    std::vector<uint32_t> starts{0};
    for (const Case& c : cases)
        starts.push_back(f.model.MixCount(c.tp, c.no, c.fg, c.ov, starts.back(), false) + 40);
    std::vector<char> buf(starts.back(), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const uint32_t end = f.model.MixSet(c.tp, c.no, c.fg, c.ov, buf.data(), starts[i], false);
        ASSERT_EQ(end + 40, starts[i + 1]) << c.name;
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string path = std::string(SVK_MIX_REFERENCE_DIR) + "/" + c.name + ".raw";
        const std::vector<char> got(buf.begin() + starts[i], buf.begin() + starts[i + 1] - 40);
        if (update) {
            writeFile(path, got);
            continue;
        }
        const std::vector<char> want = readFile(path);
        if (got != want) {
            writeFile(path + ".actual", got);
            ADD_FAILURE() << c.name << " differs from " << path << " (" << got.size() << " vs "
                          << want.size() << " bytes); the new buffer is in " << path << ".actual";
        }
    }
}
