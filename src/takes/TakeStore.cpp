// The takes store: FLAC encoded in memory through libsndfile's virtual I/O,
// then written to a temporary file, synced and renamed over, so a take on
// disk is always whole; a full disk is told apart by the write's errno.
#include "takes/TakeStore.h"

#include "audio/SndfileApi.h"
#include "model/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace svk::takes {

namespace {

// Takes are named prefix, zero-padded milliseconds, then suffix; parseTakeName accepts only names
// of that shape.
constexpr const char* kPrefix = "take-";
constexpr const char* kSuffix = ".flac";

// A growable buffer that libsndfile writes into and seeks over.
struct MemoryFile {
    std::vector<char> bytes;
    // The read/write cursor; a seek may leave it past the end of bytes, and the next write grows
    // the buffer to reach it.
    sf_count_t at = 0;
};

// Builds libsndfile's virtual I/O callbacks; each one casts its user pointer to the MemoryFile
// given to open_virtual.
SF_VIRTUAL_IO memoryIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* u) -> sf_count_t {
        return sf_count_t(static_cast<MemoryFile*>(u)->bytes.size());
    };
    io.seek = [](sf_count_t offset, int whence, void* u) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(u);
        // Any whence other than SEEK_CUR or SEEK_END is treated as SEEK_SET.
        sf_count_t base = whence == SEEK_CUR   ? f->at
                          : whence == SEEK_END ? sf_count_t(f->bytes.size())
                                               : 0;
        // A seek before the start is clamped to 0 rather than failing.
        f->at = std::max<sf_count_t>(0, base + offset);
        return f->at;
    };
    io.read = [](void* ptr, sf_count_t count, void* u) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(u);
        // Reading at or past the end returns 0 bytes and leaves the cursor where it was.
        const sf_count_t left = std::max<sf_count_t>(0, sf_count_t(f->bytes.size()) - f->at);
        const sf_count_t n = std::min(count, left);
        if (n > 0) std::memcpy(ptr, f->bytes.data() + f->at, size_t(n));
        f->at += n;
        return n;
    };
    io.write = [](const void* ptr, sf_count_t count, void* u) -> sf_count_t {
        auto* f = static_cast<MemoryFile*>(u);
        // Writing past the end grows the vector, and any gap left by an earlier seek is filled
        // with zero bytes.
        if (size_t(f->at + count) > f->bytes.size()) f->bytes.resize(size_t(f->at + count));
        std::memcpy(f->bytes.data() + f->at, ptr, size_t(count));
        f->at += count;
        return count;
    };
    io.tell = [](void* u) -> sf_count_t { return static_cast<MemoryFile*>(u)->at; };
    return io;
}

std::string keyPart(int32_t v) {
    return std::to_string(v);
}

// Requires the prefix, the suffix and a non-empty run of decimal digits between them. For example,
// "take-000000000001234.flac" gives 1234, while "take-.flac" and "take-12a.flac" are rejected.
bool parseTakeName(const std::string& name, int64_t& timeMs) {
    const size_t p = std::strlen(kPrefix), s = std::strlen(kSuffix);
    if (name.size() <= p + s || name.compare(0, p, kPrefix) != 0 ||
        name.compare(name.size() - s, s, kSuffix) != 0)
        return false;
    const std::string digits = name.substr(p, name.size() - p - s);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
    timeMs = std::stoll(digits);
    return true;
}

// Pads to at least 15 digits, so names of non-negative times within that width sort by name in
// time order. For example, 1234 becomes "take-000000000001234.flac".
std::string takeName(int64_t timeMs) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%015lld%s", kPrefix, static_cast<long long>(timeMs),
                  kSuffix);
    return text;
}

// Lists the take files in one folder, newest first. Other files and subfolders are skipped, a
// missing folder gives an empty list, and a size that cannot be read counts as 0 bytes, so pruning
// may keep more than the cap.
std::vector<StoredTake> takesIn(const fs::path& dir) {
    std::vector<StoredTake> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        int64_t t = 0;
        if (!it->is_regular_file(ec) || !parseTakeName(it->path().filename().string(), t)) continue;
        const auto size = it->file_size(ec);
        out.push_back({it->path().string(), t, ec ? 0 : uint64_t(size)});
    }
    std::sort(out.begin(), out.end(),
              [](const StoredTake& a, const StoredTake& b) { return a.timeMs > b.timeMs; });
    return out;
}

// A failure caused by the system error `error`: a full disk is told apart.
TakeResult failure(int error, std::string detail) {
    TakeResult r;
    // Out of space, file too large and quota exceeded all count as a full disk; every other errno
    // is a plain I/O failure.
    r.error = (error == ENOSPC || error == EFBIG || error == EDQUOT) ? TakeError::DiskFull
                                                                     : TakeError::Io;
    r.detail = std::move(detail);
    return r;
}

