// Loading a lesson file, all or nothing: every block is read into fresh
// objects, which replace the model, the player's recording and the
// announcement audio only when the whole file has been read. A file that
// fails leaves the lesson loaded before exactly as it was. svk-tool and the
// player window load through these functions.
#pragma once
#include "model/LessonModel.h"
#include "model/LessonFile.h"
#include "model/SampleBuffer.h"
#include "audio/PcmPlayer.h"

#include <string>
#include <vector>

namespace svk {

// A lesson file read completely, not yet handed to anyone.
struct ReadLessonResult {
    TDorBase model;               // after the derivations, first selection, cluster 0
    tWAVEFORMATEX format{};       // the recording's format
    bool hasRecording = false;    // block A had a "data" chunk
    SampleBuffer recording;       // its samples
    bool hasAnnouncement = false; // block D was present
    SampleBuffer announce;        // announcement audio kept (empty when dropped)
};

// Reads every block of the file. `current` gives what a load keeps (the
// element panel's overlap, the runner's lesson copy ...) and the format of the
// recording loaded so far. Throws FormatError for a damaged file.
ReadLessonResult readLessonFile(LessonFile& file, const TDorBase& current,
                                const tWAVEFORMATEX& currentFormat);

// Swaps a read lesson in: the model, the player's recording (then the device
// is opened with its format) and the announcement audio; finally the model
// points at the player's samples and at the announcement buffer. Throws
// DeviceOpenError when the device refuses the format: everything else is in
// place then, so the caller may give the player another device and call
// player.woOpen() again.
void installLesson(ReadLessonResult&& lesson, TDorBase& model, TWaveOutPl& player,
                   SampleBuffer& announce);

// Opens the file read-only (OpenError when it cannot), reads it and installs it.
void loadLesson(const std::string& path, TDorBase& model, TWaveOutPl& player,
                SampleBuffer& announce);
void loadLesson(LessonFile& file, TDorBase& model, TWaveOutPl& player, SampleBuffer& announce);

} // namespace svk
