// A RunnerPlayer whose sounds end when its owner says so: it records every
// request and keeps the one pending, as a player with a single output does (a
// new request or a stop drops the pending one without completing it).
#pragma once

#include "runner/RunnerPorts.h"

#include <functional>
#include <optional>
#include <vector>

namespace svk {

class ManualPlayer : public RunnerPlayer {
public:
    struct Request {
        int32_t flags = 0;
        bool byProcFunc = false;
        uint32_t bytes = 0;
    };

    // Called by completeNext() with the finished request's flags.
    std::function<void(int32_t)> onDone;

    std::vector<Request> requests; // every play request in order
    int stopCount = 0;
    // Whether a request is heard as soon as it is made; a test that clears it
    // says when with hear().
    bool heardAtOnce = true;

    void SetOptionWav(const char*, uint32_t sz) override { size_ = sz; }
    void PlayOptionWav(int32_t woWriteCd, bool byProcFunc) override {
        requests.push_back({woWriteCd, byProcFunc, size_});
        heard_ = heardAtOnce;
        // An empty buffer plays as nothing and never completes.
        pending_.reset();
        if (size_ > 0) pending_ = woWriteCd;
    }
    void woStop() override {
        ++stopCount;
        pending_.reset();
    }
    bool playing() const { return pending_.has_value(); }
    bool requestHeard() override { return heard_; }
    void hear() { heard_ = true; }
    // Ends the pending sound; false when nothing was playing.
    bool completeNext() {
        if (!pending_) return false;
        int32_t flags = *pending_;
        pending_.reset();
        if (onDone) onDone(flags);
        return true;
    }

private:
    uint32_t size_ = 0;
    bool heard_ = true;
    std::optional<int32_t> pending_;
};

} // namespace svk
