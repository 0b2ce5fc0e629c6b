// The element panel's loop (see LoopRunner.h).
#include "runner/LoopRunner.h"

namespace svk {

bool LoopRunner::start(const LoopSettings& settings) {
    // Stopping first cancels the old loop's pause or sound through the ports before the new
    // settings replace it.
    stop();
    settings_ = settings;
    round_ = 0;
    return playRound();
}

bool LoopRunner::playRound() {
    phase_ = Phase::Playing;
    // A missing playRound port counts as a failed play, so the loop ends at once.
    if (!ports_.playRound || !ports_.playRound(speed())) {
        end();
        return false;
    }
    changed();
    return true;
}

void LoopRunner::roundDone() {
    // A round's end that arrives after a stop belongs to no loop.
    if (phase_ != Phase::Playing) return;
    // With rounds 0 no round is last; with rounds 3, round 2 is last since 2 + 1 >= 3.
    const bool last = settings_.rounds > 0 && round_ + 1 >= settings_.rounds;
    if (last) {
        end();
        return;
    }
    ++round_;
    // With no pause the next round starts at once, never entering Pausing.
    if (settings_.pauseMs <= 0) {
        playRound();
        return;
    }
    phase_ = Phase::Pausing;
    if (ports_.startPause) ports_.startPause(settings_.pauseMs);
    changed();
}

void LoopRunner::pauseOver() {
    if (phase_ != Phase::Pausing) return;
    playRound();
}

bool LoopRunner::stop() {
    if (phase_ == Phase::Idle) return false;
    if (phase_ == Phase::Pausing && ports_.cancelPause) ports_.cancelPause();
    if (phase_ == Phase::Playing && ports_.stopSound) ports_.stopSound();
    end();
    return true;
}

void LoopRunner::interrupted() {
    // Unlike stop, stopSound is not called: the sound now playing is not the loop's.
    if (phase_ == Phase::Idle) return;
    if (phase_ == Phase::Pausing && ports_.cancelPause) ports_.cancelPause();
    end();
}

void LoopRunner::end() {
    phase_ = Phase::Idle;
    changed();
}

} // namespace svk
