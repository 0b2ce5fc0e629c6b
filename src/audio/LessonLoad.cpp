// The all-or-nothing lesson load: read everything, then swap it in.
#include "audio/LessonLoad.h"

namespace svk {

ReadLessonResult readLessonFile(LessonFile& file, const TDorBase& current,
                                const tWAVEFORMATEX& currentFormat) {
    // Everything is read into r, and the caller's model and format are only read from, so an
    // exception thrown while reading leaves the loaded lesson untouched.
    ReadLessonResult r;
    r.model.keepAcrossLoad(current);
    r.model.wpsInit();

    r.format = currentFormat;
    r.hasRecording = TWaveOutPl::readWaveSection(file, r.format, r.recording);

    r.model.ReadDorData(file);
    // The lesson and announcement blocks are optional; cluster 0 is selected only when a lesson
    // block was read.
    if (!file.atEnd()) {
        r.model.ReadLesson(file);
        r.model.selLsnClstX(0);
    }
    if (!file.atEnd()) {
        uint32_t size = 0; // 0 exactly when the announcement audio was dropped
        TWaveOutPl::readAnnouncementSection(file, r.format, r.announce, size);
        r.hasAnnouncement = true;
        r.model.ReadAnnounce(file);
    }
    return r;
}

void installLesson(ReadLessonResult&& r, TDorBase& model, TWaveOutPl& player,
                   SampleBuffer& announce) {
    static_cast<TDorBase&>(model) = std::move(static_cast<TDorBase&>(r.model));
    // The announcement is moved into the caller's buffer before the model is pointed at it, so the
    // model's pointer refers to that buffer and not to r.announce, which no longer holds the
    // samples.
    announce = std::move(r.announce);
    if (r.hasRecording)
        player.installRecording(r.format, std::move(r.recording));
    else
        player.oWav_WaveFormatEx = r.format;
    model.setSource(player.getDataFormat(), player.getSourcePtr(), player.getSourceBytes());
    if (announce.empty())
        model.setAnnounce(nullptr, 0);
    else
        model.setAnnounce(announce.data(), announce.size());
    player.woOpen();
}

void loadLesson(LessonFile& file, TDorBase& model, TWaveOutPl& player,
                SampleBuffer& announce) {
    installLesson(readLessonFile(file, model, player.getDataFormat()), model, player, announce);
}

void loadLesson(const std::string& path, TDorBase& model, TWaveOutPl& player,
                SampleBuffer& announce) {
    LessonFile file = LessonFile::open(path);
    loadLesson(file, model, player, announce);
}

} // namespace svk
