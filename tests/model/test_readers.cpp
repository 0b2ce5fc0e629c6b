// The block readers on well-formed files: which blocks are present, texts,
// WAVE chunks, the version check, the first selection and the clusters.
#include "LessonFixtures.h"
#include "ReaderBytes.h"
#include "audio/StandInDevice.h"

#include <gtest/gtest.h>

using namespace svk;
using namespace svk::test;

namespace {

// A file that ends right after the structure block still loads. No cluster is selected (-1), there
// is no announcement, and the recording is 5 × 8000 × 4 bytes.
TEST(Readers, FileEndingAfterStructureHasNoLessonsOrAnnouncements) {
    TDorBase src = smallModel();
    ReadLessonResult r = readBytes(lessonBytes(src, {.lessons = false}));
    EXPECT_EQ(r.model.EWdCt(), 8);
    EXPECT_EQ(r.model.DorTitle, "Small lesson");
    EXPECT_EQ(r.model.LsnClstCt, 0);
    EXPECT_EQ(r.model.LsnClstNw, -1);
    EXPECT_TRUE(r.model.LsnClst.empty());
    EXPECT_EQ(r.model.AncCt, 0);
    EXPECT_FALSE(r.hasAnnouncement);
    EXPECT_TRUE(r.hasRecording);
    EXPECT_EQ(r.recording.size(), 5u * 8000 * 4);
}

// With every block present, cluster 0 is selected and the runner is at lesson 0. There are two
// announcements, the second starting at 0.5 s.
TEST(Readers, AllBlocksRead) {
    TDorBase src = smallModel();
    ReadLessonResult r = readBytes(lessonBytes(src, {.announcement = true}));
    EXPECT_EQ(r.model.LsnClstCt, 1);
    EXPECT_EQ(r.model.LsnClstNw, 0);
    EXPECT_EQ(r.model.LsnCt, 2);
    EXPECT_EQ(r.model.LsnCur.no, 0);
    ASSERT_EQ(r.model.AncCt, 2);
    EXPECT_EQ(r.model.Anc[1].St, 0.5);
    EXPECT_EQ(r.announce.size(), 8000u * 4);
    // Stored text bytes arrive unchanged, with no conversion.
    EXPECT_EQ(r.model.ESn()[0].Jpn, "\x82\xa0\x82\xa2");
    EXPECT_EQ(r.model.ESn()[0].ClOvEd, 30.0);
}

// Block B with a title whose sized text is written by hand.
std::vector<char> fileWithTitle(int32_t n, const std::string& bytes) {
    // The version text, then the count and bytes exactly as given instead of `putText`. The four
    // reals match the fresh-model defaults, and every table count is 0.
    return withStandardWave([&](ByteWriter& w) {
        w.putText("Dor Data Version 1.0");
        w.putInt(n);
        w.putBytes(bytes);
        for (double d : {0.5, 0.001, 0.1, 0.5})
            w.putReal(d);
        putEmptyCounts(w);
    });
}

// The count N gives how many bytes the text occupies. The text ends at the first zero byte inside
// them, or takes all N when there is none.
TEST(Readers, SizedTexts) {
    const struct {
        int32_t n;
        std::string bytes, want;
    } cases[] = {
        {1, std::string(1, '\0'), ""},         // empty text as written
        {0, "", ""},                           // N = 0 uses no bytes
        {3, "abc", "abc"},                     // no zero byte: taken whole
        {6, std::string("ab\0cd\0", 6), "ab"}, // ends at the first zero
    };
    for (const auto& c : cases) {
        ReadLessonResult r = readBytes(fileWithTitle(c.n, c.bytes));
        EXPECT_EQ(r.model.DorTitle, c.want) << "N=" << c.n;
        EXPECT_EQ(r.model.EWdCt(), 0);
    }
}

TEST(Readers, VersionTextMustMatchExactly) {
    // Case, a trailing space, another version number and an empty text must all be refused. Only
    // exact equality passes.
    for (const char* v : {"Dor Data Version 1.1", "dor Data Version 1.0", "Dor Data Version 1.0 ",
                          "Dor Data Version 2.0", ""}) {
        auto bytes = withStandardWave([&](ByteWriter& w) {
            w.putText(v);
            w.putText("t");
        });
        try {
            readBytes(bytes);
            ADD_FAILURE() << "accepted version \"" << v << "\"";
        } catch (const FormatError& e) {
            // Only the start of the message is checked, with `rfind(..., 0)`.
            EXPECT_EQ(std::string(e.what()).rfind("Data Format Errror", 0), 0u) << e.what();
        }
    }
}

// A bare WAVE file passes the wave section, then fails where block B should begin, and the error
// names that block.
TEST(Readers, PlainWaveFileFailsAtTheStructureBlock) {
    ByteWriter w;
    putWave(w, {{"fmt ", fmtBody(pcm16Format(8000), 16)}, {"data", std::vector<char>(8)}});
    try {
        readBytes(w.take());
        FAIL();
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("block B"), std::string::npos) << e.what();
    }
}

