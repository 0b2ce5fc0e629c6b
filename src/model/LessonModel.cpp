// TDorBase: construction, reset, the source pointers and the text-to-number
// helpers.
#include "model/LessonModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

// Runs the same reset as before a file load, so a newly built model starts with the load defaults.
TDorBase::TDorBase() {
    wpsInit();
}

// A type code that names no level gets the slot of kTypeNone, which nothing fills.
ElementRows& TDorBase::elements(int32_t type) {
    return Elements[static_cast<size_t>(isLevel(type) ? type : kTypeNone)];
}

const ElementRows& TDorBase::elements(int32_t type) const {
    return Elements[static_cast<size_t>(isLevel(type) ? type : kTypeNone)];
}

void TDorBase::wpsInit() {
    for (auto& rows : Elements)
        rows.clear();
    LsnCt = AncCt = 0;

    selWPStp = 0;
    // -1 marks "no element selected" at every level; with selWPStp 0 no level is current, so
    // crWPSno returns -1.
    EWdNw = ECoNw = EPhNw = EClNw = ESnNw = EPrNw = EChNw = -1;
    LsnNw = 0;

    DorDataVer = "Dor Data Version 1.0";
    DorTitle = "Voice Overlaping";

    DorSigEx = 0.5;
    DorTrpz = 0.001;
    DorIntv = 0.1;
    DorAncEx = 0.5;

    LsnGrpCt = 0;
    LsnGrpNw = 0;

    LsnCur.tp = 0;
    LsnCur.no = 0;
    LsnCur.tm = 1;
    LsnCur.ov = 75.0;
    LsnCur.ps = 0.0;
    LsnCur.Qov = true;
    LsnCur.Qnm = false;
    LsnCur.Qcl = false;
    LsnCur.Qen = true;
    LsnCur.Qjp = false;
    LsnCur.Qrp = true;
    LsnCur.Acl = false;
    LsnCur.Aov = false;
    LsnCur.Anm = true;
    LsnCur.Aen = false;
    LsnCur.Ajp = true;
    LsnCur.Arp = false;
    // -1 places the lesson before the first section.
    LsnCur.Grp = -1;
    LsnCur.cmE.clear();
    LsnCur.cmJ.clear();

    LsnClstCt = 0;
    // No cluster is current until one is selected.
    LsnClstNw = -1;
}

void TDorBase::setSource(const tWAVEFORMATEX& DataFormat, const char* pCharSource, size_t bytes) {
    getDataFormat.wFormatTag = DataFormat.wFormatTag;
    getDataFormat.nChannels = DataFormat.nChannels;
    getDataFormat.nSamplesPerSec = DataFormat.nSamplesPerSec;
    getDataFormat.nAvgBytesPerSec = DataFormat.nAvgBytesPerSec;
    getDataFormat.nBlockAlign = DataFormat.nBlockAlign;
    getDataFormat.wBitsPerSample = DataFormat.wBitsPerSample;
    getDataFormat.cbSize = DataFormat.cbSize;
    pSource = pCharSource;
    // A null pointer forces the size to 0, so the mixer sees an empty source whatever bytes says.
    SourceBytes = pCharSource ? bytes : 0;
}

void TDorBase::setAnnounce(const char* pC, size_t bytes) {
    pAnnounce = pC;
    AnnounceBytes = pC ? bytes : 0;
}

void TDorBase::keepAcrossLoad(const TDorBase& from) {
    // Everything the reset leaves alone and no reader sets.
    pSource = from.pSource;
    pAnnounce = from.pAnnounce;
    SourceBytes = from.SourceBytes;
    AnnounceBytes = from.AnnounceBytes;
    getDataFormat = from.getDataFormat;
    LsnTitleX = from.LsnTitleX;
    LsnCur = from.LsnCur;
    EOvlpFlg = from.EOvlpFlg;
    EOvlp = from.EOvlp;
    WindowType = from.WindowType;
}

// Must compare exactly the fields keepAcrossLoad copies; a field added to one belongs in the other
// too.
bool TDorBase::keepsSameAs(const TDorBase& o) const {
    return pSource == o.pSource && pAnnounce == o.pAnnounce && SourceBytes == o.SourceBytes &&
           AnnounceBytes == o.AnnounceBytes && getDataFormat == o.getDataFormat &&
           LsnTitleX == o.LsnTitleX && LsnCur == o.LsnCur && EOvlpFlg == o.EOvlpFlg &&
           EOvlp == o.EOvlp && WindowType == o.WindowType;
}

int32_t TDorBase::crWPSno() const {
    switch (selWPStp) {
    case kTypeWord:
        return EWdNw;
    case kTypeCollocation:
        return ECoNw;
    case kTypePhrase:
        return EPhNw;
    case kTypeClause:
        return EClNw;
    case kTypeSentence:
        return ESnNw;
    // Paragraph and chapter are not handled here, so selecting either reports -1 even when EPrNw
    // or EChNw hold an index.
    default:
        return -1;
    }
}

void TDorBase::SelectWPS(int32_t wpsType, int32_t no) {
    // A code outside word..paragraph is only recorded as selWPStp; every index keeps its value.
    if (wpsType < kTypeWord || wpsType > kTypeParagraph) {
        selWPStp = wpsType;
        return;
    }
    ESnNw = EClNw = EPhNw = ECoNw = EWdNw = -1;
    // A paragraph clears the indices from sentence down and returns without changing selWPStp.
    if (wpsType == kTypeParagraph) return;

    const int32_t n = count(wpsType);
    // On an empty level the indices stay -1 and selWPStp keeps its old value.
    if (n < 1) return;
    // Out-of-range numbers are pulled to the nearest element: with 5 sentences, 12 becomes 4 and
    // -3 becomes 0.
    no = std::clamp(no, 0, n - 1);

    // The element itself, its enclosing elements, and the first element of
    // each level below it (where its range there is not empty).
    int32_t* const current[kLevelSlots] = {nullptr, nullptr, &EWdNw, &ECoNw, &EPhNw,
                                           &EClNw,  &ESnNw,  &EPrNw, &EChNw};
    const Element& e = elements(wpsType)[no];
    *current[wpsType] = no;
    // Every level above takes the enclosing element from e.up; a selected phrase sets its clause,
    // sentence, paragraph and chapter.
    for (int32_t t = wpsType + 1; t <= kHighestLevel; ++t)
        *current[t] = e.up[t];
    for (int32_t t = kLowestLevel; t < wpsType; ++t)
        if (e.lo[t] <= e.hi[t]) *current[t] = e.lo[t];
    selWPStp = wpsType;
}

double textToReal(std::string_view s, double def) {
    if (s.empty()) return def;
    double v = 0.0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // A lone "+" is turned away by the next check. Surrounding whitespace is not skipped, so "
    // 1.5" gives def.
    if (*first == '+') ++first; // a leading plus is a number too
    if (first == last) return def;
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // from_chars ignores the locale and needs the whole text: "1.5e3" gives 1500, while "1,5",
    // "2.5x", "inf" and "nan" give def.
    if (ec != std::errc() || ptr != last || !std::isfinite(v)) return def;
    return v;
}

int32_t textToInt(std::string_view s, int32_t def) {
    size_t i = 0;
    // Only leading spaces and tabs are skipped; a trailing one fails the digit test below.
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i == s.size()) return def;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') {
        neg = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return def;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return def;
        v = v * 10 + (c - '0');
        // Capping at 2^31 keeps v small in int64 while still letting "-2147483648" through;
        // "2147483648" passes here and is then turned away by the range check.
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return def;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return def;
    return static_cast<int32_t>(v);
}
