// What the take session tells the learner about, as a named notice; the
// technical line travels beside it. The Japanese wording of each notice
// lives with the window that shows it (mainwindow/TakeNoticeText.h).
#pragma once

namespace svk::takes {

enum class TakeNotice {
    InputUnavailable, // the input could not be opened: recording pauses
    SaveFailedDiskFull,
    SaveFailed,
    NoTakeYet,
    NothingToRecord,      // the record button with no element to play
    StoredTakeUnreadable, // a kept take picked from the list cannot be read
};

} // namespace svk::takes