// Writes one RIFF section followed by a "NEXT" marker, reads it with `readWaveSection` and returns
// the format as updated. When `r` is left at -1, it also checks that the reader stopped exactly at
// the marker.
tWAVEFORMATEX readSection(const std::vector<Chunk>& chunks, tWAVEFORMATEX start,
                          size_t* dataSize = nullptr, int64_t r = -1, bool* hadData = nullptr) {
    ByteWriter w;
    putWave(w, chunks, r);
    w.putBytes("NEXT");
    const auto bytes = w.take();
    LessonFile f = LessonFile::fromMemory(bytes.data(), bytes.size());
    SampleBuffer samples;
    const bool had = TWaveOutPl::readWaveSection(f, start, samples);
    if (hadData) *hadData = had;
    if (dataSize) *dataSize = samples.size();
    if (r < 0) {
        char next[4];
        f.read(next, 4, "next block");
        EXPECT_EQ(std::string(next, 4), "NEXT"); // the reader ends right after the section
    }
    return start;
}

TEST(Readers, WaveChunks) {
    tWAVEFORMATEX f = pcm16Format(22050);
    f.cbSize = 0;
    tWAVEFORMATEX before{};
    before.cbSize = 77;

    // 16-byte "fmt " keeps cbSize, 18 bytes set it.
    EXPECT_EQ(readSection({{"fmt ", fmtBody(f, 16)}}, before).cbSize, 77);
    f.cbSize = 5;
    EXPECT_EQ(readSection({{"fmt ", fmtBody(f, 18)}}, before).cbSize, 5);
    // Longer "fmt ": the record takes 18 bytes, the rest is skipped.
    EXPECT_EQ(readSection({{"fmt ", fmtBody(f, 23)}}, before).nSamplesPerSec, 22050u);

    // Odd chunk sizes, unknown chunks and "data" before "fmt ".
    size_t dataSize = 0;
    // Chunk sizes 3 and 5 are odd, and the reader must still find the next chunk after each. A
    // "data" chunk placed before "fmt " is still kept, 5 bytes.
    const tWAVEFORMATEX got = readSection({{"LIST", std::vector<char>(3, 'x')},
                                           {"data", std::vector<char>(5, 2)},
                                           {"junk", {}},
                                           {"fmt ", fmtBody(f, 16)}},
                                          before, &dataSize);
    EXPECT_EQ(got.nSamplesPerSec, 22050u);
    EXPECT_EQ(dataSize, 5u);

    // Identifiers compare with their case.
    bool hadData = true;
    // Identifiers are compared with their case, so "DATA" and "Fmt " are skipped: no data, and the
    // rate stays 0 from `before`.
    EXPECT_EQ(readSection({{"DATA", std::vector<char>(4)}, {"Fmt ", fmtBody(f, 16)}}, before,
                          nullptr, -1, &hadData)
                  .nSamplesPerSec,
              0u);
    EXPECT_FALSE(hadData);

    // R = 0 and a form type other than "WAVE": nothing after R is read.
    ByteWriter w;
    putWave(w, {{"fmt ", fmtBody(f, 16)}}, 0);
    const auto bytes = w.take();
    LessonFile lf = LessonFile::fromMemory(bytes.data(), bytes.size());
    SampleBuffer s;
    tWAVEFORMATEX kept = before;
    EXPECT_FALSE(TWaveOutPl::readWaveSection(lf, kept, s));
    // The position is 8, just past "RIFF" and its size: with R = 0 the form type is never read,
    // and the format keeps cbSize 77.
    EXPECT_EQ(lf.pos(), 8u);
    EXPECT_EQ(kept.cbSize, 77);
}

// Even with an empty section, the device is opened once with the format the player already had,
// 11025 Hz.
TEST(Readers, EmptySectionOpensTheDeviceWithTheFormatAsItWas) {
    ByteWriter w;
    putWave(w, {}, 0);
    const auto bytes = w.take();
    auto dev = std::make_unique<StandInDevice>();
    StandInDevice* d = dev.get();
    TWaveOutPl player([](int) { return 1; }, std::move(dev));
    player.oWav_WaveFormatEx = pcm16Format(11025);
    LessonFile f = LessonFile::fromMemory(bytes.data(), bytes.size());
    player.ReadNormalWavePack(f);
    EXPECT_EQ(d->opens, 1);
    EXPECT_EQ(d->lastFormat.nSamplesPerSec, 11025u);
    EXPECT_TRUE(player.OnOpen);
}

