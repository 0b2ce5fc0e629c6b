// The lesson model: the element tables (chapters down to words), the lessons
// grouped into clusters, the guide-announcement spans, the playback parameters
// and the current element/lesson indices. Texts are kept as the file stores
// them: code page 932 bytes.
#pragma once
#include "model/SharedText.h"
#include "model/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svk {
class LessonFile;
}

// Element type codes shared by the model, the mixer, the runner and the panel.
enum ElementType : int32_t {
    kTypeNone = 0,
    kTypeFree = 1,
    kTypeWord = 2,
    kTypeCollocation = 3,
    kTypePhrase = 4,
    kTypeClause = 5,
    kTypeSentence = 6,
    kTypeParagraph = 7,
    kTypeChapter = 8,
    kTypeAnnounce = 40,
};

struct TEChapter {
    int32_t PrL = 0, PrH = 0; // paragraphs (stored)
    int32_t SnL = 0, SnH = 0, ClL = 0, ClH = 0, PhL = 0, PhH = 0, CoL = 0, CoH = 0, WdL = 0,
            WdH = 0; // derived
    std::string Ant;
};

struct TEParagraph {
    int32_t ChNo = 0;
    int32_t SnL = 0, SnH = 0; // sentences (stored)
    int32_t ClL = 0, ClH = 0, PhL = 0, PhH = 0, CoL = 0, CoH = 0, WdL = 0, WdH = 0;
    std::string Ant;
};

struct TESentence {
    double St = 0.0, Ed = 0.0;
    int32_t StPx = 0, EdPx = 0;
    int32_t ChNo = 0, PrNo = 0;
    int32_t ClL = 0, ClH = 0; // clauses (stored)
    int32_t PhL = 0, PhH = 0, CoL = 0, CoH = 0, WdL = 0, WdH = 0;
    double ClMxStSn = 0.0, ClMxVcSn = 0.0; // mixer working values
    int32_t BarSt = 0, BarEd = 0;
    double Wb = 0.0;
    double AngMx = 0.0; // spread of the stereo directions, degrees
    double SnOvSt = 0.0, SnOvEd = 0.0;
    double ClOvSt = 0.0, ClOvEd = 0.0; // clause overlap percentage at full overlap
    double PhOvSt = 0.0, PhOvEd = 0.0; // phrase overlap percentage at full overlap
    std::string Ant, Eng, Jpn, EngOpt, JpnOpt;
    svk::SharedText Cmt; // explanation, from the explanation file (shared, not copied)

    bool operator==(const TESentence&) const = default;
};

struct TEClause {
    double St = 0.0, Ed = 0.0;
    int32_t StPx = 0, EdPx = 0;
    int32_t ChNo = 0, PrNo = 0, SnNo = 0;
    int32_t PhL = 0, PhH = 0; // phrases (stored)
    int32_t CoL = 0, CoH = 0, WdL = 0, WdH = 0;
    int32_t BarSt = 0, BarEd = 0;
    double PhMxStCl = 0.0, PhMxVcCl = 0.0; // mixer working values
    double StSn = 0.0, Wvc0Sn = 0.0;
    double Wvc100Sn = 0.0;
    double STc100p100Sn = 0.0, Stc0p100Sn = 0.0, STc0p0Sn = 0.0;
    std::string Ant, Eng, Jpn, EngOpt, JpnOpt;

    bool operator==(const TEClause&) const = default;
};

struct TEPhrase {
    double St = 0.0, Ed = 0.0;
    int32_t StPx = 0, EdPx = 0;
    int32_t ChNo = 0, PrNo = 0, SnNo = 0, ClNo = 0;
    int32_t CoL = 0, CoH = 0; // collocations (stored)
    int32_t WdL = 0, WdH = 0;
    double StCl = 0.0;
    double WvcCl = 0.0, STp100Cl = 0.0, STp0Cl = 0.0; // mixer working values
    int32_t BarSt = 0, BarEd = 0;
    double Ang100 = 0.0; // stereo direction at full overlap (mixer)
    double Ang = 0.0, Dly = 0.0;
    std::string Ant, Eng, Jpn, EngOpt, JpnOpt;

    bool operator==(const TEPhrase&) const = default;
};

struct TECollocation {
    double St = 0.0, Ed = 0.0;
    int32_t StPx = 0, EdPx = 0;
    int32_t ChNo = 0, PrNo = 0, SnNo = 0, ClNo = 0, PhNo = 0;
    int32_t WdL = 0, WdH = 0; // words (stored)
    double StPh = 0.0;        // start within its phrase, pauses removed (mixer)
    std::string Ant, Eng, Jpn, EngOpt, JpnOpt;
};

