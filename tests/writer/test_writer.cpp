// The lesson-file writer: the minimal file byte for byte, the lesson record's
// field offsets, and writer -> reader round trips over random lessons.
#include "LessonFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace svk;
using namespace svk::test;

namespace {

// Lays x down low byte first, four bytes whatever the host's byte order, so the expected file
// spells out the little-endian layout byte by byte: 21 becomes 21, 0, 0, 0.
void appendInt(std::vector<char>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<char>(x >> (8 * i)));
}
// Copies the double's bit pattern into a 64-bit integer and lays it down low byte first, eight
// bytes, the same way appendInt does.
void appendReal(std::vector<char>& v, double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    for (int i = 0; i < 8; ++i)
        v.push_back(static_cast<char>(b >> (8 * i)));
}
// Appends the characters only. The caller pushes any terminating zero itself, so a string's length
// prefix and its bytes can be checked apart.
void appendStr(std::vector<char>& v, const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
}

// Builds the smallest lesson the writer accepts, with one word and no lessons, and spells out
// every byte it must produce. A size check after each block makes a mismatch point at the block
// that went wrong.
TEST(Writer, MinimalFileByteForByte) {
    TDorBase m;
    m.DorTitle = "Tt";
    m.EWd().resize(1);
    m.EWd()[0].St = 0.25;
    m.EWd()[0].Ed = 0.5;
    const tWAVEFORMATEX fmt = pcm16Format(8000);
    const std::vector<char> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    LessonFileContent c;
    c.model = &m;
    c.format = fmt;
    c.samples = samples;
    c.withLessons = false;
    const std::vector<char> got = buildLessonFile(c);

    // S is the sample byte count and T the title's length ("Tt"); every later size check is
    // written in terms of them.
    const uint32_t S = 8, T = 2;
    std::vector<char> want;
    appendStr(want, "RIFF");
    // The RIFF size counts what follows it up to the end of the samples: "WAVE" 4, plus the "fmt "
    // header 8, plus 16 format bytes, plus the "data" header 8, gives 36, then S more.
    appendInt(want, S + 36);
    appendStr(want, "WAVE");
    appendStr(want, "fmt ");
    appendInt(want, 16);
    const char fmtBytes[16] = {1, 0, 2, 0, 0x40, 0x1f, 0, 0, 0, 0x7d, 0, 0, 4, 0, 16, 0};
    want.insert(want.end(), fmtBytes, fmtBytes + 16);
    appendStr(want, "data");
    appendInt(want, S);
    want.insert(want.end(), samples.begin(), samples.end());
    // 12 bytes of RIFF header, 24 of fmt chunk and 8 of data header make 44 before the samples.
    ASSERT_EQ(want.size(), 44 + S);
    // The version string's 20 characters plus the zero pushed after it give the 21 in its length
    // prefix.
    appendInt(want, 21);
    appendStr(want, "Dor Data Version 1.0");
    want.push_back(0);
    // 44 + S, then 4 for the prefix and 21 for the string, gives 69 + S.
    ASSERT_EQ(want.size(), 69 + S);
    // The title's prefix counts its zero as well: T + 1 = 3 for "Tt".
    appendInt(want, T + 1);
    appendStr(want, "Tt");
    want.push_back(0);
    ASSERT_EQ(want.size(), 74 + S + T);
    // Four reals and then seven ints follow the title for this model. 32 + 28 = 60 bytes take the
    // size from 74 + S + T to 134 + S + T.
    for (double d : {0.5, 0.001, 0.1, 0.5})
        appendReal(want, d);
    for (int i = 0; i < 6; ++i)
        appendInt(want, 0);
    appendInt(want, 1);
    ASSERT_EQ(want.size(), 134 + S + T);
    // The one word's St and Ed as set above, then five ints of 1 and five zero bytes: 16 + 20 + 5
    // = 41, so 134 + 41 = 175.
    appendReal(want, 0.25);
    appendReal(want, 0.5);
    for (int i = 0; i < 5; ++i)
        appendInt(want, 1);
    for (int i = 0; i < 5; ++i)
        want.push_back(0);
    ASSERT_EQ(want.size(), 175 + S + T);
    EXPECT_EQ(got, want);

    // And it reads back as the one-word lesson it is.
    ReadLessonResult r = readBytes(got);
    // The reader must rebuild the same one-word model, and 32000 is the average byte rate it must
    // find in the format chunk written for pcm16Format(8000).
    EXPECT_EQ(r.model.EWdCt(), 1);
    EXPECT_EQ(r.model.crWPStp(), 2);
    EXPECT_EQ(r.model.crEWdNo(), 0);
    EXPECT_EQ(r.format.nAvgBytesPerSec, 32000u);
}

