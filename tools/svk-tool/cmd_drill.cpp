// svk-tool drill FILE [--cluster N] [--set NAME=VALUE ...] [--seed N] [--lesson N]
//                    --press OK,NOT,...
// Loads the lesson as the player does and replays the presses against the
// drill, with a player whose sounds end at once. After each press and each
// sound's end it prints what the learner would see, and for each sound its
// play flags and the parts mixed into it. Lesson authors check a built lesson
// with it; the end-to-end tests read its output.
#include "commands.h"

#include "CommandLine.h"

#include "audio/LessonLoad.h"
#include "audio/StandInDevice.h"
#include "model/Cp932.h"
#include "runner/HeadlessElementPanel.h"
#include "runner/LessonRunner.h"
#include "runner/ManualPlayer.h"
#include "runner/ModelMixer.h"
#include "runner/StateView.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* kUsage =
    "usage: svk-tool drill FILE [--cluster N] [--set NAME=VALUE ...] [--seed N] [--lesson N]\n"
    "                      --press P,P,...\n"
    "  P: OK NOT AGAIN_L AGAIN_H BACK BLOCK_PREV BLOCK_NEXT SECTION_PREV SECTION_NEXT\n"
    "     LEVEL_L LEVEL_M LEVEL_H (select a level radio button)\n"
    "  --cluster N   cluster number as the settings dialog shows it (1 = first)\n"
    "  --set         a lesson setting by its store name, e.g. RandomLesson=1 OverlapMin=30\n"
    "  --seed N      seed of the random quiz (default 1)\n"
    "  --lesson N    start at lesson N (zero-based), as a restored session does\n";

// Records what each sound is made of: the mixer's filling calls since the
// last play request.
class RecordingMixer : public svk::ElementMixer {
public:
    // One run of identical consecutive MixSet calls; repeats is how many calls the run holds.
    struct Part {
        int32_t tp, no;
        bool fg;
        double ov;
        bool mute;
        int repeats;
    };
    explicit RecordingMixer(TDorBase& model) : inner_(model) {}
    // Length queries pass straight through and are not recorded; only filling calls describe a
    // sound.
    uint32_t MixCount(int32_t tp, int32_t no, bool fg, double ov, uint32_t ofs,
                      bool mute) override {
        return inner_.MixCount(tp, no, fg, ov, ofs, mute);
    }
    uint32_t MixSet(int32_t tp, int32_t no, bool fg, double ov, char* p, uint32_t ofs,
                    bool mute) override {
        // A call equal in every argument to the previous part only raises its count, so filling
        // the same element three times in a row prints as one part with repeats 3. The overlap is
        // compared exactly.
        if (!parts.empty()) {
            Part& last = parts.back();
            if (last.tp == tp && last.no == no && last.fg == fg && last.ov == ov &&
                last.mute == mute) {
                ++last.repeats;
                return inner_.MixSet(tp, no, fg, ov, p, ofs, mute);
            }
        }
        parts.push_back({tp, no, fg, ov, mute, 1});
        return inner_.MixSet(tp, no, fg, ov, p, ofs, mute);
    }
    std::vector<Part> parts;

private:
    svk::ModelMixer inner_;
};

