// The lesson model: the element table (chapters down to words), the lessons
// grouped into clusters, the guide-announcement spans, the playback parameters
// and the current element/lesson indices. Texts are kept as the file stores
// them: code page 932 bytes.
#pragma once
#include "model/Element.h"
#include "model/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace svk {
class LessonFile;
}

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
    // The question is a dictation: the learner types what the sound says.
    // Lesson files do not store it; the random quiz and the review set it.
    bool Qdc = false;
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
    std::string DorDataVer;
    tWAVEFORMATEX getDataFormat{}; // format of the recording

    ElementTable Elements; // the tree, level by level
    TAAnounce Anc;
    TALesson Lsn;         // lessons of the current cluster
    TALessonGroup LsnGrp; // its sections
    TALessonGroup LsnElm; // its blocks
    std::string LsnTitleX;
    TLesson LsnCur; // the lesson being run (a copy the runner may change)
    bool EOvlpFlg = true;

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
    double EOvlp = 80.0; // overlap percentage of the element panel
    std::string DorTitle;
    double DorSigEx = 0.5;  // gain of the recording in the mixer
    double DorTrpz = 0.001; // edge-fade length, seconds
    double DorIntv = 0.1;   // pause between repeats, seconds
    double DorAncEx = 0.5;  // gain of the announcement audio in the mixer
    int32_t WindowType = 1; // shape of the edge fades
    std::string MixRefusal; // why the last MixCount/MixSet refused its element (see there)

    // The elements of one level (an empty table for a type code that names none).
    ElementRows& elements(int32_t type);
    const ElementRows& elements(int32_t type) const;
    // How many elements a level holds.
    int32_t count(int32_t type) const { return static_cast<int32_t>(elements(type).size()); }

    // The levels under the lesson file's names.
    ElementRows& EWd() { return Elements[kTypeWord]; }
    ElementRows& ECo() { return Elements[kTypeCollocation]; }
    ElementRows& EPh() { return Elements[kTypePhrase]; }
    ElementRows& ECl() { return Elements[kTypeClause]; }
    ElementRows& ESn() { return Elements[kTypeSentence]; }
    ElementRows& EPr() { return Elements[kTypeParagraph]; }
    ElementRows& ECh() { return Elements[kTypeChapter]; }
    const ElementRows& EWd() const { return Elements[kTypeWord]; }
    const ElementRows& ECo() const { return Elements[kTypeCollocation]; }
    const ElementRows& EPh() const { return Elements[kTypePhrase]; }
    const ElementRows& ECl() const { return Elements[kTypeClause]; }
    const ElementRows& ESn() const { return Elements[kTypeSentence]; }
    const ElementRows& EPr() const { return Elements[kTypeParagraph]; }
    const ElementRows& ECh() const { return Elements[kTypeChapter]; }
    int32_t EWdCt() const { return count(kTypeWord); }
    int32_t ECoCt() const { return count(kTypeCollocation); }
    int32_t EPhCt() const { return count(kTypePhrase); }
    int32_t EClCt() const { return count(kTypeClause); }
    int32_t ESnCt() const { return count(kTypeSentence); }
    int32_t EPrCt() const { return count(kTypeParagraph); }
    int32_t EChCt() const { return count(kTypeChapter); }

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
    // the end offset. MixCount only lays out (the layout is the mixer's own,
    // see model/MixLayout.h; the model is only read); MixSet also adds the
    // samples into pMix with saturation, never before ofsMix nor at or past
    // the returned offset. Mute: layout only.
    // A sound longer than the limits of model/SoundLimits.h allow (one
    // repetition longer than its recording, or than ten minutes) is refused
    // before anything is written: both return 0 and MixRefusal then says which
    // element and how long; it is empty after every call that was not refused.
    uint32_t MixCount(int32_t tp, int32_t no, bool fg, double ov, uint32_t ofsMix, bool Mute);
    uint32_t MixSet(int32_t tp, int32_t no, bool fg, double ov, char* pMix, uint32_t ofsMix,
                    bool Mute);

    // Fields that survive a reset (the sources, the panel overlap, the
    // runner's lesson copy ...): copied from another model before a fresh load.
    void keepAcrossLoad(const TDorBase& from);
    // Whether every field keepAcrossLoad copies is equal in both models.
    bool keepsSameAs(const TDorBase& other) const;
};

// Text to number with a default on any failure; the point is the decimal
// separator whatever the locale.
double textToReal(std::string_view s, double def);
int32_t textToInt(std::string_view s, int32_t def);