// Each flag is set alone on a default lesson. The record must then be all zeros, apart from that
// flag's byte and the low bytes of six text length prefixes.
TEST(Writer, LessonRecordFieldOffsets) {
    // Each field set alone, with the offset its byte must land on.
    const struct {
        const char* name;
        void (*set)(TLesson&);
        // The byte within the 88-byte fixed part where the flag's single 1 must appear.
        size_t offset;
    } flags[] = {
        {"fg", [](TLesson& l) { l.fg = true; }, 12},
        {"Qov", [](TLesson& l) { l.Qov = true; }, 29},
        {"Qnm", [](TLesson& l) { l.Qnm = true; }, 30},
        {"Qcl", [](TLesson& l) { l.Qcl = true; }, 31},
        {"Qen", [](TLesson& l) { l.Qen = true; }, 32},
        {"Qjp", [](TLesson& l) { l.Qjp = true; }, 33},
        {"Qrp", [](TLesson& l) { l.Qrp = true; }, 34},
        {"Aov", [](TLesson& l) { l.Aov = true; }, 35},
        {"Anm", [](TLesson& l) { l.Anm = true; }, 36},
        {"Acl", [](TLesson& l) { l.Acl = true; }, 37},
        {"Aen", [](TLesson& l) { l.Aen = true; }, 38},
        {"Ajp", [](TLesson& l) { l.Ajp = true; }, 39},
        {"Arp", [](TLesson& l) { l.Arp = true; }, 40},
        {"elEx", [](TLesson& l) { l.elEx = true; }, 41},
        {"Qyn", [](TLesson& l) { l.Qyn = true; }, 42},
        {"lsEx", [](TLesson& l) { l.lsEx = true; }, 59},
    };
    for (const auto& f : flags) {
        TLesson l;
        f.set(l);
        ByteWriter w;
        writeLessonRecord(w, l);
        const auto& b = w.bytes();
        // The fixed part is 88 bytes. Six empty texts follow it, each written as just its
        // terminating zero, hence 88 + 6.
        ASSERT_EQ(b.size(), 88u + 6);
        for (size_t i = 0; i < 88; ++i) {
            // These six offsets hold int32 length prefixes of the texts. An empty text's length is
            // 1 (its zero), and that low byte sits first in its prefix.
            const bool isTextSize = i == 51 || i == 55 || i == 72 || i == 76 || i == 80 || i == 84;
            // Every other byte, including the rest of each prefix, must be 0, which also proves
            // each flag is written as one byte.
            const char want = i == f.offset ? 1 : isTextSize ? 1 : 0;
            ASSERT_EQ(b[i], want) << f.name << " byte " << i;
        }
    }
    TLesson l;
    // Each numeric field gets a distinct value, so a field written at a neighbour's offset is
    // caught.
    l.tp = 5, l.no = 7, l.tm = 3, l.ov = 62.5, l.ps = 1.5, l.YnYgo = -2, l.YnNbk = 4;
    l.lsNo = 9, l.lsPs = 0.75, l.cmJ = "ab";
    ByteWriter w;
    writeLessonRecord(w, l);
    const auto& b = w.bytes();
    // memcpy reads at unaligned offsets such as 13 and 43 without an aligned access.
    auto intAt = [&b](size_t o) {
        int32_t v;
        std::memcpy(&v, b.data() + o, 4);
        return v;
    };
    auto realAt = [&b](size_t o) {
        double v;
        std::memcpy(&v, b.data() + o, 8);
        return v;
    };
    // The layout checked here: ints at 0, 4 and 8, the fg byte at 12, reals at 13 and 21, flags
    // from 29 to 42, ints at 43 and 47, the lsEx byte at 59, lsNo at 60 and lsPs at 64.
    EXPECT_EQ(intAt(0), 5);
    EXPECT_EQ(intAt(4), 7);
    EXPECT_EQ(intAt(8), 3);
    EXPECT_EQ(realAt(13), 62.5);
    EXPECT_EQ(realAt(21), 1.5);
    EXPECT_EQ(intAt(43), -2);
    EXPECT_EQ(intAt(47), 4);
    EXPECT_EQ(intAt(60), 9);
    EXPECT_EQ(realAt(64), 0.75);
    EXPECT_EQ(intAt(76), 3); // N of cmJ
    // cmJ is the fourth text. The three empty texts before it take one byte each after the 88-byte
    // fixed part, so its bytes start at 88 + 3.
    EXPECT_EQ(std::string(b.data() + 88 + 3, 3), std::string("ab\0", 3));
}

