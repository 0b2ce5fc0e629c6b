// The model's block readers: the structure block, the lesson block and the
// announcement spans. Every count, size and stored range is checked before it
// is used, so a damaged file gives a "Data Format Errror" and nothing else.
#include "model/LessonModel.h"
#include "model/LessonFile.h"

#include <cstring>

using svk::LessonFile;

namespace {

constexpr const char* kVersion = "Dor Data Version 1.0";

// Fixed parts of the records, in bytes.
constexpr size_t kChapterBytes = 12;
constexpr size_t kParagraphBytes = 12;
constexpr size_t kSentenceBytes = 52;
constexpr size_t kSharedBytes = 28; // clause, phrase, collocation
constexpr size_t kWordBytes = 36;
constexpr size_t kClusterBytes = 12;
constexpr size_t kLessonBytes = 88;
constexpr size_t kSpanBytes = 16;

int32_t getInt(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

double getReal(const unsigned char* p) {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Reads a text whose size N was read with the record's fixed part.
void readTextOfSize(LessonFile& f, int32_t n, std::string& s, const char* field) {
    if (n < 0) f.fail(field, "negative text size " + std::to_string(n));
    if (static_cast<uint64_t>(n) > f.remaining())
        f.fail(field, "text size " + std::to_string(n) + " is larger than the " +
                          std::to_string(f.remaining()) + " bytes left");
    s.resize(static_cast<size_t>(n));
    f.read(s.data(), s.size(), field);
    const size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
}

const char* const kTextNames[5] = {"Ant", "Eng", "Jpn", "EngOpt", "JpnOpt"};

template <class Elem> void readFiveTexts(LessonFile& f, const unsigned char* sizes, Elem& e) {
    std::string* texts[5] = {&e.Ant, &e.Eng, &e.Jpn, &e.EngOpt, &e.JpnOpt};
    for (int t = 0; t < 5; ++t)
        readTextOfSize(f, getInt(sizes + 4 * t), *texts[t], kTextNames[t]);
}

// Reads the count of one table and sizes it: the count is checked against
// the bytes left before anything is allocated.
template <class Table>
int32_t readTable(LessonFile& f, Table& table, const char* countName, size_t recordBytes) {
    f.setRecord(nullptr, -1);
    const int32_t n = f.readCount(countName, recordBytes);
    table.assign(static_cast<size_t>(n), typename Table::value_type{});
    return n;
}

// A stored child range must lie within the child table unless it is empty.
void checkRange(LessonFile& f, const char* parent, size_t index, const char* loName,
                const char* hiName, int32_t lo, int32_t hi, size_t childCount,
                const char* childName) {
    if (hi < lo) return;
    if (lo < 0 || static_cast<uint64_t>(hi) >= childCount) {
        f.setRecord(parent, static_cast<int64_t>(index));
        f.fail(std::string(loName) + ".." + hiName,
               "range " + std::to_string(lo) + ".." + std::to_string(hi) + " lies outside the " +
                   std::to_string(childCount) + " " + childName + " records");
    }
}

// Marks the children that the reached parents' ranges cover; a child covered
// by two parents is refused, so that the tree walk visits every element once.
template <class Parents, class GetRange>
std::vector<char> reachChildren(LessonFile& f, const Parents& parents,
                                const std::vector<char>& parentReached, size_t childCount,
                                const char* parentName, const char* childName, GetRange range) {
    std::vector<char> reached(childCount, 0);
    std::vector<int32_t> owner(childCount, -1);
    for (size_t p = 0; p < parents.size(); ++p) {
        if (!parentReached[p]) continue;
        auto [lo, hi] = range(parents[p]);
        for (int32_t c = lo; c <= hi; ++c) {
            if (reached[c]) {
                f.setRecord(childName, c);
                f.fail("", std::string("lies in the ranges of both ") + parentName + " " +
                               std::to_string(owner[c]) + " and " + parentName + " " +
                               std::to_string(p));
            }
            reached[c] = 1;
            owner[c] = static_cast<int32_t>(p);
        }
    }
    return reached;
}

} // namespace

void TDorBase::readSizedText(LessonFile& f, std::string& s, const char* field) {
    const int32_t n = f.readInt(field);
    readTextOfSize(f, n, s, field);
}

void TDorBase::ReadDorData(LessonFile& f) {
    f.setPlace("block B (structure)");
    readSizedText(f, DorDataVer, "version text");
    if (DorDataVer != kVersion)
        throw svk::FormatError("Data Format Errror: block B (structure), version text: expected "
                               "\"Dor Data Version 1.0\"");
    readSizedText(f, DorTitle, "title");
    DorSigEx = f.readReal("DorSigEx");
    DorTrpz = f.readReal("DorTrpz");
    DorIntv = f.readReal("DorIntv");
    DorAncEx = f.readReal("DorAncEx");

    unsigned char fixed[kSentenceBytes];
    int32_t firstType = 0;
    auto note = [&firstType](int32_t n, int32_t type) {
        if (firstType == 0 && n > 0) firstType = type;
    };

    EChCt = readTable(f, ECh, "EChCt", kChapterBytes);
    note(EChCt, kTypeChapter);
    for (int32_t i = 0; i < EChCt; ++i) {
        f.setRecord("chapter", i);
        f.read(fixed, kChapterBytes, "fixed part");
        ECh[i].PrL = getInt(fixed);
        ECh[i].PrH = getInt(fixed + 4);
        readTextOfSize(f, getInt(fixed + 8), ECh[i].Ant, "Ant");
    }

    EPrCt = readTable(f, EPr, "EPrCt", kParagraphBytes);
    note(EPrCt, kTypeParagraph);
    for (int32_t i = 0; i < EPrCt; ++i) {
        f.setRecord("paragraph", i);
        f.read(fixed, kParagraphBytes, "fixed part");
        EPr[i].SnL = getInt(fixed);
        EPr[i].SnH = getInt(fixed + 4);
        readTextOfSize(f, getInt(fixed + 8), EPr[i].Ant, "Ant");
    }

    ESnCt = readTable(f, ESn, "ESnCt", kSentenceBytes);
    note(ESnCt, kTypeSentence);
    for (int32_t i = 0; i < ESnCt; ++i) {
        f.setRecord("sentence", i);
        f.read(fixed, kSentenceBytes, "fixed part");
        TESentence& s = ESn[i];
        s.ClL = getInt(fixed);
        s.ClH = getInt(fixed + 4);
        s.AngMx = getReal(fixed + 8);
        s.ClOvEd = getReal(fixed + 16);
        s.PhOvEd = getReal(fixed + 24);
        s.ClOvSt = 0.0;
        s.PhOvSt = 0.0;
        readFiveTexts(f, fixed + 32, s);
    }

    EClCt = readTable(f, ECl, "EClCt", kSharedBytes);
    note(EClCt, kTypeClause);
    for (int32_t i = 0; i < EClCt; ++i) {
        f.setRecord("clause", i);
        f.read(fixed, kSharedBytes, "fixed part");
        ECl[i].PhL = getInt(fixed);
        ECl[i].PhH = getInt(fixed + 4);
        readFiveTexts(f, fixed + 8, ECl[i]);
    }

    EPhCt = readTable(f, EPh, "EPhCt", kSharedBytes);
    note(EPhCt, kTypePhrase);
    for (int32_t i = 0; i < EPhCt; ++i) {
        f.setRecord("phrase", i);
        f.read(fixed, kSharedBytes, "fixed part");
        EPh[i].CoL = getInt(fixed);
        EPh[i].CoH = getInt(fixed + 4);
        readFiveTexts(f, fixed + 8, EPh[i]);
    }

    ECoCt = readTable(f, ECo, "ECoCt", kSharedBytes);
    note(ECoCt, kTypeCollocation);
    for (int32_t i = 0; i < ECoCt; ++i) {
        f.setRecord("collocation", i);
        f.read(fixed, kSharedBytes, "fixed part");
        ECo[i].WdL = getInt(fixed);
        ECo[i].WdH = getInt(fixed + 4);
        readFiveTexts(f, fixed + 8, ECo[i]);
    }

    EWdCt = readTable(f, EWd, "EWdCt", kWordBytes);
    note(EWdCt, kTypeWord);
    for (int32_t i = 0; i < EWdCt; ++i) {
        f.setRecord("word", i);
        f.read(fixed, kWordBytes, "fixed part");
        EWd[i].St = getReal(fixed);
        EWd[i].Ed = getReal(fixed + 8);
        readFiveTexts(f, fixed + 16, EWd[i]);
    }

    // Stored ranges: inside their tables, and no element in two parents.
    for (size_t i = 0; i < ECh.size(); ++i)
        checkRange(f, "chapter", i, "PrL", "PrH", ECh[i].PrL, ECh[i].PrH, EPr.size(), "paragraph");
    for (size_t i = 0; i < EPr.size(); ++i)
        checkRange(f, "paragraph", i, "SnL", "SnH", EPr[i].SnL, EPr[i].SnH, ESn.size(), "sentence");
    for (size_t i = 0; i < ESn.size(); ++i)
        checkRange(f, "sentence", i, "ClL", "ClH", ESn[i].ClL, ESn[i].ClH, ECl.size(), "clause");
    for (size_t i = 0; i < ECl.size(); ++i)
        checkRange(f, "clause", i, "PhL", "PhH", ECl[i].PhL, ECl[i].PhH, EPh.size(), "phrase");
    for (size_t i = 0; i < EPh.size(); ++i)
        checkRange(f, "phrase", i, "CoL", "CoH", EPh[i].CoL, EPh[i].CoH, ECo.size(), "collocation");
    for (size_t i = 0; i < ECo.size(); ++i)
        checkRange(f, "collocation", i, "WdL", "WdH", ECo[i].WdL, ECo[i].WdH, EWd.size(), "word");

    {
        std::vector<char> all(ECh.size(), 1);
        auto pr =
            reachChildren(f, ECh, all, EPr.size(), "chapter", "paragraph", [](const TEChapter& e) {
                return std::pair{e.PrL, e.PrH};
            });
        auto sn = reachChildren(f, EPr, pr, ESn.size(), "paragraph", "sentence",
                                [](const TEParagraph& e) {
                                    return std::pair{e.SnL, e.SnH};
                                });
        auto cl =
            reachChildren(f, ESn, sn, ECl.size(), "sentence", "clause", [](const TESentence& e) {
                return std::pair{e.ClL, e.ClH};
            });
        auto ph = reachChildren(f, ECl, cl, EPh.size(), "clause", "phrase", [](const TEClause& e) {
            return std::pair{e.PhL, e.PhH};
        });
        auto co =
            reachChildren(f, EPh, ph, ECo.size(), "phrase", "collocation", [](const TEPhrase& e) {
                return std::pair{e.CoL, e.CoH};
            });
        reachChildren(f, ECo, co, EWd.size(), "collocation", "word", [](const TECollocation& e) {
            return std::pair{e.WdL, e.WdH};
        });
    }
    f.setRecord(nullptr, -1);

    calExtraTree();

    if (firstType == kTypeSentence) firstType = kTypeParagraph;
    SelectWPS(firstType, 0);
}

void TDorBase::ReadLesson(LessonFile& f) {
    f.setPlace("block C (lessons)");
    LsnClstCt = readTable(f, LsnClstInfoX, "LsnClstCt", kClusterBytes);
    unsigned char fixed[kLessonBytes];
    for (int32_t i = 0; i < LsnClstCt; ++i) {
        f.setRecord("cluster", i);
        f.read(fixed, kClusterBytes, "fixed part");
        LsnClstInfoX[i].st = getInt(fixed);
        LsnClstInfoX[i].ed1 = getInt(fixed + 4);
        readTextOfSize(f, getInt(fixed + 8), LsnClstInfoX[i].Title, "Title");
    }
    const int32_t m = LsnClstCt > 0 ? LsnClstInfoX.back().ed1 : 0;
    if (m < 0) {
        f.setRecord("cluster", LsnClstCt - 1);
        f.fail("ed1", "negative lesson count " + std::to_string(m));
    }
    for (int32_t i = 0; i < LsnClstCt; ++i) {
        const TLessonClstInfo& c = LsnClstInfoX[i];
        if (c.st < 0 || c.st > c.ed1 || c.ed1 > m) {
            f.setRecord("cluster", i);
            f.fail("st..ed1", "lessons " + std::to_string(c.st) + ".." + std::to_string(c.ed1) +
                                  " do not lie within the " + std::to_string(m) +
                                  " lesson records");
        }
    }
    f.setRecord(nullptr, -1);
    if (static_cast<uint64_t>(m) > f.remaining() / kLessonBytes)
        f.fail("lesson records", std::to_string(m) + " lessons need at least " +
                                     std::to_string(static_cast<uint64_t>(m) * kLessonBytes) +
                                     " bytes, but only " + std::to_string(f.remaining()) +
                                     " are left");
    LsnClst.assign(static_cast<size_t>(m), TLesson{});
    for (int32_t i = 0; i < m; ++i) {
        f.setRecord("lesson", i);
        f.read(fixed, kLessonBytes, "fixed part");
        TLesson& l = LsnClst[i];
        l.tp = getInt(fixed);
        l.no = getInt(fixed + 4);
        l.tm = getInt(fixed + 8);
        l.fg = fixed[12] != 0;
        l.ov = getReal(fixed + 13);
        l.ps = getReal(fixed + 21);
        // The clear flag stands third in the file.
        l.Qov = fixed[29] != 0;
        l.Qnm = fixed[30] != 0;
        l.Qcl = fixed[31] != 0;
        l.Qen = fixed[32] != 0;
        l.Qjp = fixed[33] != 0;
        l.Qrp = fixed[34] != 0;
        l.Aov = fixed[35] != 0;
        l.Anm = fixed[36] != 0;
        l.Acl = fixed[37] != 0;
        l.Aen = fixed[38] != 0;
        l.Ajp = fixed[39] != 0;
        l.Arp = fixed[40] != 0;
        l.elEx = fixed[41] != 0;
        l.Qyn = fixed[42] != 0;
        l.YnYgo = getInt(fixed + 43);
        l.YnNbk = getInt(fixed + 47);
        l.lsEx = fixed[59] != 0;
        l.lsNo = getInt(fixed + 60);
        l.lsPs = getReal(fixed + 64);
        l.Lsn = 0;
        l.Grp = 0;
        l.Elm = 0;
        readTextOfSize(f, getInt(fixed + 51), l.YnYstr, "YnYstr");
        readTextOfSize(f, getInt(fixed + 55), l.YnNstr, "YnNstr");
        readTextOfSize(f, getInt(fixed + 72), l.cmE, "cmE");
        readTextOfSize(f, getInt(fixed + 76), l.cmJ, "cmJ");
        readTextOfSize(f, getInt(fixed + 80), l.lsCmE, "lsCmE");
        readTextOfSize(f, getInt(fixed + 84), l.lsCmJ, "lsCmJ");
    }
    f.setRecord(nullptr, -1);
    selLsnClstX(0);
}

void TDorBase::ReadAnnounce(LessonFile& f) {
    f.setPlace("block D (announcements)");
    AncCt = readTable(f, Anc, "AncCt", kSpanBytes);
    unsigned char fixed[kSpanBytes];
    for (int32_t i = 0; i < AncCt; ++i) {
        f.setRecord("announcement span", i);
        f.read(fixed, kSpanBytes, "St, Ed");
        Anc[i].St = getReal(fixed);
        Anc[i].Ed = getReal(fixed + 8);
    }
    f.setRecord(nullptr, -1);
}