struct TEWord {
    double St = 0.0, Ed = 0.0; // seconds in the recording (stored)
    int32_t StPx = 0, EdPx = 0;
    int32_t ChNo = 0, PrNo = 0, SnNo = 0, ClNo = 0, PhNo = 0, CoNo = 0;
    double StCo = 0.0; // start within its collocation, pauses removed (mixer)
    double EdCo = 0.0;
    int32_t BarSt = 0, BarEd = 0;
    std::string Ant, Eng, Jpn, EngOpt, JpnOpt;

    bool operator==(const TEWord&) const = default;
};

// One guide-announcement span, seconds in the announcement audio.
struct TAnounce {
    double St = 0.0, Ed = 0.0;
};

// One lesson: one step of the drill.
struct TLesson {
    bool Qyn = false;  // Yes/No lesson: OK and Not jump
    int32_t YnYgo = 0; // OK goes to this lesson + YnYgo
    int32_t YnNbk = 0; // Not goes to this lesson + YnNbk + 1
    std::string YnYstr, YnNstr;
    int32_t tp = 0;  // element type code of the drilled element
    int32_t no = 0;  // its number
    int32_t tm = 0;  // times played in a row
    bool fg = false; // play with voice overlapping
    double ov = 0.0; // overlap percentage
    double ps = 0.0; // pause after the lesson when lessons are mixed together
    bool Qov = false, Qnm = false, Qen = false, Qjp = false, Qcl = false, Qrp = false;
    bool Aov = false, Anm = false, Aen = false, Ajp = false, Acl = false, Arp = false;
    int32_t Lsn = 0;   // lesson that heads this lesson's section (derived)
    int32_t Grp = 0;   // section number, -1 before the first section (derived)
    bool lsEx = false; // opens a section
    int32_t lsNo = 0;  // guide announcement played when the section opens
    double lsPs = 0.0; // pause after that announcement
    int32_t Elm = 0;   // block number (derived)
    bool elEx = false; // opens a block
    std::string cmE, cmJ;
    std::string lsCmE, lsCmJ;

    bool operator==(const TLesson&) const = default;
};

// An inclusive range of lesson numbers (a section or a block).
struct TLessonGroup {
    int32_t st = 0, ed = 0;
};

// One lesson cluster: lessons st .. ed1-1 of LsnClst.
struct TLessonClstInfo {
    int32_t st = 0;
    int32_t ed1 = 0; // one past the last lesson
    std::string Title;
};

// Records used only by structure editing; the player never fills them.
struct TENext {
    double St = 0.0, Ed = 0.0;

    bool operator==(const TENext&) const = default;
};
struct TpNoAb {
    int32_t tp = 0, no = 0;
    char16_t ab = 0;
};
struct TECompound {
    int32_t ct = 0;
    std::vector<TpNoAb> tna;
    std::string Eng, Jpn, EngOpt, JpnOpt;
};
struct TwpsL {
    int32_t Tp = 0, No = 0;
    double Sc = 0.0;
};
struct TwpsBar {
    int32_t WdStNo = 0, WdEdNo = 0, PhStNo = 0, PhEdNo = 0, ClStNo = 0, ClEdNo = 0, SnStNo = 0,
            SnEdNo = 0;
    double Sc = 0.0;
};

using TAEWord = std::vector<TEWord>;
using TAEPhrase = std::vector<TEPhrase>;
using TAEClause = std::vector<TEClause>;
using TAESentence = std::vector<TESentence>;
using TAEChapter = std::vector<TEChapter>;
using TAEParagraph = std::vector<TEParagraph>;
using TAECollocation = std::vector<TECollocation>;
using TAAnounce = std::vector<TAnounce>;
using TALesson = std::vector<TLesson>;
using TALessonGroup = std::vector<TLessonGroup>;
using TALessonClstInfo = std::vector<TLessonClstInfo>;

class TDorBase {
public:
    // Recording samples, owned by the player's recording pack; not owned here.
    const char* pSource = nullptr;
    // Announcement samples, owned by the loader's announcement buffer.
    const char* pAnnounce = nullptr;
    // Sizes in bytes of the two buffers above (0 when there is none), so the
    // mixer can keep every read inside them.
    size_t SourceBytes = 0;
    size_t AnnounceBytes = 0;

    int32_t selWPStp = 0; // type code of the current element
    int32_t EWdNw = -1, EPhNw = -1, EClNw = -1, ESnNw = -1, EChNw = -1, EPrNw = -1, ECoNw = -1;
    int32_t dstWPStp = 0;
    std::string DorDataVer;
    tWAVEFORMATEX getDataFormat{}; // format of the recording
    TENext ENx;

    TAEWord EWd;
    TAEPhrase EPh;
    TAEClause ECl;
    TAESentence ESn;
    TEWord DefEWd;
    TEPhrase DefEPh;
    TEClause DefECl;
    TESentence DefESn;
    TAEChapter ECh;
    TAEParagraph EPr;
    TAECollocation ECo;
    std::vector<TECompound> ECp;
    TAAnounce Anc;
    TALesson Lsn;         // lessons of the current cluster
    TALessonGroup LsnGrp; // its sections
    TALessonGroup LsnElm; // its blocks
    std::string LsnTitleX;
    TLesson LsnCur; // the lesson being run (a copy the runner may change)
    bool EOvlpFlg = true;

