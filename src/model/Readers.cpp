// The model's block readers: the structure block, the lesson block and the
// announcement spans. Every count, size and stored range is checked before it
// is used, so a damaged file gives a "Data Format Errror" and nothing else.
#include "model/ElementFormat.h"
#include "model/LessonFile.h"
#include "model/LessonModel.h"

#include <cstring>

using svk::LessonFile;

namespace {

constexpr const char* kVersion = "Dor Data Version 1.0";

// Fixed parts of the records, in bytes (the elements' in model/ElementFormat.h).
constexpr size_t kClusterBytes = 12;
constexpr size_t kLessonBytes = 88;
constexpr size_t kSpanBytes = 16;

// Decodes four bytes as a little-endian 32-bit integer, so it does not depend on the host's byte
// order. For example, bytes 01 00 00 00 give 1, and FF FF FF FF give -1 through the signed cast.
int32_t getInt(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

// Builds the 64 bits little-endian by shifting in p[7] first and p[0] last, then copies them into
// a double with memcpy. Because it reads byte by byte, it works at unaligned offsets such as 13
// and 21 in a lesson record.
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
    // The size is compared with the bytes left before the resize, so a damaged size cannot cause a
    // large allocation. The cast to uint64_t is only reached after the negative check.
    if (static_cast<uint64_t>(n) > f.remaining())
        f.fail(field, "text size " + std::to_string(n) + " is larger than the " +
                          std::to_string(f.remaining()) + " bytes left");
    s.resize(static_cast<size_t>(n));
    f.read(s.data(), s.size(), field);
    // The text ends at its first NUL. For example, a stored size of 8 holding "abc" and five zero
    // bytes yields "abc".
    const size_t zero = s.find('\0');
    if (zero != std::string::npos) s.resize(zero);
}

// Reads the count of one table and sizes it: the count is checked against
// the bytes left before anything is allocated.
template <class Table>
int32_t readTable(LessonFile& f, Table& table, const char* countName, size_t recordBytes) {
    // Clears the record context so that a bad count is reported against the block, not the last
    // record read.
    f.setRecord(nullptr, -1);
    const int32_t n = f.readCount(countName, recordBytes);
    table.assign(static_cast<size_t>(n), typename Table::value_type{});
    return n;
}

// A stored child range must lie within the child table unless it is empty.
void checkRange(LessonFile& f, const char* parent, size_t index, const char* loName,
                const char* hiName, int32_t lo, int32_t hi, size_t childCount,
                const char* childName) {
    // A range with hi below lo counts as empty, whatever its values. For example, 5..4 passes
    // unchecked.
    if (hi < lo) return;
    // Given lo <= hi, checking lo >= 0 and hi < childCount puts the whole range inside the table.
    // With 10 child records, 3..10 fails and 3..9 passes.
    if (lo < 0 || static_cast<uint64_t>(hi) >= childCount) {
        f.setRecord(parent, static_cast<int64_t>(index));
        f.fail(std::string(loName) + ".." + hiName,
               "range " + std::to_string(lo) + ".." + std::to_string(hi) + " lies outside the " +
                   std::to_string(childCount) + " " + childName + " records");
    }
}

// Marks the children that the reached parents' ranges cover; a child covered
// by two parents is refused, so that the tree walk visits every element once.
std::vector<char> reachChildren(LessonFile& f, const ElementRows& parents,
                                const std::vector<char>& parentReached, int32_t childType,
                                size_t childCount, const char* parentName, const char* childName) {
    std::vector<char> reached(childCount, 0);
    std::vector<int32_t> owner(childCount, -1);
    for (size_t p = 0; p < parents.size(); ++p) {
        // Children are marked only through reached parents, so anything under an unreached parent
        // stays unreached in the next pass.
        if (!parentReached[p]) continue;
        // Indexing reached[c] relies on checkRange having already accepted this range. An empty
        // range runs no iterations.
        for (int32_t c = parents[p].lo[childType]; c <= parents[p].hi[childType]; ++c) {
            // Example: parent 0 covers 0..3 and parent 1 covers 3..5. Child 3 is marked by parent
            // 0 and then fails when parent 1 reaches it, naming parents 0 and 1.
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

// Reads the records of one level of the structure block.
void readLevel(LessonFile& f, const svk::format::LevelRecord& r, ElementRows& rows) {
    unsigned char fixed[64];
    for (size_t i = 0; i < rows.size(); ++i) {
        f.setRecord(r.name, static_cast<int64_t>(i));
        f.read(fixed, r.fixedBytes(), "fixed part");
        Element& e = rows[i];
        const unsigned char* p = fixed;
        // Levels with a loName store a child range in slot type - 1, taking 8 bytes. Other levels
        // store the St and Ed times as two doubles, taking 16 bytes.
        if (r.loName) {
            e.lo[r.type - 1] = getInt(p);
            e.hi[r.type - 1] = getInt(p + 4);
            p += 8;
        } else {
            e.St = getReal(p);
            e.Ed = getReal(p + 8);
            p += 16;
        }
        // Levels with angles add three doubles after that, so 24 more bytes.
        if (r.angles) {
            e.AngMx = getReal(p);
            e.ClOvEd = getReal(p + 8);
            e.PhOvEd = getReal(p + 16);
            p += 24;
        }
        // The fixed part ends with one 4-byte size per text. Each text's bytes follow the fixed
        // part in the order of textsOf.
        const auto texts = svk::format::textsOf(e);
        for (int t = 0; t < r.texts; ++t)
            readTextOfSize(f, getInt(p + 4 * t), *texts[t], svk::format::kTextNames[t]);
    }
}

} // namespace

// A sized text is a 32-bit length followed by that many bytes.
void TDorBase::readSizedText(LessonFile& f, std::string& s, const char* field) {
    const int32_t n = f.readInt(field);
    readTextOfSize(f, n, s, field);
}

// The order matters. Header values come first, then each level's table in kLevelRecords order.
// Every stored range is checked before reachChildren indexes by it, and calExtraTree and SelectWPS
// run only after both checks pass.
void TDorBase::ReadDorData(LessonFile& f) {
    f.setPlace("block B (structure)");
    readSizedText(f, DorDataVer, "version text");
    // The comparison is exact, but NUL padding inside the stored size passes because
    // readTextOfSize cuts the text at the first NUL.
    if (DorDataVer != kVersion)
        throw svk::FormatError("Data Format Errror: block B (structure), version text: expected "
                               "\"Dor Data Version 1.0\"");
    readSizedText(f, DorTitle, "title");
    DorSigEx = f.readReal("DorSigEx");
    DorTrpz = f.readReal("DorTrpz");
    DorIntv = f.readReal("DorIntv");
    DorAncEx = f.readReal("DorAncEx");

    using svk::format::kLevelRecords;
    // firstType ends up as the type of the first level, in table order, that has records. It stays
    // 0 when every level is empty.
    int32_t firstType = 0;
    for (const auto& r : kLevelRecords) {
        ElementRows& rows = elements(r.type);
        const int32_t n = readTable(f, rows, r.countName, r.fixedBytes());
        if (firstType == 0 && n > 0) firstType = r.type;
        readLevel(f, r, rows);
    }

    // Stored ranges: inside their tables, and no element in two parents.
    for (const auto& r : kLevelRecords) {
        if (!r.loName) continue;
        const int32_t c = r.type - 1;
        const ElementRows& rows = elements(r.type);
        for (size_t i = 0; i < rows.size(); ++i)
            checkRange(f, r.name, i, r.loName, r.hiName, rows[i].lo[c], rows[i].hi[c],
                       elements(c).size(), svk::format::levelRecord(c).name);
    }
    // Every record of the ECh table starts as reached, since the walk begins from them.
    std::vector<char> reached(ECh().size(), 1);
    for (const auto& r : kLevelRecords) {
        if (!r.loName) continue;
        const int32_t c = r.type - 1;
        // Each pass's result becomes the next pass's parent marks. The order of kLevelRecords
        // therefore decides which level's reach feeds which.
        reached = reachChildren(f, elements(r.type), reached, c, elements(c).size(), r.name,
                                svk::format::levelRecord(c).name);
    }
    f.setRecord(nullptr, -1);

    calExtraTree();

    // When the first non-empty level is sentences, selection starts at the paragraph type instead.
    if (firstType == kTypeSentence) firstType = kTypeParagraph;
    SelectWPS(firstType, 0);
}

// The clusters are read first. The lesson count is then taken from the last cluster's ed1, and the
// lesson records follow.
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
    // Example: if the last cluster has ed1 = 7, m is 7 and seven lesson records are read. With no
    // clusters, m is 0.
    const int32_t m = LsnClstCt > 0 ? LsnClstInfoX.back().ed1 : 0;
    if (m < 0) {
        f.setRecord("cluster", LsnClstCt - 1);
        f.fail("ed1", "negative lesson count " + std::to_string(m));
    }
    for (int32_t i = 0; i < LsnClstCt; ++i) {
        const TLessonClstInfo& c = LsnClstInfoX[i];
        // Each cluster must satisfy 0 <= st <= ed1 <= m.
        if (c.st < 0 || c.st > c.ed1 || c.ed1 > m) {
            f.setRecord("cluster", i);
            f.fail("st..ed1", "lessons " + std::to_string(c.st) + ".." + std::to_string(c.ed1) +
                                  " do not lie within the " + std::to_string(m) +
                                  " lesson records");
        }
    }
    f.setRecord(nullptr, -1);
    // Dividing the bytes left, rather than multiplying m, avoids overflow. For example, m = 10
    // needs at least 880 bytes.
    if (static_cast<uint64_t>(m) > f.remaining() / kLessonBytes)
        f.fail("lesson records", std::to_string(m) + " lessons need at least " +
                                     std::to_string(static_cast<uint64_t>(m) * kLessonBytes) +
                                     " bytes, but only " + std::to_string(f.remaining()) +
                                     " are left");
    // The lesson table is sized only after the byte check above has passed.
    LsnClst.assign(static_cast<size_t>(m), TLesson{});
    for (int32_t i = 0; i < m; ++i) {
        f.setRecord("lesson", i);
        f.read(fixed, kLessonBytes, "fixed part");
        TLesson& l = LsnClst[i];
        l.tp = getInt(fixed);
        l.no = getInt(fixed + 4);
        l.tm = getInt(fixed + 8);
        // Any nonzero byte reads as true.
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
        // Bytes 51 to 58 hold the sizes of YnYstr and YnNstr, which are read after the fixed part.
        l.lsEx = fixed[59] != 0;
        l.lsNo = getInt(fixed + 60);
        l.lsPs = getReal(fixed + 64);
        // Lsn, Grp and Elm are not stored in the file; they start at 0.
        l.Lsn = 0;
        l.Grp = 0;
        l.Elm = 0;
        // The six texts follow the fixed part in this order, each with its size taken from the
        // fixed part.
        readTextOfSize(f, getInt(fixed + 51), l.YnYstr, "YnYstr");
        readTextOfSize(f, getInt(fixed + 55), l.YnNstr, "YnNstr");
        readTextOfSize(f, getInt(fixed + 72), l.cmE, "cmE");
        readTextOfSize(f, getInt(fixed + 76), l.cmJ, "cmJ");
        readTextOfSize(f, getInt(fixed + 80), l.lsCmE, "lsCmE");
        readTextOfSize(f, getInt(fixed + 84), l.lsCmJ, "lsCmJ");
    }
    f.setRecord(nullptr, -1);
    // The first cluster is selected only once every lesson is in place.
    selLsnClstX(0);
}

void TDorBase::ReadAnnounce(LessonFile& f) {
    f.setPlace("block D (announcements)");
    // Each announcement span is exactly two doubles, St then Ed, with no texts.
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