// The announcement audio is kept only if its format matches the recording's. Channels count in
// that comparison; nAvgBytesPerSec and nBlockAlign do not.
TEST(Readers, AnnouncementAudioKeptOnlyWhenItsFormatMatches) {
    const tWAVEFORMATEX rec = pcm16Format(8000);
    tWAVEFORMATEX other = rec;
    other.nAvgBytesPerSec = 1; // not compared
    other.nBlockAlign = 3;     // not compared
    tWAVEFORMATEX mono = pcm16Format(8000, 1);
    const std::vector<char> data(12, 9);
    const struct {
        const char* name;
        std::vector<Chunk> chunks;
        uint32_t want;
    } cases[] = {
        {"match", {{"fmt ", fmtBody(rec, 16)}, {"data", data}}, 12},
        {"uncompared fields differ", {{"fmt ", fmtBody(other, 16)}, {"data", data}}, 12},
        {"channels differ", {{"fmt ", fmtBody(mono, 16)}, {"data", data}}, 0},
        {"data before fmt", {{"data", data}, {"fmt ", fmtBody(rec, 16)}}, 0},
        {"later fmt never undoes a match",
         {{"fmt ", fmtBody(rec, 16)}, {"fmt ", fmtBody(mono, 16)}, {"data", data}},
         12},
    };
    for (const auto& c : cases) {
        ByteWriter w;
        putWave(w, c.chunks);
        const auto bytes = w.take();
        LessonFile f = LessonFile::fromMemory(bytes.data(), bytes.size());
        SampleBuffer buf(3);
        // The buffer starts at 3 bytes and the size at 99, so each case shows both being
        // overwritten, down to 0 when the audio is dropped.
        uint32_t size = 99;
        TWaveOutPl::readAnnouncementSection(f, rec, buf, size);
        EXPECT_EQ(size, c.want) << c.name;
        EXPECT_EQ(buf.size(), c.want) << c.name;
    }
}

// The first selection is the highest level present. With chapters it is type 8 with no number;
// without chapters and paragraphs it is type 0 with no sentence.
TEST(Readers, FirstSelectionFollowsTheTopLevel) {
    TDorBase chapters = smallModel();
    ReadLessonResult r = readBytes(lessonBytes(chapters));
    EXPECT_EQ(r.model.crWPStp(), 8);
    EXPECT_EQ(r.model.crWPSno(), -1);

    TDorBase sentences = smallModel();
    sentences.ECh().clear();
    sentences.EPr().clear();
    r = readBytes(lessonBytes(sentences));
    EXPECT_EQ(r.model.crWPStp(), 0);
    EXPECT_EQ(r.model.crESnNo(), -1);
    // Without chapters nothing is derived: the times come from word 0.
    EXPECT_EQ(r.model.ESn()[1].ChNo(), 0);

    TDorBase clauses = smallModel();
    clauses.ECh().clear();
    clauses.EPr().clear();
    clauses.ESn().clear();
    r = readBytes(lessonBytes(clauses));
    // Without sentences either, clauses are the top level: type 5 with clause 0 selected.
    EXPECT_EQ(r.model.crWPStp(), 5);
    EXPECT_EQ(r.model.crEClNo(), 0);
    EXPECT_EQ(r.model.crWPSno(), 0);
}

TEST(Readers, ClustersTileTheLessonRecords) {
    TDorBase m = smallModel();
    m.LsnClst.clear();
    m.LsnClstInfoX.clear();
    std::vector<TLesson> a, b;
    // Cluster A holds 5 lesson records and B holds 7, numbered i % 8. B's last record, i = 11, is
    // therefore "lesson 3".
    for (int i = 0; i < 5; ++i)
        a.push_back(lessonOf(2, i));
    for (int i = 5; i < 12; ++i)
        b.push_back(lessonOf(2, i % 8));
    addCluster(m, "A", a);
    addCluster(m, "B", b);
    ReadLessonResult r = readBytes(lessonBytes(m));
    ASSERT_EQ(r.model.LsnClst.size(), 12u);
    // Clusters tile the records: B starts at 5 and its end, 12, is exclusive.
    EXPECT_EQ(r.model.LsnClstInfoX[1].ed1, 12);
    r.model.selLsnClstX(1);
    ASSERT_EQ(r.model.LsnCt, 7);
    EXPECT_EQ(r.model.Lsn[0].cmE, "lesson 5");
    EXPECT_EQ(r.model.Lsn[6].cmE, "lesson 3");
    // LsnClst keeps the stored values: nothing is derived there.
    EXPECT_EQ(r.model.LsnClst[6].Elm, 0);
}

} // namespace

namespace {
// Reading into one model twice shows that a zero count in the second file empties a table the
// first file filled, instead of leaving old rows behind.
TEST(Readers, ZeroCountEmptiesATableThePreviousFileFilled) {
    TDorBase src = smallModel();
    TDorBase empty;
    const auto full = lessonBytes(src, {.lessons = false});
    const auto none = lessonBytes(empty, {.lessons = false});
    TDorBase m;
    for (const auto* bytes : {&full, &none}) {
        LessonFile f = LessonFile::fromMemory(bytes->data(), bytes->size());
        tWAVEFORMATEX fmt{};
        SampleBuffer samples;
        TWaveOutPl::readWaveSection(f, fmt, samples);
        // Each pass follows the load order: wave section, then reset, then the structure block.
        // The reader must consume the file to its end.
        m.wpsInit();
        m.ReadDorData(f);
        EXPECT_TRUE(f.atEnd());
    }
    EXPECT_EQ(m.EWdCt(), 0);
    EXPECT_TRUE(m.EWd().empty());
    EXPECT_TRUE(m.ECh().empty());
    // After the empty file there is nothing to select, so the selected type is 0.
    EXPECT_EQ(m.crWPStp(), 0);
}
} // namespace
