// TDorBase: construction, reset, the source pointers and the text-to-number
// helpers.
#include "model/LessonModel.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
void fillTemplateCommon(double& St, double& Ed, int32_t& StPx, int32_t& EdPx, int32_t& BarSt,
                        int32_t& BarEd) {
    St = -1.0;
    Ed = -2.0;
    StPx = -1;
    EdPx = -2;
    BarSt = -1;
    BarEd = -2;
}
} // namespace

TDorBase::TDorBase() {
    wpsInit();
    ECpCt = 0;
    BarCt = 0;
    LRnear = -1.0;
    BarMode = false;
    AutoCalTree = false;
    ENx = TENext{};
    dstWPStp = 0;
    EOvlp = 80.0;
    EOvlpFlg = true;

    fillTemplateCommon(DefEWd.St, DefEWd.Ed, DefEWd.StPx, DefEWd.EdPx, DefEWd.BarSt, DefEWd.BarEd);
    DefEWd.SnNo = -1;
    DefEWd.ClNo = -1;
    DefEWd.PhNo = -1;

    fillTemplateCommon(DefEPh.St, DefEPh.Ed, DefEPh.StPx, DefEPh.EdPx, DefEPh.BarSt, DefEPh.BarEd);
    DefEPh.SnNo = -1;
    DefEPh.ClNo = -1;
    DefEPh.WdL = -1;
    DefEPh.WdH = -2;

    fillTemplateCommon(DefECl.St, DefECl.Ed, DefECl.StPx, DefECl.EdPx, DefECl.BarSt, DefECl.BarEd);
    DefECl.SnNo = -1;
    DefECl.PhL = -1;
    DefECl.PhH = -2;
    DefECl.WdL = -1;
    DefECl.WdH = -2;

    fillTemplateCommon(DefESn.St, DefESn.Ed, DefESn.StPx, DefESn.EdPx, DefESn.BarSt, DefESn.BarEd);
    DefESn.ClL = -1;
    DefESn.ClH = -2;
    DefESn.PhL = -1;
    DefESn.PhH = -2;
    DefESn.WdL = -1;
    DefESn.WdH = -2;
    DefESn.AngMx = 90.0;
    DefESn.SnOvSt = 0.0;
    DefESn.SnOvEd = 100.0;
    DefESn.ClOvSt = 0.0;
    DefESn.ClOvEd = 30.0;
    DefESn.PhOvSt = 0.0;
    DefESn.PhOvEd = 100.0;

    WindowType = 1;
}

void TDorBase::wpsInit() {
    EWdCt = ECoCt = EPhCt = EClCt = ESnCt = EPrCt = EChCt = LsnCt = AncCt = 0;

    selWPStp = 0;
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
    LsnCur.Grp = -1;
    LsnCur.cmE.clear();
    LsnCur.cmJ.clear();

    LsnClstCt = 0;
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
    dstWPStp = from.dstWPStp;
    ENx = from.ENx;
    DefEWd = from.DefEWd;
    DefEPh = from.DefEPh;
    DefECl = from.DefECl;
    DefESn = from.DefESn;
    LsnTitleX = from.LsnTitleX;
    LsnCur = from.LsnCur;
    EOvlpFlg = from.EOvlpFlg;
    ECpCt = from.ECpCt;
    AutoCalTree = from.AutoCalTree;
    BarCt = from.BarCt;
    LRnear = from.LRnear;
    BarCkd = from.BarCkd;
    BarMode = from.BarMode;
    EOvlp = from.EOvlp;
    TestStr = from.TestStr;
    WindowType = from.WindowType;
}

bool TDorBase::keepsSameAs(const TDorBase& o) const {
    return pSource == o.pSource && pAnnounce == o.pAnnounce && SourceBytes == o.SourceBytes &&
           AnnounceBytes == o.AnnounceBytes && getDataFormat == o.getDataFormat &&
           dstWPStp == o.dstWPStp && ENx == o.ENx && DefEWd == o.DefEWd && DefEPh == o.DefEPh &&
           DefECl == o.DefECl && DefESn == o.DefESn && LsnTitleX == o.LsnTitleX &&
           LsnCur == o.LsnCur && EOvlpFlg == o.EOvlpFlg && ECpCt == o.ECpCt &&
           AutoCalTree == o.AutoCalTree && BarCt == o.BarCt && LRnear == o.LRnear &&
           BarCkd == o.BarCkd && BarMode == o.BarMode && EOvlp == o.EOvlp && TestStr == o.TestStr &&
           WindowType == o.WindowType;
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
    default:
        return -1;
    }
}

