// TWaveOutPl's play requests, stop, close and device notification handler.
// A request hands the caller's buffer to the device as one block, queued by a
// call posted to the user-interface thread; the block's end is reported by
// the device on its own thread and the completion is posted back to the
// user-interface thread, where it is dropped if the request was cut short.
#include "audio/PcmPlayer.h"

std::mutex& TWaveOutPl::playerLock() {
    // Created on first use and never destroyed: notifications may still
    // arrive while static objects are torn down.
    static auto* lock = new std::mutex;
    return *lock;
}

void TWaveOutPl::post(svk::UiTask task) {
    if (postToUi_)
        postToUi_(std::move(task));
    else
        task();
}

void TWaveOutPl::SetOptionWav(const char* pC, uint32_t sz) {
    oDataOption.makeSingle(pC, sz);
}

// Stops whatever plays. Blocks the reset returns complete nothing; the
// device is never reset from within a notification.
void TWaveOutPl::resetDevice(bool byProcFunc) {
    fcStop = true;
    if (!byProcFunc && InWaveOutProc.load() == 0 && oWav_OutDevHnd) oWav_OutDevHnd->reset();
    fcStop = false;
}

void TWaveOutPl::PlayOptionWav(int32_t woWriteCd, bool byProcFunc) {
    if (!OnOpen || !oWav_OutDevHnd) return; // no device: the request ends quietly
    OutputDevice& device = *oWav_OutDevHnd;
    TWavePack& P = oDataOption;
    const uint64_t gen = ++requestGen_; // cuts every earlier request short
    {
        std::lock_guard<std::mutex> lock(playerLock());
        retireGrowBlocks();
        pCurData = &P;
        cbStartFR = 0;
        cbEndFR = P.TotalSize;
        cbCurFR = 0; // PlayOptionWav always starts at the first byte
        // The header of the request before the previous one is free again.
        device.unprepare(&pHeader1stNx->oWH);
        pHeader1stNx->oWH = wavehdr_tag{};
        if (cbStartFR < P.offset + int64_t(P.size)) {
            TWAVEHDRLAP& h = *pHeader1stNx;
            h.pl = true;
            h.fn = true;
            h.ofs = cbCurFR;
            h.lpInc = uint32_t(cbEndFR - cbCurFR);
            h.oWH.lpData = P.ptr + (cbCurFR - P.offset);
            h.oWH.dwBufferLength = uint32_t(cbEndFR - cbCurFR);
            h.oWH.dwFlags = 0;
            h.oWH.dwLoops = 0;
        }
    }
    resetDevice(byProcFunc);
    TWAVEHDRLAP* header;
    {
        std::lock_guard<std::mutex> lock(playerLock());
        std::swap(pHeader1stCr, pHeader1stNx);
        device.prepare(&pHeader1stCr->oWH);
        pCurHeader = pHeader1stCr;
        header = pCurHeader;
        if (header->oWH.dwBufferLength == 0) return; // empty: nothing plays, nothing completes
        WaveOutWriteCd = woWriteCd;
        OnPlay = true;
    }
    postWrite(gen, header);
}

void TWaveOutPl::postWrite(uint64_t gen, TWAVEHDRLAP* header) {
    // The block goes to the device from the user-interface thread once the
    // caller is back in its event loop, unless a later request, a stop or a
    // close came first.
    std::weak_ptr<bool> alive = alive_;
    post([this, alive, gen, header] {
        if (alive.expired() || gen != requestGen_ || !OnOpen || !oWav_OutDevHnd) return;
        std::lock_guard<std::mutex> lock(playerLock());
        queuedGen_ = gen;
        oWav_OutDevHnd->write(&header->oWH);
    });
}

void TWaveOutPl::postCompletion(uint64_t gen, int32_t code) {
    std::weak_ptr<bool> alive = alive_;
    post([this, alive, gen, code] {
        if (alive.expired() || gen != requestGen_) return; // cut short meanwhile
        FinState = pFunc ? pFunc(code) : 0;
    });
}

void TWaveOutPl::woNotify(wavehdr_tag* block) {
    std::lock_guard<std::mutex> lock(playerLock());
    ++InWaveOutProc;
    if (fcStop) {
        OnPlay = false; // returned by a reset: completes nothing
    } else if (pCurHeader && block == &pCurHeader->oWH && OnPlay) {
        // The awaited block has played to its end. A block that is not
        // the awaited one (a late return of an earlier request) is only
        // bookkeeping and completes nothing.
        OnPlay = false;
        postCompletion(queuedGen_, WaveOutWriteCd);
    } else if (growPlayed_ < growBlocks_.size() && block == &growBlocks_[growPlayed_]->oWH) {
        ++growPlayed_; // a part of a growing sound played; more may follow
    }
    --InWaveOutProc;
}

void TWaveOutPl::woStop() {
    ++requestGen_;
    if (!OnOpen) return;
    resetDevice(false);
    {
        std::lock_guard<std::mutex> lock(playerLock());
        retireGrowBlocks();
    }
    // A block still waiting to be queued never reaches the device, so it
    // brings no notification: the player is idle now either way.
    OnPlay = false;
}

void TWaveOutPl::woClose() {
    woStop();
    if (!OnOpen) return;
    OnOpen = false;
    OnPlay = false;
    if (oWav_OutDevHnd) {
        {
            std::lock_guard<std::mutex> lock(playerLock());
            oWav_OutDevHnd->unprepare(&oHeader1stA.oWH);
            oWav_OutDevHnd->unprepare(&oHeader1stB.oWH);
        }
        oWav_OutDevHnd->close();
    }
}

bool TWaveOutPl::requestHeardAt(std::chrono::steady_clock::time_point& at) {
    std::lock_guard<std::mutex> lock(playerLock());
    // A growing sound is first heard with its first part.
    const TWAVEHDRLAP* first = growBlocks_.empty() ? pCurHeader : growBlocks_.front().get();
    if (!OnOpen || !oWav_OutDevHnd || !first) return false;
    return oWav_OutDevHnd->blockHeardAt(&first->oWH, at);
}
