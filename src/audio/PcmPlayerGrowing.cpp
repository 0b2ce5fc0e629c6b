// TWaveOutPl's growing requests: a sound that is still being made (a slowed
// element while it is stretched) plays from its first part, and each later
// part goes to the device as a block of its own behind the ones queued.
#include "audio/PcmPlayer.h"

void TWaveOutPl::retireGrowBlocks() {
    if (oWav_OutDevHnd)
        for (auto& h : growBlocksOld_)
            oWav_OutDevHnd->unprepare(&h->oWH);
    growBlocksOld_ = std::move(growBlocks_);
    growBlocks_.clear();
    growData_ = nullptr;
    growQueued_ = 0;
    growPlayed_ = 0;
    growing_ = false;
}

void TWaveOutPl::PlayGrowingWav(const char* p, uint32_t ready, int32_t woWriteCd) {
    if (!OnOpen || !oWav_OutDevHnd) return; // no device: the request ends quietly
    ++requestGen_;                          // cuts every earlier request short
    resetDevice(false);
    {
        std::lock_guard<std::mutex> lock(playerLock());
        retireGrowBlocks();
        // Until the last part is queued no block is the one that completes.
        pCurHeader = nullptr;
        growData_ = p;
        growing_ = true;
        WaveOutWriteCd = woWriteCd;
        OnPlay = true;
    }
    if (ready > 0) queueGrowBlock(ready, false);
}

void TWaveOutPl::GrowOptionWav(uint32_t ready, bool last) {
    if (!growing_ || ready < growQueued_) return;
    if (ready > growQueued_) return queueGrowBlock(ready, last);
    if (!last) return;
    // Nothing new, but the sound is whole: the last block queued ends it,
    // unless it has already played (the parts fell behind), and then the
    // request is over now.
    std::lock_guard<std::mutex> lock(playerLock());
    growing_ = false;
    if (growPlayed_ < growBlocks_.size()) {
        pCurHeader = growBlocks_.back().get();
        return;
    }
    OnPlay = false;
    postCompletion(requestGen_, WaveOutWriteCd);
}

void TWaveOutPl::queueGrowBlock(uint32_t ready, bool last) {
    auto block = std::make_unique<TWAVEHDRLAP>();
    TWAVEHDRLAP* header = block.get();
    header->pl = true;
    header->fn = last;
    header->ofs = growQueued_;
    header->lpInc = ready - growQueued_;
    header->oWH.lpData = growData_ + growQueued_;
    header->oWH.dwBufferLength = ready - growQueued_;
    {
        std::lock_guard<std::mutex> lock(playerLock());
        oWav_OutDevHnd->prepare(&header->oWH);
        growBlocks_.push_back(std::move(block));
        growQueued_ = ready;
        if (last) {
            growing_ = false;
            pCurHeader = header;
        }
    }
    // Queued from the user-interface thread like a whole request's block,
    // so the parts reach the device in order and none after a later request.
    postWrite(requestGen_, header);
}