// Compares the five text fields the element types share; it serves every element list below except
// ECh.
template <class E> void expectTexts(const E& a, const E& b) {
    EXPECT_EQ(a.Ant, b.Ant);
    EXPECT_EQ(a.Eng, b.Eng);
    EXPECT_EQ(a.Jpn, b.Jpn);
    EXPECT_EQ(a.EngOpt, b.EngOpt);
    EXPECT_EQ(a.JpnOpt, b.JpnOpt);
}

// Forty seeded random models go through lessonBytes and back through the reader. Even seeds add an
// announcement, so both file shapes get read.
TEST(Writer, RandomLessonsRoundTrip) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const TDorBase src = randomModel(seed);
        ReadLessonResult r =
            readBytes(lessonBytes(src, {.announcement = seed % 2 == 0, .recordingSeconds = 0.1}));
        const TDorBase& m = r.model;
        EXPECT_EQ(m.DorTitle, src.DorTitle);
        EXPECT_EQ(m.DorSigEx, src.DorSigEx);
        // These sizes are asserted rather than expected, so the index loops below never read past
        // the shorter list.
        ASSERT_EQ(m.ECh().size(), src.ECh().size());
        ASSERT_EQ(m.EPr().size(), src.EPr().size());
        ASSERT_EQ(m.ESn().size(), src.ESn().size());
        ASSERT_EQ(m.ECl().size(), src.ECl().size());
        ASSERT_EQ(m.EPh().size(), src.EPh().size());
        ASSERT_EQ(m.ECo().size(), src.ECo().size());
        ASSERT_EQ(m.EWd().size(), src.EWd().size());
        EXPECT_EQ(m.EWdCt(), static_cast<int32_t>(src.EWd().size()));
        for (size_t i = 0; i < m.ECh().size(); ++i) {
            EXPECT_EQ(m.ECh()[i].PrL(), src.ECh()[i].PrL());
            EXPECT_EQ(m.ECh()[i].PrH(), src.ECh()[i].PrH());
            EXPECT_EQ(m.ECh()[i].Ant, src.ECh()[i].Ant);
        }
        for (size_t i = 0; i < m.ESn().size(); ++i) {
            EXPECT_EQ(m.ESn()[i].ClL(), src.ESn()[i].ClL());
            EXPECT_EQ(m.ESn()[i].ClH(), src.ESn()[i].ClH());
            EXPECT_EQ(m.ESn()[i].AngMx, src.ESn()[i].AngMx);
            EXPECT_EQ(m.ESn()[i].ClOvEd, src.ESn()[i].ClOvEd);
            EXPECT_EQ(m.ESn()[i].PhOvEd, src.ESn()[i].PhOvEd);
            expectTexts(m.ESn()[i], src.ESn()[i]);
        }
        for (size_t i = 0; i < m.ECl().size(); ++i) {
            EXPECT_EQ(m.ECl()[i].PhL(), src.ECl()[i].PhL());
            expectTexts(m.ECl()[i], src.ECl()[i]);
        }
        for (size_t i = 0; i < m.EPh().size(); ++i) {
            EXPECT_EQ(m.EPh()[i].CoH(), src.EPh()[i].CoH());
            expectTexts(m.EPh()[i], src.EPh()[i]);
        }
        for (size_t i = 0; i < m.ECo().size(); ++i) {
            EXPECT_EQ(m.ECo()[i].WdL(), src.ECo()[i].WdL());
            EXPECT_EQ(m.ECo()[i].WdH(), src.ECo()[i].WdH());
            expectTexts(m.ECo()[i], src.ECo()[i]);
        }
        for (size_t i = 0; i < m.EWd().size(); ++i) {
            EXPECT_EQ(m.EWd()[i].St, src.EWd()[i].St);
            EXPECT_EQ(m.EWd()[i].Ed, src.EWd()[i].Ed);
            expectTexts(m.EWd()[i], src.EWd()[i]);
            // Every word is reached by the walk and sits inside its ancestors.
            const Element& w = m.EWd()[i];
            // CoNo is asserted non-negative before it is used to index ECo.
            ASSERT_GE(w.CoNo(), 0);
            // The word's index must lie within its ECo entry's WdL..WdH, and its St..Ed must lie
            // within those of its ESn entry.
            EXPECT_LE(m.ECo()[w.CoNo()].WdL(), static_cast<int32_t>(i));
            EXPECT_GE(m.ECo()[w.CoNo()].WdH(), static_cast<int32_t>(i));
            EXPECT_LE(m.ESn()[w.SnNo()].St, w.St);
            EXPECT_GE(m.ESn()[w.SnNo()].Ed, w.Ed);
        }
        ASSERT_EQ(m.LsnClstInfoX.size(), src.LsnClstInfoX.size());
        for (size_t i = 0; i < m.LsnClstInfoX.size(); ++i) {
            EXPECT_EQ(m.LsnClstInfoX[i].st, src.LsnClstInfoX[i].st);
            EXPECT_EQ(m.LsnClstInfoX[i].ed1, src.LsnClstInfoX[i].ed1);
            EXPECT_EQ(m.LsnClstInfoX[i].Title, src.LsnClstInfoX[i].Title);
        }
        ASSERT_EQ(m.LsnClst.size(), src.LsnClst.size());
        for (size_t i = 0; i < m.LsnClst.size(); ++i) {
            const TLesson &a = m.LsnClst[i], &b = src.LsnClst[i];
            EXPECT_EQ(std::tie(a.tp, a.no, a.tm, a.fg, a.ov, a.ps, a.Qyn, a.YnYgo, a.YnNbk, a.lsEx,
                               a.lsNo, a.lsPs, a.elEx),
                      std::tie(b.tp, b.no, b.tm, b.fg, b.ov, b.ps, b.Qyn, b.YnYgo, b.YnNbk, b.lsEx,
                               b.lsNo, b.lsPs, b.elEx));
            EXPECT_EQ(std::tie(a.Qov, a.Qnm, a.Qen, a.Qjp, a.Qcl, a.Qrp, a.Aov, a.Anm, a.Aen, a.Ajp,
                               a.Acl, a.Arp),
                      std::tie(b.Qov, b.Qnm, b.Qen, b.Qjp, b.Qcl, b.Qrp, b.Aov, b.Anm, b.Aen, b.Ajp,
                               b.Acl, b.Arp));
            EXPECT_EQ(std::tie(a.YnYstr, a.YnNstr, a.cmE, a.cmJ, a.lsCmE, a.lsCmJ),
                      std::tie(b.YnYstr, b.YnNstr, b.cmE, b.cmJ, b.lsCmE, b.lsCmJ));
        }
        // The reader leaves LsnClstNw at -1 when there is no cluster info, else sets it to 0.
        EXPECT_EQ(m.LsnClstNw, src.LsnClstInfoX.empty() ? -1 : 0);
        EXPECT_EQ(r.hasAnnouncement, seed % 2 == 0);
    }
}