// Converts CP932 text to UTF-8, then escapes CR, LF, the double quote and the backslash, so every
// value prints on one line of the output.
std::string quoted(const std::string& cp932) {
    std::string out = "\"";
    for (char c : svk::cp932ToUtf8(cp932)) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Only the three known panel colours have names; every other colour prints as "other".
const char* colourName(svk::Rgb c) {
    if (c == svk::kPanelGreen) return "green";
    if (c == svk::kPanelGrey) return "grey";
    if (c == svk::kMemoWhite) return "white";
    return "other";
}

const char* faceName(svk::FacePicture f) {
    switch (f) {
    case svk::FacePicture::Ear:
        return "ear";
    case svk::FacePicture::Mouth:
        return "mouth";
    default:
        return "none";
    }
}

void printState(const svk::StateView& v, const TDorBase& m, const svk::LessonRunner& r) {
    // The end-of-cluster summary the press brought, once.
    static size_t summariesShown = 0;
    // The counter is static, so across the whole run each summary prints once, on the call after
    // it appeared; this relies on summaries only ever being appended.
    for (; summariesShown < v.summaries.size(); ++summariesShown) {
        const svk::ClusterSummary& s = v.summaries[summariesShown];
        std::printf("  summary cluster %d/%d %s  judged %d  ok %d  not %d  next %s\n",
                    s.cluster + 1, s.clusterCount, quoted(s.title).c_str(), s.judged, s.ok, s.notOk,
                    s.hasNextCluster() ? "offered" : "none");
    }
    // The state is the runner's step as a number and the level is the level character.
    std::printf("  state %d  lesson %d/%d  level %c\n", static_cast<int>(r.step()), m.LsnNw,
                m.LsnCt, static_cast<char>(r.sk2LvCr));
    std::printf("  ok %s [%s]  not %s [%s]  again %s %s\n", quoted(v.ok).c_str(),
                colourName(v.okPanel), quoted(v.notCap).c_str(), colourName(v.notPanel),
                quoted(v.againL).c_str(), quoted(v.againH).c_str());
    std::printf("  question [%s] %s\n", colourName(v.questionColor), quoted(v.question).c_str());
    std::printf("  answer [%s] %s\n", colourName(v.answerColor), quoted(v.answer).c_str());
    std::printf("  guide %s\n", quoted(v.guide).c_str());
    std::printf("  position %s  face %s  level-panel %s\n", quoted(v.position).c_str(),
                faceName(v.face), v.levelPanelVisible ? "shown" : "hidden");
}

// Splits at commas and drops empty items, appending to what `out` already holds, so repeated
// --press lists add up: "OK,,NOT," gives OK and NOT. Returns whether `out` holds anything.
bool splitList(const std::string& list, std::vector<std::string>& out) {
    size_t start = 0;
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        std::string item = list.substr(start, comma - start);
        if (!item.empty()) out.push_back(item);
        start = comma + 1;
    }
    return !out.empty();
}

} // namespace

