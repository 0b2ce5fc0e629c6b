// The element panel's loop: plays one sound round after round with a pause
// between, each round at its own speed, until its rounds are done or the
// learner stops it. It is driven from the UI thread by the end of each
// round's sound and by a timer for the pause; what it plays and how it waits
// go through LoopPorts, so it runs without Qt and without a sound device.
#pragma once

#include "runner/LoopSettings.h"

#include <functional>

namespace svk {

struct LoopPorts {
    // Plays the loop's sound once at `speed`; false when nothing could be
    // played (the loop then ends).
    std::function<bool(double speed)> playRound;
    // Arms a one-shot timer that calls LoopRunner::pauseOver after `ms`;
    // cancelPause disarms it.
    std::function<void(int ms)> startPause;
    std::function<void()> cancelPause;
    // Silences the round playing now.
    std::function<void()> stopSound;
    // The loop started, went on to another round or the pause, or ended.
    std::function<void()> changed;
};

class LoopRunner {
public:
    enum class Phase { Idle, Playing, Pausing };

    explicit LoopRunner(LoopPorts ports) : ports_(std::move(ports)) {}

    // Starts over at the first round (a loop running is stopped first);
    // false when its sound could not be played.
    bool start(const LoopSettings& settings);
    // The round's sound played to its end: the pause, or the end of the loop.
    void roundDone();
    // The pause is over: the next round.
    void pauseOver();
    // Stops the loop, its sound or its pause; false when none ran, so that
    // the key that stops it keeps its other meaning then.
    bool stop();
    // Another sound took the player's place: the loop ends, leaving that
    // sound alone.
    void interrupted();

    bool running() const { return phase_ != Phase::Idle; }
    Phase phase() const { return phase_; }
    int round() const { return round_; } // from 0
    int rounds() const { return settings_.rounds; }
    double speed() const { return loopRoundSpeed(settings_, round_); }

private:
    bool playRound();
    void end();
    void changed() {
        if (ports_.changed) ports_.changed();
    }

    LoopPorts ports_;
    LoopSettings settings_;
    Phase phase_ = Phase::Idle;
    int round_ = 0;
};

} // namespace svk
