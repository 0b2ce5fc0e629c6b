// svk-tool render: mixes one element exactly as the player does and writes
// it as a WAVE file with the recording's format; with --speed, the mix is
// then stretched as the element panel stretches it.
#include "commands.h"

#include "model/ElementCount.h"

#include "ElementArgs.h"
#include "WavFile.h"
#include "audio/LessonLoad.h"
#include "audio/StandInDevice.h"
#include "model/FileAccess.h"
#include "model/SoundLimits.h"
#include "runner/PlaybackSpeed.h"
#include "stretch/RubberBandStretch.h"
#include "stretch/StretchBytes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using svk::tool::ElementOptions;
using svk::tool::parseInt;

const char* kUsage = "usage: svk-tool render FILE --type T --no N [--overlap P] [--plain] "
                     "[--mute] [--offset BYTES] [--speed S] -o OUT.wav\n";

// The speed as the panel takes it: 0.5 to 1.5, on the 0.05 scale.
bool parseSpeed(const char* value, double& speed) {
    if (!svk::tool::parseReal(value, speed)) return false;
    const double onScale = svk::quantizeSpeed(speed);
    // The value must sit on the 0.05 scale to within 1e-6, and it must lie in range with 1e-9 of
    // slack so that an input such as 1.5 is not refused for rounding; 0.75 passes.
    return std::fabs(onScale - speed) < 1e-6 && speed >= 0.5 - 1e-9 && speed <= 1.5 + 1e-9;
}

} // namespace