// Exit status 2 is for a bad command line or an unknown press, 1 for a lesson that does not load
// or a failure while running, 0 once every press has been replayed.
int cmdDrill(int argc, char** argv) {
    // A lesson of -1 means no restored session; the cluster is counted from 1 as the dialog shows
    // it.
    long long cluster = 1, seed = 1, lesson = -1;
    svk::LessonSettings settings;
    std::vector<std::string> presses;
    bool pressGiven = false;
    enum { Cluster, Seed, Lesson, Set, Press };
    const svk::tool::Option options[] = {{"cluster", 0, true, Cluster},
                                         {"seed", 0, true, Seed},
                                         {"lesson", 0, true, Lesson},
                                         {"set", 0, true, Set},
                                         {"press", 0, true, Press}};
    // Numbers are read over the full long long range; they are narrowed to 32 bits only where they
    // are used.
    const auto number = [](const char* value, long long& out) {
        return svk::tool::parseInt(value, LLONG_MIN, LLONG_MAX, out) ? "" : "not a whole number";
    };
    std::vector<std::string> operands;
    const bool read = svk::tool::readCommandLine(
        "svk-tool drill", kUsage, argc, argv, options,
        [&](int id, const char* value) -> std::string {
            switch (id) {
            case Cluster:
                return number(value, cluster);
            case Seed:
                return number(value, seed);
            case Lesson:
                return number(value, lesson);
            // Splits at the first '=', so the value itself may contain '='; a missing '=' or a
            // setting setSettingByName refuses is an error.
            case Set: {
                const std::string kv = value;
                const size_t eq = kv.find('=');
                const bool taken =
                    eq != std::string::npos &&
                    svk::setSettingByName(settings, kv.substr(0, eq), kv.substr(eq + 1));
                return taken ? "" : "unknown setting or bad value";
            }
            // Only --press is left here; it counts as given even if its list is empty, in which
            // case no press is replayed.
            default:
                pressGiven = true;
                splitList(value, presses);
                return "";
            }
        },
        operands);
    if (!read) return 2;
    if (operands.empty() || !pressGiven) return svk::tool::usageMistake(kUsage);
    const std::string path = operands[0];
    static const char* const kPresses[] = {
        "OK",         "NOT",          "AGAIN_L",      "AGAIN_H", "BACK",    "BLOCK_PREV",
        "BLOCK_NEXT", "SECTION_PREV", "SECTION_NEXT", "LEVEL_L", "LEVEL_M", "LEVEL_H"};
    // Every press is checked before the lesson is loaded, so a misspelt press fails with status 2
    // before anything is printed.
    for (const std::string& p : presses) {
        bool known = false;
        for (const char* k : kPresses)
            known = known || p == k;
        if (!known) {
            std::fprintf(stderr, "svk-tool drill: unknown press '%s'\n", p.c_str());
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    TDorBase model;
    TWaveOutPl loader([](int) { return 1; }, std::make_unique<svk::StandInDevice>());
    svk::SampleBuffer announce;
    try {
        svk::loadLesson(path, model, loader, announce);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    svk::StateView view;
    svk::HeadlessElementPanel panel(model);
    svk::ManualPlayer player;
    RecordingMixer mixer(model);
    // A negative seed wraps around when cast to the unsigned type.
    svk::StdRandom random(static_cast<uint64_t>(seed));
    svk::LessonRunner runner(model, view, settings, panel, player, mixer, random);

    // Like the summary counter, this makes each play request print once, whichever call prints it.
    size_t shownRequests = 0;
    auto printSounds = [&] {
        for (; shownRequests < player.requests.size(); ++shownRequests) {
            const svk::ManualPlayer::Request& q = player.requests[shownRequests];
            std::printf("  play flags %d  byProcFunc %d  bytes %u\n", q.flags, q.byProcFunc ? 1 : 0,
                        q.bytes);
            // All parts recorded so far are listed under the first request not yet printed and
            // then cleared, so later requests in the same batch show no parts.
            for (const RecordingMixer::Part& p : mixer.parts)
                std::printf("    part type %d  no %d  overlap %s %.1f  mute %d  repeats %d\n", p.tp,
                            p.no, p.fg ? "on" : "off", p.ov, p.mute ? 1 : 0, p.repeats);
            mixer.parts.clear();
        }
        // Parts filled without a new request are discarded so they are not listed under a later
        // sound.
        mixer.parts.clear();
    };
    int completions = 0;
    // Each completed sound is reported to the runner first, so any sound or state change it causes
    // prints directly after its "done" line.
    player.onDone = [&](int32_t flags) {
        std::printf("done %d\n", flags);
        runner.lsnSoundDone(flags);
        printSounds();
        printState(view, model, runner);
    };
    // The silent device: each sound ends as soon as it has been handed over.
    auto playOut = [&] {
        // The limit of 100000 counts completions over the whole run, not per press, so a runner
        // that keeps asking for sounds cannot loop forever.
        while (player.playing() && completions < 100000) {
            ++completions;
            player.completeNext();
        }
    };

    try {
        // The 1-based cluster becomes an index clamped to the 32-bit range: --cluster 1 gives 0
        // and --cluster 0 gives -1, which is passed on as it is.
        int32_t clusterIndex =
            static_cast<int32_t>(std::clamp<long long>(cluster - 1, INT32_MIN, INT32_MAX));
        runner.lsnClstChanged(clusterIndex);
        if (lesson >= 0) {
            // As a restored session starts: "Continue" on OK, "Load" on Not.
            runner.lsnGoto(static_cast<int32_t>(std::min<long long>(lesson, INT32_MAX)));
            runner.offerResume();
        }
        std::printf("caption %s  cluster %s%s\n", quoted(view.windowCaption).c_str(),
                    view.clusterNumber.c_str(), view.clusterCount.c_str());
        std::printf("start\n");
        printState(view, model, runner);
        // Drops what was mixed while the cluster was set up, so it is not listed under the first
        // press's sounds.
        mixer.parts.clear();
        for (const std::string& p : presses) {
            std::printf("press %s\n", p.c_str());
            if (p == "OK")
                runner.btVPokClick();
            else if (p == "NOT")
                runner.btVPnotClick();
            else if (p == "AGAIN_L")
                runner.btSkLClick();
            else if (p == "AGAIN_H")
                runner.btSkHClick();
            else if (p == "BACK")
                runner.btAllBackClick();
            else if (p == "BLOCK_PREV")
                runner.btElmPrevClick();
            else if (p == "BLOCK_NEXT")
                runner.btElmNextClick();
            else if (p == "SECTION_PREV")
                runner.btVPprevSectionClick();
            else if (p == "SECTION_NEXT")
                runner.btVPnextSectionClick();
            else if (p == "LEVEL_L")
                view.level = 'L';
            else if (p == "LEVEL_M")
                view.level = 'M';
            else if (p == "LEVEL_H")
                view.level = 'H';
            printSounds();
            printState(view, model, runner);
            // Sounds are finished only after the press's own output, so completions print as
            // "done" blocks that follow it.
            playOut();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "svk-tool drill: %s\n", e.what());
        return 1;
    }
    return 0;
}