    int32_t EWdCt = 0, EPhCt = 0, EClCt = 0, ESnCt = 0, EPrCt = 0, EChCt = 0, ECoCt = 0;
    int32_t ECpCt = 0;
    int32_t AncCt = 0;
    int32_t LsnCt = 0;
    int32_t LsnNw = 0;
    int32_t LsnElmCt = 0;
    int32_t LsnGrpCt = 0;
    int32_t LsnGrpNw = 0;
    TALesson LsnClst;   // the lessons of all clusters, cluster after cluster
    int32_t LsnClstCt = 0;
    int32_t LsnClstNw = -1;
    TALessonClstInfo LsnClstInfoX;
    bool AutoCalTree = false;
    std::vector<TwpsBar> wpsBar;
    int32_t BarCt = 0;
    double LRnear = -1.0;
    int32_t BarCkd = 0;
    bool BarMode = false;
    double EOvlp = 80.0; // overlap percentage of the element panel
    std::string DorTitle;
    double DorSigEx = 0.5;  // gain of the recording in the mixer
    double DorTrpz = 0.001; // edge-fade length, seconds
    double DorIntv = 0.1;   // pause between repeats, seconds
    double DorAncEx = 0.5;  // gain of the announcement audio in the mixer
    std::string TestStr;
    int32_t WindowType = 1; // shape of the edge fades
    std::string MixRefusal; // why the last MixCount/MixSet refused its element (see there)

    TDorBase(); // Create
    virtual ~TDorBase() = default;
    TDorBase(const TDorBase&) = default;
    TDorBase& operator=(const TDorBase&) = default;
    TDorBase(TDorBase&&) = default;
    TDorBase& operator=(TDorBase&&) = default;

    // Reset before a lesson file is read.
    void wpsInit();
    void setSource(const tWAVEFORMATEX& DataFormat, const char* pCharSource, size_t bytes = 0);
    void setAnnounce(const char* pC, size_t bytes = 0);

    // Block readers. They read from the file's current position and leave it
    // after what they read; a damaged block raises svk::FormatError.
    void ReadDorData(svk::LessonFile& f);  // structure block, derivations, first selection
    void ReadLesson(svk::LessonFile& f);   // lesson block, selects cluster 0
    void ReadAnnounce(svk::LessonFile& f); // announcement spans
    static void readSizedText(svk::LessonFile& f, std::string& s, const char* field = "text");

    // Derivations.
    void calExtraTree();
    void calExtraTreeSec();
    void selLsnClstX(int32_t nw);
    void LsnExtraInfo();

    // Selection of the current element.
    void SelectWPS(int32_t wpsType, int32_t no);
    int32_t crWPStp() const { return selWPStp; }
    int32_t crWPSno() const;
    int32_t crESnNo() const { return ESnNw; }
    int32_t crEClNo() const { return EClNw; }
    int32_t crEPhNo() const { return EPhNw; }
    int32_t crEWdNo() const { return EWdNw; }
    int32_t crEChNo() const { return EChNw; }
    int32_t crEPrNo() const { return EPrNw; }
    int32_t crECoNo() const { return ECoNw; }

    // Voice-overlap mixer (Mixer.cpp). Element tp/no, plain (fg false) or
    // overlapped at ov percent, laid out from byte offset ofsMix; both return
    // the end offset. MixCount only lays out (it rewrites the overlap working
    // fields); MixSet also adds the samples into pMix with saturation, never
    // before ofsMix nor at or past the returned offset. Mute: layout only.
    // A sound longer than the limits of model/SoundLimits.h allow (one
    // repetition longer than its recording, or than ten minutes) is refused
    // before anything is written: both return 0 and MixRefusal then says which
    // element and how long; it is empty after every call that was not refused.
    uint32_t MixCount(int32_t tp, int32_t no, bool fg, double ov, uint32_t ofsMix, bool Mute);
    uint32_t MixSet(int32_t tp, int32_t no, bool fg, double ov, char* pMix, uint32_t ofsMix,
                    bool Mute);

    // Fields that survive a reset (panel overlap, templates, the runner's
    // lesson copy ...): copied from another model before a fresh load.
    void keepAcrossLoad(const TDorBase& from);
    // Whether every field keepAcrossLoad copies is equal in both models.
    bool keepsSameAs(const TDorBase& other) const;
};

// The one model instance is of this class; its import counters belong to
// lesson-text import and stay 0 in the player.
class TDorEdit : public TDorBase {
public:
    int32_t ImportLineCt = 0;
    int32_t ImportErrCt = 0;
};

// Text to number with a default on any failure; the point is the decimal
// separator whatever the locale.
double textToReal(std::string_view s, double def);
int32_t textToInt(std::string_view s, int32_t def);