void TDorBase::SelectWPS(int32_t wpsType, int32_t no) {
    if (wpsType < 2 || wpsType > 7) {
        selWPStp = wpsType;
        return;
    }
    dstWPStp = wpsType;
    ESnNw = EClNw = EPhNw = ECoNw = EWdNw = -1;
    if (wpsType == kTypeParagraph) return;

    int32_t count = 0;
    switch (wpsType) {
    case kTypeWord:
        count = static_cast<int32_t>(EWd.size());
        break;
    case kTypeCollocation:
        count = static_cast<int32_t>(ECo.size());
        break;
    case kTypePhrase:
        count = static_cast<int32_t>(EPh.size());
        break;
    case kTypeClause:
        count = static_cast<int32_t>(ECl.size());
        break;
    case kTypeSentence:
        count = static_cast<int32_t>(ESn.size());
        break;
    }
    // The count field and the table agree after a load; take the smaller so
    // a hand-set count can never index past the table.
    const int32_t countField = wpsType == kTypeWord          ? EWdCt
                               : wpsType == kTypeCollocation ? ECoCt
                               : wpsType == kTypePhrase      ? EPhCt
                               : wpsType == kTypeClause      ? EClCt
                                                             : ESnCt;
    if (countField < count) count = countField;
    if (count < 1) return;
    if (no < 0) no = 0;
    if (no >= count) no = count - 1;

    auto firstOf = [](int32_t lo, int32_t hi, int32_t& dst) {
        if (lo <= hi) dst = lo;
    };
    switch (wpsType) {
    case kTypeWord: {
        const TEWord& w = EWd[no];
        EWdNw = no;
        EChNw = w.ChNo;
        EPrNw = w.PrNo;
        ESnNw = w.SnNo;
        EClNw = w.ClNo;
        EPhNw = w.PhNo;
        ECoNw = w.CoNo;
        break;
    }
    case kTypeCollocation: {
        const TECollocation& c = ECo[no];
        ECoNw = no;
        EChNw = c.ChNo;
        EPrNw = c.PrNo;
        ESnNw = c.SnNo;
        EClNw = c.ClNo;
        EPhNw = c.PhNo;
        firstOf(c.WdL, c.WdH, EWdNw);
        break;
    }
    case kTypePhrase: {
        const TEPhrase& p = EPh[no];
        EPhNw = no;
        EChNw = p.ChNo;
        EPrNw = p.PrNo;
        ESnNw = p.SnNo;
        EClNw = p.ClNo;
        firstOf(p.CoL, p.CoH, ECoNw);
        firstOf(p.WdL, p.WdH, EWdNw);
        break;
    }
    case kTypeClause: {
        const TEClause& c = ECl[no];
        EClNw = no;
        EChNw = c.ChNo;
        EPrNw = c.PrNo;
        ESnNw = c.SnNo;
        firstOf(c.PhL, c.PhH, EPhNw);
        firstOf(c.CoL, c.CoH, ECoNw);
        firstOf(c.WdL, c.WdH, EWdNw);
        break;
    }
    case kTypeSentence: {
        const TESentence& s = ESn[no];
        ESnNw = no;
        EChNw = s.ChNo;
        EPrNw = s.PrNo;
        firstOf(s.ClL, s.ClH, EClNw);
        firstOf(s.PhL, s.PhH, EPhNw);
        firstOf(s.CoL, s.CoH, ECoNw);
        firstOf(s.WdL, s.WdH, EWdNw);
        break;
    }
    }
    selWPStp = wpsType;
}

double textToReal(std::string_view s, double def) {
    if (s.empty()) return def;
    double v = 0.0;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (*first == '+') ++first; // a leading plus is a number too
    if (first == last) return def;
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !std::isfinite(v)) return def;
    return v;
}

int32_t textToInt(std::string_view s, int32_t def) {
    size_t i = 0;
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
        if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return def;
    }
    if (neg) v = -v;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return def;
    return static_cast<int32_t>(v);
}
