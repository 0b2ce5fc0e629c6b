// English subtitles and the Japanese meaning read for a lesson from a
// recording, from files or from the recording's own text tracks.
#include "align/RecordingInputs.h"

#include "model/Cp932.h"
#include "model/FileAccess.h"

#include <algorithm>
#include <stdexcept>

namespace svk::build {

using namespace svk::align;

namespace {

// The recording's own track: asked by number, else the tagged one.
std::vector<Cue> trackCues(const std::string& recording, int track, bool japanese) {
    // A negative track asks defaultSubtitleTrack to choose from the listed tracks. It gives a
    // negative number when none fits, which is refused as NoTrack.
    if (track < 0) track = defaultSubtitleTrack(listSubtitleTracks(recording), japanese);
    if (track < 0)
        throw SubtitleError(SubtitleFailure::NoTrack,
                            "the recording \"" + recording + "\" has no " +
                                (japanese ? "Japanese" : "English") + " text subtitle track");
    return readSubtitleTrack(recording, track);
}

bool isRecording(const std::string& path, const std::string& recording) {
    // An empty path stands for the recording itself, and sameFile also catches another spelling of
    // the recording's path.
    return path.empty() || path == recording || sameFile(path, recording);
}

} // namespace

std::vector<Cue> readEnglishSubtitles(const std::string& path, int track,
                                      const std::string& recording) {
    if (isRecording(path, recording)) return trackCues(recording, track, false);
    return readSubtitleFile(path);
}

JapaneseInput readJapanese(const std::string& path, int track, const std::string& recording) {
    JapaneseInput in;
    // With neither a path nor a track, nothing is read and `given` stays false.
    if (path.empty() && track < 0) return in;
    in.given = true;
    in.timed = true;
    if (isRecording(path, recording)) {
        in.cues = trackCues(recording, track, true);
        return in;
    }
    if (subtitleFileName(path)) {
        in.cues = readSubtitleFile(path);
        return in;
    }
    // Any other name: subtitles when it holds some, else one line per sentence.
    try {
        in.cues = readSubtitleFile(path);
        return in;
    } catch (const SubtitleError& e) {
        // Only a file that holds no subtitle format or no cue falls through to being read as plain
        // lines. Any other subtitle failure is rethrown as std::runtime_error, its detail
        // appended.
        if (e.code() != SubtitleFailure::UnknownFormat && e.code() != SubtitleFailure::NoCues)
            throw std::runtime_error(e.what() + (e.detail().empty() ? "" : ": " + e.detail()));
    }
    in.timed = false;
    in.lines = readRegularFile(path, kMaxSubtitleBytes);
    return in;
}

std::string cp932Safe(std::string_view utf8, size_t& dropped) {
    std::string out;
    size_t at = 0;
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        // The sequence length comes from the UTF-8 lead byte. A stray continuation byte, or any
        // byte from 0x80 to 0xBF, is taken alone.
        size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text takes only the bytes that are left.
        n = std::min(n, utf8.size() - at);
        const std::string_view ch = utf8.substr(at, n);
        at += n;
        try {
            (void)svk::utf8ToCp932(ch);
            out += ch;
        } catch (const svk::EncodingError&) {
            ++dropped;
        }
    }
    return out;
}

} // namespace svk::build
