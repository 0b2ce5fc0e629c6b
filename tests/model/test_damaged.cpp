// Damaged lesson files: every truncation and each kind of unusable count,
// size or range is refused with a "Data Format Errror" that names it.
#include "LessonFixtures.h"
#include "ReaderBytes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace svk;
using namespace svk::test;

namespace {

// Returns the FormatError message, or "(loaded)" when reading succeeds. Any other exception
// escapes and fails the test.
std::string errorOf(const std::vector<char>& bytes) {
    try {
        readBytes(bytes);
    } catch (const FormatError& e) {
        return e.what();
    }
    return "(loaded)";
}

// endB is the length of a file with only blocks A and B, and endC the length with lessons but no
// announcements. Cutting the full file at either length leaves a complete shorter file, so only
// those two cuts load.
TEST(Damaged, EveryTruncationIsRefusedExceptAtOptionalBlockEnds) {
    TDorBase m = smallModel();
    const auto full = lessonBytes(
        m, {.announcement = true, .recordingSeconds = 0.01, .announcementSeconds = 0.01});
    const size_t endB = lessonBytes(m, {.lessons = false, .recordingSeconds = 0.01}).size();
    const size_t endC = lessonBytes(m, {.recordingSeconds = 0.01}).size();
    // Tries every prefix length from 0 to size minus 1; the 0.01-second recordings keep this loop
    // short.
    for (size_t n = 0; n < full.size(); ++n) {
        const std::vector<char> cut(full.begin(), full.begin() + static_cast<long>(n));
        const std::string err = errorOf(cut);
        if (n == endB || n == endC) {
            EXPECT_EQ(err, "(loaded)") << "cut at " << n;
        } else {
            // rfind at position 0 tests that the message begins with the prefix.
            ASSERT_EQ(err.rfind("Data Format Errror", 0), 0u) << "cut at " << n << ": " << err;
        }
    }
    EXPECT_EQ(errorOf(full), "(loaded)");
}

TEST(Damaged, TruncationMessagesNameBlockRecordAndField) {
    TDorBase m = smallModel();
    const auto full = lessonBytes(m, {.recordingSeconds = 0.01});
    // Cut inside the last lesson record's texts.
    const std::string err = errorOf({full.begin(), full.end() - 3});
    EXPECT_NE(err.find("block C (lessons), lesson 1, cmJ"), std::string::npos) << err;
}

using Writer = std::function<void(ByteWriter&)>;

struct BadCase {
    const char* name;
    Writer rest; // everything after block A
    const char* expect;
};

// A chapter record with a paragraph range, then its empty heading.
void chapter(ByteWriter& w, int32_t lo, int32_t hi) {
    w.putInt(lo);
    w.putInt(hi);
    w.putInt(1);
    w.putByte(0);
}

// The structure block: chapters as given, then `paragraphs` empty
// paragraphs, nothing below.
void structure(ByteWriter& w, const std::vector<std::pair<int32_t, int32_t>>& chapters,
               int paragraphs) {
    putHeader(w);
    w.putInt(static_cast<int32_t>(chapters.size()));
    for (auto [lo, hi] : chapters)
        chapter(w, lo, hi);
    w.putInt(paragraphs);
    for (int i = 0; i < paragraphs; ++i)
        chapter(w, 0, -1);
    for (int i = 0; i < 5; ++i)
        w.putInt(0);
}

void cluster(ByteWriter& w, int32_t st, int32_t ed1) {
    w.putInt(st);
    w.putInt(ed1);
    w.putInt(1);
    w.putByte(0);
}

// Each case's bytes follow a standard block A. The error must start with the format prefix and
// contain the expected fragment.
TEST(Damaged, UnusableCountsSizesAndRangesAreRefused) {
    const BadCase cases[] = {
        {"negative count",
         [](ByteWriter& w) {
             putHeader(w);
             w.putInt(-1);
         },
         "block B (structure), EChCt: negative count -1"},
        {"count beyond the bytes left",
         [](ByteWriter& w) {
             // Six empty tables, then 1000000 as the seventh count. The expected message implies
             // at least 36 bytes per record, since 1000000 × 36 = 36000000.
             putHeader(w);
             for (int i = 0; i < 6; ++i)
                 w.putInt(0);
             w.putInt(1000000);
         },
         "EWdCt: count 1000000 needs at least 36000000 bytes"},
        {"text size beyond the bytes left",
         [](ByteWriter& w) {
             putHeader(w);
             // One chapter with range 0..-1, then a heading size of 1 << 30 = 1073741824.
             w.putInt(1);
             w.putInt(0);
             w.putInt(-1);
             w.putInt(1 << 30);
         },
         "chapter 0, Ant: text size 1073741824 is larger than"},
        {"negative text size",
         [](ByteWriter& w) {
             w.putText("Dor Data Version 1.0");
             w.putInt(-5);
         },
         "title: negative text size -5"},
        {"huge version size", [](ByteWriter& w) { w.putInt(0x7FFFFFFF); }, "version text"},
        {"stored range outside the child table",
         [](ByteWriter& w) {
             structure(w, {{0, 3}}, 1);
         },
         "chapter 0, PrL..PrH: range 0..3 lies outside the 1 paragraph records"},
        {"negative range start",
         [](ByteWriter& w) {
             structure(w, {{-1, 0}}, 1);
         },
         "range -1..0 lies outside"},
        {"element in two parents",
         [](ByteWriter& w) {
             // Chapter 0 covers paragraphs 0..1 and chapter 1 covers 1..1, so paragraph 1 has two
             // parents.
             structure(w, {{0, 1}, {1, 1}}, 2);
         },
         "paragraph 1: lies in the ranges of both chapter 0 and chapter 1"},
        {"negative cluster count",
         [](ByteWriter& w) {
             structure(w, {}, 0);
             w.putInt(-2);
         },
         "block C (lessons), LsnClstCt: negative count -2"},
        {"negative ed1 of the last cluster",
         [](ByteWriter& w) {
             // The last cluster's ed1 is read as the lesson count, so -4 is a negative lesson
             // count.
             structure(w, {}, 0);
             w.putInt(1);
             cluster(w, 0, -4);
         },
         "cluster 0, ed1: negative lesson count -4"},
        {"cluster outside the lessons",
         [](ByteWriter& w) {
             // The last cluster has ed1 0, so there are 0 lesson records and cluster 0's range
             // 0..9 cannot fit.
             structure(w, {}, 0);
             w.putInt(2);
             cluster(w, 0, 9);
             cluster(w, 0, 0);
         },
         "cluster 0, st..ed1: lessons 0..9 do not lie within the 0 lesson records"},
        {"cluster with st after ed1",
         [](ByteWriter& w) {
             structure(w, {}, 0);
             w.putInt(1);
             cluster(w, 2, 1);
         },
         "cluster 0, st..ed1"},
        {"more lessons than bytes",
         [](ByteWriter& w) {
             // 1000000 lessons at an implied 88 bytes each need 88000000 bytes, far more than
             // remain.
             structure(w, {}, 0);
             w.putInt(1);
             cluster(w, 0, 1000000);
         },
         "lesson records: 1000000 lessons need at least 88000000 bytes"},
        {"announcement count beyond the bytes left",
         [](ByteWriter& w) {
             structure(w, {}, 0);
             w.putInt(0);
             // An empty announcement wave (RIFF size 4), then an announcement count of 5 with
             // nothing after it.
             putWave(w, {});
             w.putInt(5);
         },
         "block D (announcements), AncCt: count 5"},
        {"announcement chunk beyond the file",
         [](ByteWriter& w) {
             structure(w, {}, 0);
             w.putInt(0);
             w.putBytes("RIFF");
             w.putCardinal(100);
             w.putBytes("WAVE");
             w.putBytes("data");
             // A data chunk claiming 0xFFFFFFF0 = 4294967280 bytes inside a file that ends right
             // there.
             w.putCardinal(0xFFFFFFF0u);
         },
         "block D (announcement audio), chunk 0, chunk size: a chunk of 4294967280 bytes runs "
         "past the end"},
    };
    for (const auto& c : cases) {
        const std::string err = errorOf(withStandardWave(c.rest));
        EXPECT_EQ(err.rfind("Data Format Errror", 0), 0u) << c.name << ": " << err;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.name << ": " << err;
    }
}

TEST(Damaged, RecordingChunkBeyondTheFileIsRefusedBeforeAllocating) {
    // The file is only a RIFF header and a data chunk claiming 0xFFFFFF00 bytes. It must be
    // refused from the size check alone, naming block A's chunk 0.
    ByteWriter w;
    w.putBytes("RIFF");
    w.putCardinal(0xFFFFFFF0u);
    w.putBytes("WAVE");
    w.putBytes("data");
    w.putCardinal(0xFFFFFF00u);
    const std::string err = errorOf(w.take());
    EXPECT_NE(err.find("block A (recording), chunk 0, chunk size"), std::string::npos) << err;
}

} // namespace