TakeResult ioFailure(int error, const std::string& what) {
    return failure(error, what + ": " + std::strerror(error));
}

// Writes the bytes in one atomic replace of `target`: a failed write leaves
// nothing behind.
TakeResult writeAtomically(const fs::path& target, const std::vector<char>& bytes) {
    try {
        replaceFileAtomically(target.string(), [&](int fd) -> std::string {
            return writeAll(fd, bytes.data(), bytes.size()) ? std::string() : std::strerror(errno);
        });
    } catch (const FileWriteError& e) {
        return failure(e.error(), e.what());
    }
    TakeResult r;
    r.path = target.string();
    return r;
}

} // namespace

// Encodes mono 16-bit FLAC into memory. out is replaced only on success. A missing library or a
// rate libsndfile refuses is reported as NoLibrary, and an open or write failure as Io.
bool encodeFlac(const std::vector<int16_t>& samples, unsigned rate, std::vector<char>& out,
                TakeResult& result) {
    std::string error;
    const SndfileApi* lib = sharedSndfileApi(error);
    if (!lib) {
        result.error = TakeError::NoLibrary;
        result.detail = error;
        return false;
    }
    SF_INFO info{};
    info.samplerate = int(rate);
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    if (!lib->format_check(&info)) {
        result.error = TakeError::NoLibrary;
        result.detail = "libsndfile cannot write FLAC at " + std::to_string(rate) + " Hz";
        return false;
    }
    MemoryFile file;
    // The reservation is only a starting size; the write callback grows the buffer as needed.
    file.bytes.reserve(samples.size() + 4096);
    SF_VIRTUAL_IO io = memoryIo();
    SNDFILE* sf = lib->open_virtual(&io, SFM_WRITE, &info, &file);
    if (!sf) {
        result.error = TakeError::Io;
        result.detail = std::string("libsndfile: ") + lib->strerror(nullptr);
        return false;
    }
    const sf_count_t written = lib->writef_short(sf, samples.data(), sf_count_t(samples.size()));
    const bool ok = written == sf_count_t(samples.size());
    // The error text is read before close, while the handle it is asked about is still open.
    if (!ok) result.detail = std::string("libsndfile: ") + lib->strerror(sf);
    lib->close(sf);
    if (!ok) {
        result.error = TakeError::Io;
        return false;
    }
    out = std::move(file.bytes);
    return true;
}