// Parses the options, refuses an output that names the lesson itself, loads the lesson with a
// StandInDevice, and checks the element and the offset. It then mixes the element, stretches the
// part after the offset when a speed other than 1 is asked, and writes the WAVE file.
int cmdRender(int argc, char** argv) {
    std::string out;
    long long offset = 0;
    bool mute = false;
    double speed = 1.0;
    ElementOptions element;
    enum { Offset, Output, Mute, Speed };
    const auto options = ElementOptions::with({{"offset", 0, true, Offset},
                                               {"output", 'o', true, Output},
                                               {"mute", 0, false, Mute},
                                               {"speed", 0, true, Speed}});
    std::vector<std::string> operands;
    const bool read = svk::tool::readCommandLine(
        "svk-tool render", kUsage, argc, argv, options,
        [&](int id, const char* value) -> std::string {
            if (auto taken = element.take(id, value)) return *taken;
            switch (id) {
            case Offset:
                // The offset is bounded to UINT32_MAX, so the cast to uint32_t below keeps its
                // value.
                return parseInt(value, 0, UINT32_MAX, offset) ? "" : "not a whole number";
            case Output:
                out = value;
                return out.empty() ? "no file name" : "";
            case Speed:
                return parseSpeed(value, speed) ? ""
                                                : "not a speed from 0.5 to 1.5 in steps of 0.05";
            // Mute is the only id left.
            default:
                mute = true;
                return "";
            }
        },
        operands);
    if (!read) return 2;
    if (operands.empty() || out.empty() || !element.haveType || !element.haveNo)
        return svk::tool::usageMistake(kUsage);
    const std::string path = operands[0];
    const long long tp = element.tp, no = element.no;
    const double overlap = element.overlap;

    // This is checked before loading, so an -o naming the lesson never overwrites it.
    if (svk::sameFile(out, path)) {
        std::fprintf(stderr, "svk-tool render: the output %s is the lesson itself; nothing was "
                             "written\n", out.c_str());
        return 2;
    }

    TDorBase model;
    // The callback ignores every code and answers 1.
    TWaveOutPl player([](int) { return 1; }, std::make_unique<svk::StandInDevice>());
    svk::SampleBuffer announce;
    try {
        svk::loadLesson(path, model, player, announce);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    const long long count = svk::elementCount(model, tp);
    if (count < 0) {
        std::fprintf(stderr,
                     "svk-tool render: type %lld has no sound (2 word, 3 collocation, 4 phrase, "
                     "5 clause, 6 sentence, 40 announcement)\n",
                     tp);
        return 2;
    }
    if (no < 0 || no >= count) {
        std::fprintf(stderr, "svk-tool render: %s has no element %lld (it has %lld)\n",
                     path.c_str(), no, count);
        return 1;
    }
    const tWAVEFORMATEX fmt = model.getDataFormat;
    // A zero frame size is refused before the modulo, which would otherwise divide by zero; with
    // 4-byte frames, an offset of 8 passes and 6 does not.
    if (fmt.nBlockAlign == 0 || offset % fmt.nBlockAlign != 0) {
        std::fprintf(stderr,
                     "svk-tool render: --offset must be a multiple of the frame size (%u)\n",
                     unsigned(fmt.nBlockAlign));
        return 2;
    }

    const bool fg = !element.plain;
    const auto t = static_cast<int32_t>(tp), n = static_cast<int32_t>(no);
    const auto ofs = static_cast<uint32_t>(offset);
    // The count includes the offset's bytes, since the element's part starts at ofs; a result
    // below ofs means the mix failed.
    const uint32_t end = model.MixCount(t, n, fg, overlap, ofs, mute);
    const uint64_t cap = svk::limits::soundByteCap(fmt);
    // The cap applies only to a usable count; a count below ofs is reported on its own below.
    if (!model.MixRefusal.empty() || (end >= ofs && end > cap)) {
        // Refused before anything is allocated: too long for one sound.
        if (!model.MixRefusal.empty())
            std::fprintf(stderr, "svk-tool render: %s\n", model.MixRefusal.c_str());
        else
            std::fprintf(stderr,
                         "svk-tool render: element %lld of type %lld at offset %u would make "
                         "%u bytes (%.3f s); a sound may take at most %llu bytes (%.0f s)\n",
                         no, tp, ofs, end, svk::limits::bytesToSeconds(fmt, end),
                         static_cast<unsigned long long>(cap), svk::limits::kMaxSoundSeconds);
        return 1;
    }
    if (end < ofs) {
        std::fprintf(stderr,
                     "svk-tool render: element %lld of type %lld could not be mixed "
                     "(its times or the lesson's parameters are unusable)\n",
                     no, tp);
        return 1;
    }
    std::vector<char> buf;
    try {
        buf.assign(end, 0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "svk-tool render: not enough memory for %u bytes\n", end);
        return 1;
    }
    const uint32_t filled = model.MixSet(t, n, fg, overlap, buf.data(), ofs, mute);
    if (filled != end) { // the two passes always agree; guard the file anyway
        std::fprintf(stderr, "svk-tool render: mixing gave %u bytes, counting %u\n", filled, end);
        return 1;
    }
    // At speed 1.0 the percent is 100, and the buffer is written exactly as mixed.
    if (svk::speedPercent(speed) != 100) {
        // The element's part (after the offset) is stretched; the offset's
        // silence stays as long as asked.
        std::string error;
        // For example, with ofs 8000 and end 48000, the 40,000 bytes after the offset are
        // stretched and the first 8000 are kept as they are.
        const std::vector<char> part(buf.begin() + ofs, buf.end());
        const auto stretcher = svk::stretch::makeRubberBandStretcher(svk::stretch::kPlayerEngine);
        // stretchBytes gives no result on failure and puts its reason in error.
        const auto slow = svk::stretch::stretchBytes(*stretcher, part, fmt, speed, error);
        if (!slow) {
            std::fprintf(stderr, "svk-tool render: %s\n", error.c_str());
            return 1;
        }
        // The buffer is cut back to the offset's bytes, and the stretched part is appended after
        // them.
        buf.resize(ofs);
        buf.insert(buf.end(), slow->begin(), slow->end());
    }
    try {
        svk::writeWavFile(out, fmt, buf.data(), buf.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "svk-tool render: %s\n", e.what());
        return 1;
    }
    // The seconds come from the final size, so they include the offset and any stretch.
    const double secs = fmt.nAvgBytesPerSec ? double(buf.size()) / fmt.nAvgBytesPerSec : 0.0;
    char at[32] = "";
    // The speed appears only when the mix was stretched, as in ", at 0.75x".
    if (svk::speedPercent(speed) != 100) std::snprintf(at, sizeof at, ", at %.2fx", speed);
    std::printf("%s: %zu bytes, %.3f s (%s%s%s)\n", out.c_str(), buf.size(), secs,
                fg && tp != kTypeAnnounce ? "overlapped" : "plain", mute ? ", silent" : "", at);
    return 0;
}