// Writes a real file large enough to take several flushes and checks that it equals
// buildLessonFile's bytes.
TEST(Writer, FileOnDiskMatchesTheBytesInMemory) {
    const TDorBase src = randomModel(11);
    const tWAVEFORMATEX fmt = smallFormat();
    const auto rec = rampSamples(fmt, 40.0); // more than the writer's flush size
    LessonFileContent c;
    c.model = &src;
    c.format = fmt;
    c.samples = rec;
    // The process id in the name keeps test runs going at the same time from sharing one file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("svk-writer-" + std::to_string(::getpid()) + ".svk"))
                                 .string();
    writeLessonFile(path, c);
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> disk((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    // The file is removed before the comparison, so a failed expectation leaves nothing behind.
    std::filesystem::remove(path);
    EXPECT_EQ(disk, buildLessonFile(c));
    // No path + ".tmp" may remain once writeLessonFile has returned.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// A format tag other than 1, with cbSize 9, must give an 18-byte fmt chunk: the 16 standard bytes
// plus 2 for cbSize.
TEST(Writer, NonPcmFormatGetsAnEighteenByteFmtChunk) {
    tWAVEFORMATEX f = pcm16Format(8000);
    f.wFormatTag = 3;
    f.cbSize = 9;
    ByteWriter w;
    writeWaveSection(w, f, {});
    const auto& b = w.bytes();
    uint32_t s;
    std::memcpy(&s, b.data() + 16, 4);
    EXPECT_EQ(s, 18u);
    // 12 bytes of RIFF header and 8 of fmt header put the 16 standard bytes at 20 to 35. That
    // places cbSize's low byte at 36 and "data" at 38.
    EXPECT_EQ(b[36], 9);
    EXPECT_EQ(std::string(b.data() + 38, 4), "data");
}

} // namespace