// The store's own pruning thread: one job at a time, started on the first.
class TakeStore::Worker {
public:
    // stop_ is checked before each job is taken, so a job running now finishes (join waits for
    // it), but queued jobs not yet started are dropped.
    ~Worker() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    void post(std::function<void()> job) {
        std::lock_guard lock(m_);
        jobs_.push_back(std::move(job));
        // The thread starts lazily with the first job, so a store that never saves or prunes runs
        // no thread.
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
        wake_.notify_all();
    }
    // Waits for every queued job, including saves from saveLater, not only prunes; busy_ keeps it
    // from returning while a taken job still runs.
    void waitIdle() {
        std::unique_lock lock(m_);
        idle_.wait(lock, [&] { return jobs_.empty() && !busy_; });
    }

private:
    void loop() {
        std::unique_lock lock(m_);
        while (true) {
            wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (stop_) return;
            auto job = std::move(jobs_.front());
            // Jobs are taken from the front, so they run in the order they were posted.
            jobs_.erase(jobs_.begin());
            busy_ = true;
            // The job runs with the lock released, so post and waitIdle are not held up for the
            // length of an encode or a prune.
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            idle_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::vector<std::function<void()>> jobs_;
    bool stop_ = false, busy_ = false;
    std::thread thread_;
};

TakeStore::TakeStore(std::string folder)
    : folder_(std::move(folder)), worker_(std::make_unique<Worker>()) {}

TakeStore::~TakeStore() {
    worker_.reset(); // joins a pruning under way before the members go
}

// Pruning runs only when either limit goes down. For example, keeping 5 and then 3 per element
// prunes, while raising 3 to 5 removes nothing.
void TakeStore::setLimits(const TakeLimits& limits) {
    bool lower = false;
    {
        std::lock_guard lock(limitsLock_);
        lower = limits.keepPerElement < limits_.keepPerElement ||
                limits.maxTotalBytes < limits_.maxTotalBytes;
        limits_ = limits;
    }
    if (lower) requestPrune();
}

TakeLimits TakeStore::limits() const {
    std::lock_guard lock(limitsLock_);
    return limits_;
}

// The flag is cleared when the job starts, not when it ends, so a request made during a prune
// queues one more. The job goes through post_ when that is set, else to the store's worker.
void TakeStore::requestPrune() {
    // Requests while one waits add nothing: the waiting one reads the
    // latest limits and files when it runs.
    if (pruneQueued_.exchange(true)) return;
    auto job = [this] {
        pruneQueued_.store(false);
        prune();
    };
    if (post_)
        post_(job);
    else
        worker_->post(job);
}

void TakeStore::waitForPrune() {
    worker_->waitIdle();
}

// Removes the element folder if it is empty, then the lesson folder if that became empty too.
// Errors are ignored, and a folder that does not exist is left alone because is_empty fails on it.
void TakeStore::removeEmptyFolders(const std::string& elementFolder) {
    std::error_code ec;
    const fs::path element = elementFolder;
    if (fs::is_empty(element, ec)) {
        fs::remove(element, ec);
        if (fs::is_empty(element.parent_path(), ec)) fs::remove(element.parent_path(), ec);
    }
}

// The path is folder_/lessonHash/"tp-no", for example ".../3-12" for type 3 and number 12;
// newestTakeOf parses this same shape.
std::string TakeStore::elementFolder(const TakeKey& key) const {
    return (fs::path(folder_) / key.lessonHash / (keyPart(key.tp) + "-" + keyPart(key.no)))
        .string();
}

// Encoding happens outside foldersLock_. Creating the folder and writing the file happen under it,
// so a prune cannot remove an element folder between its creation here and the take landing in it.
TakeResult TakeStore::save(const TakeKey& key, const std::vector<int16_t>& samples, unsigned rate,
                           int64_t timeMs) {
    TakeResult r;
    std::vector<char> bytes;
    if (!encodeFlac(samples, rate, bytes, r)) return r;
    const fs::path dir = elementFolder(key);
    {
        std::lock_guard lock(foldersLock_);
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            r = ioFailure(ec.value(), "cannot create " + dir.string());
        } else {
            // Two takes within one millisecond: the later one moves on.
            fs::path target = dir / takeName(timeMs);
            // A name already taken moves on by one millisecond. For example, if 1000 exists the
            // take is written as 1001.
            while (fs::exists(target, ec))
                target = dir / takeName(++timeMs);
            r = writeAtomically(target, bytes);
        }
        // A failed first take of an element leaves no empty folder.
        if (!r.ok()) removeEmptyFolders(dir.string());
    }
    // Each successful save asks for a prune, so the per-element and total limits apply to the new
    // take as well.
    if (r.ok()) requestPrune();
    return r;
}

// The samples are moved into the job, and done is called on the store's worker thread, not the
// caller's.
void TakeStore::saveLater(const TakeKey& key, std::vector<int16_t> samples, unsigned rate,
                          int64_t timeMs, std::function<void(TakeResult)> done) {
    worker_->post([this, key, samples = std::move(samples), rate, timeMs, done = std::move(done)] {
        TakeResult r = save(key, samples, rate, timeMs);
        if (done) done(std::move(r));
    });
}

std::vector<StoredTake> TakeStore::takesOf(const TakeKey& key) const {
    return takesIn(elementFolder(key));
}

// Walks two folder levels, lesson and then element, and sorts oldest first with ties broken by
// path. This is the reverse of takesIn's order, and prune relies on it.
std::vector<StoredTake> TakeStore::allTakes() const {
    std::vector<StoredTake> all;
    std::error_code ec;
    for (fs::directory_iterator lesson(folder_, ec), end; !ec && lesson != end;
         lesson.increment(ec)) {
        if (!lesson->is_directory(ec)) continue;
        std::error_code ec2;
        for (fs::directory_iterator element(lesson->path(), ec2), end2; !ec2 && element != end2;
             element.increment(ec2)) {
            if (!element->is_directory(ec2)) continue;
            for (auto& t : takesIn(element->path()))
                all.push_back(std::move(t));
        }
    }
    std::sort(all.begin(), all.end(), [](const StoredTake& a, const StoredTake& b) {
        return a.timeMs != b.timeMs ? a.timeMs < b.timeMs : a.path < b.path;
    });
    return all;
}

// The first pass walks from newest to oldest, counting takes per element folder, and marks those
// beyond the keep limit. For example, with a keep of 2, a folder of 4 takes loses its 2 oldest.
// The second pass then drops the oldest remaining takes until the total fits.
void TakeStore::prune() {
    std::error_code ec;
    const TakeLimits cap = limits();
    std::vector<StoredTake> all = allTakes();
    std::map<std::string, int> seen; // element folder -> takes kept so far, newest first
    std::vector<bool> drop(all.size(), false);
    for (size_t i = all.size(); i-- > 0;) {
        const std::string dir = fs::path(all[i].path).parent_path().string();
        // A keep of 0 or below still keeps one take per element.
        if (++seen[dir] > std::max(1, cap.keepPerElement)) drop[i] = true;
    }
    uint64_t total = 0;
    // Takes already marked by the per-element limit do not count toward the total. For example,
    // sizes 4, 3 and 5 MB under a 6 MB cap lose the 4 MB and then the 3 MB take.
    for (size_t i = 0; i < all.size(); ++i)
        if (!drop[i]) total += all[i].bytes;
    // Oldest first until under the cap; the newest take always stays.
    for (size_t i = 0; i + 1 < all.size() && total > cap.maxTotalBytes; ++i) {
        if (drop[i]) continue;
        drop[i] = true;
        total -= all[i].bytes;
    }
    std::set<std::string> touched;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!drop[i]) continue;
        // A failed removal is ignored; its bytes were already subtracted, so the store can stay
        // over the cap until a later prune.
        fs::remove(all[i].path, ec);
        touched.insert(fs::path(all[i].path).parent_path().string());
    }
    // The lock covers only the folder cleanup, so a save can write its file during the removals
    // above.
    std::lock_guard lock(foldersLock_);
    for (const std::string& element : touched)
        removeEmptyFolders(element);
}

