// The learner's takes on disk: per lesson (its content hash, as the history
// names it) and element, FLAC files in the per-user data folder, written
// atomically. The newest few takes of each element are kept and all takes
// together stay under a size cap, the oldest going first; that pruning runs
// on a worker (thousands of files take seconds to delete), never in the
// caller's thread; saveLater does the encoding and the writing there too.
// Pure C++: the FLAC coding goes through libsndfile,
// opened on the first save or load.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace svk::takes {

// Which element a take belongs to.
struct TakeKey {
    std::string lessonHash; // the lesson file's content hash (32 hex digits)
    int32_t tp = 0;         // element type
    int32_t no = 0;         // element number
};

struct TakeLimits {
    int keepPerElement = 5;
    uint64_t maxTotalBytes = 200ull * 1024 * 1024;
};

// Why a take was not saved or loaded.
enum class TakeError {
    None,
    DiskFull,   // no room on the disk (or over the file size limit)
    NoLibrary,  // libsndfile could not be opened
    Unreadable, // a stored take that is not a readable mono sound
    Io,         // any other failure of the file system
};

struct TakeResult {
    TakeError error = TakeError::None;
    std::string detail; // the technical reason, English
    std::string path;   // the take's file, when saved or loaded
    bool ok() const { return error == TakeError::None; }
};

// One stored take.
struct StoredTake {
    std::string path;
    int64_t timeMs = 0; // when it was recorded (ms since the epoch)
    uint64_t bytes = 0;
};

class TakeStore {
public:
    // Runs a job on a worker thread.
    using Post = std::function<void(std::function<void()>)>;

    // `folder`: where the takes live (created on the first save). Pruning
    // runs on a thread of the store's own, joined when the store goes.
    explicit TakeStore(std::string folder);
    ~TakeStore();
    TakeStore(const TakeStore&) = delete;
    TakeStore& operator=(const TakeStore&) = delete;

    // Pruning jobs go to `post` instead (its jobs must have run before the
    // store is destroyed).
    void setPruneWorker(Post post) { post_ = std::move(post); }

    const std::string& folder() const { return folder_; }
    // New limits; lower ones prune the store on the worker.
    void setLimits(const TakeLimits& limits);
    TakeLimits limits() const;

    // Saves a mono 16-bit take recorded at `timeMs`, then has the worker
    // trim the store to its limits. A failed save leaves every earlier take,
    // no partial file and no empty folder behind.
    TakeResult save(const TakeKey& key, const std::vector<int16_t>& samples, unsigned rate,
                    int64_t timeMs);
    // Saves as save() does, on the store's worker: after every save asked
    // for before, so takes reach the disk in the order they were made. The
    // worker hands the result to `done`.
    void saveLater(const TakeKey& key, std::vector<int16_t> samples, unsigned rate, int64_t timeMs,
                   std::function<void(TakeResult)> done);
    // The element's takes, newest first.
    std::vector<StoredTake> takesOf(const TakeKey& key) const;
    TakeResult load(const std::string& path, std::vector<int16_t>& samples, unsigned& rate) const;
    // Every take of the store, oldest first.
    std::vector<StoredTake> allTakes() const;
    // Keeps the newest takes of each element and the total under the cap,
    // in the calling thread.
    void prune();
    // Waits until the saves and the pruning asked of the worker have ended
    // (pruning on the own worker only).
    void waitForPrune();

private:
    std::string elementFolder(const TakeKey& key) const;
    void requestPrune();
    // Removes an element's folder and its lesson's when they are empty.
    void removeEmptyFolders(const std::string& elementFolder);

    std::string folder_;
    mutable std::mutex limitsLock_;
    TakeLimits limits_;
    // Held while a save makes its folder and file, and while pruning
    // removes empty folders, so neither loses the other's folder.
    std::mutex foldersLock_;
    std::atomic<bool> pruneQueued_{false};
    Post post_;
    class Worker;
    std::unique_ptr<Worker> worker_;
};

// The newest take of a lesson (over all its elements); false when it has none.
bool newestTakeOf(const TakeStore& store, const std::string& lessonHash, TakeKey& key,
                  StoredTake& take);
// The time a take's file is named by; false for a name that is not a take's.
bool takeTimeOfPath(const std::string& path, int64_t& timeMs);

// Encodes a mono 16-bit sound as FLAC bytes; false with the reason.
bool encodeFlac(const std::vector<int16_t>& samples, unsigned rate, std::vector<char>& out,
                TakeResult& result);

} // namespace svk::takes