// Reads any mono file libsndfile can open, at most 28,800,000 frames (ten minutes at 48 kHz). A
// short read gives fewer samples, and rate is set only on success.
TakeResult TakeStore::load(const std::string& path, std::vector<int16_t>& samples,
                           unsigned& rate) const {
    TakeResult r;
    std::string error;
    const SndfileApi* lib = sharedSndfileApi(error);
    if (!lib) {
        r.error = TakeError::NoLibrary;
        r.detail = error;
        return r;
    }
    SF_INFO info{};
    SNDFILE* sf = lib->open(path.c_str(), SFM_READ, &info);
    if (!sf) {
        r.error = TakeError::Unreadable;
        r.detail = path + ": " + lib->strerror(nullptr);
        return r;
    }
    // A take is short; anything far longer than the longest sound is not ours.
    constexpr sf_count_t kMaxFrames = sf_count_t(48000) * 60 * 10;
    if (info.channels != 1 || info.frames < 0 || info.frames > kMaxFrames || info.samplerate <= 0) {
        lib->close(sf);
        r.error = TakeError::Unreadable;
        r.detail = path + ": not a mono take of a sensible length";
        return r;
    }
    samples.assign(size_t(info.frames), 0);
    const sf_count_t got = lib->readf_short(sf, samples.data(), info.frames);
    lib->close(sf);
    // A negative read count gives an empty result instead of a huge resize.
    samples.resize(size_t(std::max<sf_count_t>(0, got)));
    rate = unsigned(info.samplerate);
    r.path = path;
    return r;
}

// Only the file name is parsed, so the folders above it do not matter.
bool takeTimeOfPath(const std::string& path, int64_t& timeMs) {
    return parseTakeName(fs::path(path).filename().string(), timeMs);
}

// Compares the newest take of each element folder. On equal times the folder met first keeps the
// place, since only a strictly later take replaces it.
bool newestTakeOf(const TakeStore& store, const std::string& lessonHash, TakeKey& key,
                  StoredTake& take) {
    // The element folders are named "<type>-<number>" under the lesson's.
    bool found = false;
    std::error_code ec;
    for (fs::directory_iterator element(fs::path(store.folder()) / lessonHash, ec), end;
         !ec && element != end; element.increment(ec)) {
        const std::string name = element->path().filename().string();
        const size_t dash = name.find('-');
        // Uses the first dash, so names with an empty side are skipped, and "3-1-2" is skipped
        // because "1-2" is not all digits.
        if (dash == std::string::npos || dash == 0 || dash + 1 >= name.size()) continue;
        const std::string tp = name.substr(0, dash), no = name.substr(dash + 1);
        if (!std::all_of(tp.begin(), tp.end(), ::isdigit) ||
            !std::all_of(no.begin(), no.end(), ::isdigit) || tp.size() > 9 || no.size() > 9)
            continue;
        const TakeKey k{lessonHash, std::stoi(tp), std::stoi(no)};
        const std::vector<StoredTake> takes = store.takesOf(k);
        if (!takes.empty() && (!found || takes.front().timeMs > take.timeMs)) {
            key = k;
            take = takes.front();
            found = true;
        }
    }
    return found;
}

} // namespace svk::takes
