// Careful file access (see FileAccess.h).
#include "model/FileAccess.h"
#include "model/VerifiedReplace.h"

#include "model/LessonFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace svk {

namespace {
// Turns an errno value into the system's sentence for it; every error message in this file ends
// with this text.
std::string reason(int e) {
    return std::strerror(e);
}

// Temporary files and folders that exist right now, so an interrupted
// program can take them away before it exits.
struct LiveTemporaries {
    // One mutex guards both sets and the flag, so a clean-up never sees a half-made change and an
    // open never slips in after a clean-up.
    std::mutex m;
    std::set<std::string> files, folders;
    bool closed = false; // removed for an exit: no new ones
};
LiveTemporaries& live() {
    static LiveTemporaries* l = new LiveTemporaries; // outlives every static destructor
    return *l;
}
} // namespace

// Called once a temporary file has been renamed over its target or deleted; erasing a name that is
// not in the set does nothing.
void forgetTemporaryFile(const std::string& tmp) {
    std::lock_guard lock(live().m);
    live().files.erase(tmp);
}

void rememberTemporaryFolder(const std::string& folder) {
    std::lock_guard lock(live().m);
    live().folders.insert(folder);
}

void forgetTemporaryFolder(const std::string& folder) {
    std::lock_guard lock(live().m);
    live().folders.erase(folder);
}

// The lock is held for the whole sweep, so an openTemporary in another thread waits and then finds
// `closed` set. Removal errors go into `ec` and are ignored, so one file that cannot be removed
// does not stop the rest.
void removeTemporaryFiles() {
    std::lock_guard lock(live().m);
    std::error_code ec;
    for (const std::string& f : live().files)
        std::filesystem::remove(std::filesystem::u8path(f), ec);
    for (const std::string& d : live().folders)
        std::filesystem::remove_all(std::filesystem::u8path(d), ec);
    live().files.clear();
    live().folders.clear();
    // From here on no temporary file can be created in this process.
    live().closed = true;
}

namespace {
// A random suffix for a temporary name: ".tmp-" and ten letters or digits.
std::string temporarySuffix() {
    static std::mutex lock;
    // Seeded once from two 32-bit draws to fill all 64 bits; the mutex below guards the generator,
    // which the threads share.
    static std::mt19937_64 names = [] {
        std::random_device rd;
        return std::mt19937_64((uint64_t(rd()) << 32) ^ rd());
    }();
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix = ".tmp-";
    std::lock_guard guard(lock);
    for (int i = 0; i < 10; ++i)
        suffix += kLetters[names() % (sizeof kLetters - 1)];
    return suffix;
}

// Opens a new file at `tmp` exclusively, under the list's lock so that an
// exit's clean-up either sees it or stops it being made.
template <typename Open> int openTemporary(const std::string& tmp, Open open) {
    std::lock_guard lock(live().m);
    // EINTR is not EEXIST, so createTemporaryBeside stops at once and its caller reports the
    // failure instead of drawing another name.
    if (live().closed) {
        errno = EINTR;
        return -1;
    }
    const int fd = open();
    // Only a name that was really created is listed, so a clean-up never deletes a file this
    // process did not make.
    if (fd >= 0) live().files.insert(tmp);
    return fd;
}
} // namespace

#ifndef _WIN32

int openRegularFile(const std::string& path, std::string& error, uint64_t* size) {
    // O_NONBLOCK: opening a FIFO for reading returns at once instead of
    // waiting for a writer; the file type is checked before anything is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open " + path + ": " + reason(errno);
        return -1;
    }
    struct stat st {};
    // fstat on the descriptor, not on the path, so the type checked is that of the very file that
    // was opened.
    if (::fstat(fd, &st) != 0) {
        error = "cannot open " + path + ": " + reason(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "cannot open " + path + ": " +
                (S_ISDIR(st.st_mode) ? std::string("it is a folder") : "it is not a regular file");
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Reads on the regular file block normally from here on.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The size at the moment of opening; readRegularFile reads past it if the file has grown
    // since.
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link and the file it points to give the same identity.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool writeAll(int fd, const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        // An interrupted write wrote nothing; it is tried again from the same place.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so ENOSPC is set here, giving callers a reason
            // to report. A short write advances instead: 10000 bytes with 4096 written leaves 5904
            // for the next turn.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int createTemporaryBeside(const std::string& path, std::string& tmp) {
    // O_EXCL never opens what is already there (a link planted at a
    // guessable name included); a taken name draws again.
    for (int attempt = 0; attempt < 64; ++attempt) {
        tmp = path + temporarySuffix();
        const int fd = openTemporary(tmp, [&] {
            return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        });
        // Any error other than a taken name (a missing folder, no permission) cannot be helped by
        // a new name, so it returns at once. After 64 taken names the result is -1 with EEXIST,
        // and `tmp` holds the last name tried.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string checkOutputPlace(const std::string& path) {
    struct stat st {};
    // lstat does not follow links: a symbolic link passes whatever it points to, and a path that
    // does not exist yet passes too.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return S_ISDIR(st.st_mode)
                   ? "the output " + path + " is a folder; give a file name in it"
                   : "the output " + path + " is a device or a pipe, not a file; give a file name";
    // The very step the writing takes first, tried now: a missing folder, a
    // read-only one or a full disk's inodes show before any work.
    std::string tmp;
    const int fd = createTemporaryBeside(path, tmp);
    if (fd < 0) {
        // errno is saved before the path calls below can change it.
        const int e = errno;
        std::string folder = std::filesystem::path(path).parent_path().string();
        // A bare file name has no folder part; the message then names the current folder.
        if (folder.empty()) folder = ".";
        if (e == ENOENT || e == ENOTDIR)
            return "the output " + path + " cannot be written: its folder " + folder +
                   " does not exist";
        if (e == EACCES || e == EPERM || e == EROFS)
            return "the output " + path + " cannot be written: its folder " + folder +
                   " is read-only or not yours";
        return "the output " + path + " cannot be written in its folder " + folder + ": " +
               reason(e);
    }
    ::close(fd);
    ::unlink(tmp.c_str());
    // The trial file is gone, so its name leaves the list of live temporaries.
    forgetTemporaryFile(tmp);
    return {};
}

// The steps run in a fixed order: write, flush to disk, close, verify, rename. The first failure
// decides the message, and the temporary file never outlives a failure.
void replaceFileVerified(const std::string& path, const std::function<std::string(int fd)>& write,
                         const std::function<std::string(const std::string&)>& verify) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw FileWriteError(
            FileWriteError::Stage::Write,
            "cannot write " + path + ": " +
                (S_ISDIR(st.st_mode) ? std::string("it is a folder") : "it is not a regular file"),
            0);
    std::string tmp;
    const int fd = createTemporaryBeside(path, tmp);
    if (fd < 0) throw FileWriteError(FileWriteError::Stage::Create, "cannot create " + tmp + ": " + reason(errno), errno);
    std::string failure;
    int error = 0;
    try {
        failure = write(fd);
        // errno is read before fsync or close can overwrite it.
        if (!failure.empty()) error = errno; // as the failed write left it
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        forgetTemporaryFile(tmp);
        // The temporary file is closed, deleted and unlisted before the exception goes on, so
        // nothing is left behind.
        throw;
    }
    const auto fail = [&](int e) {
        // Only the first failure is kept; a later close error does not hide the real cause.
        if (!failure.empty()) return;
        error = e;
        failure = reason(e);
    };
    // The bytes reach the disk before the rename makes them the target, so a crash after the
    // rename cannot leave a target with missing contents.
    if (failure.empty() && ::fsync(fd) != 0) fail(errno);
    // close runs even after a failure, so the descriptor is always released.
    if (::close(fd) != 0) fail(errno);
    // verify reads the closed temporary file by its name; when it fails, its own sentence is used
    // and the error number stays 0.
    if (failure.empty() && verify) failure = verify(tmp);
    if (failure.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
    if (!failure.empty()) ::unlink(tmp.c_str());
    // The name is unlisted after a success too, because after the rename it no longer exists.
    forgetTemporaryFile(tmp);
    if (!failure.empty()) {
        throw FileWriteError(FileWriteError::Stage::Write, "cannot write " + path + ": " + failure, error);
    }
}

#else // Windows: no FIFOs to wait on; the file type is checked after the open.

int openRegularFile(const std::string& path, std::string& error, uint64_t* size) {
    std::error_code ec;
    const auto p = std::filesystem::u8path(path);
    // The type is checked by path before opening and again on the descriptor below, since the path
    // may change in between.
    if (!std::filesystem::is_regular_file(p, ec)) {
        error = "cannot open " + path + ": it is not a regular file";
        return -1;
    }
    // _O_BINARY keeps the runtime from translating line ends; _O_NOINHERIT keeps the descriptor
    // out of child programs.
    const int fd = ::_wopen(p.wstring().c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        error = "cannot open " + path + ": " + reason(errno);
        return -1;
    }
    struct _stat64 st {};
    if (::_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        error = "cannot open " + path + ": it is not a regular file";
        ::_close(fd);
        return -1;
    }
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(std::filesystem::u8path(path), ec);
    if (ec || !std::filesystem::exists(p, ec)) return std::nullopt;
    // The identity here is a hash of the canonical wide path with inode 0, so two paths match when
    // their canonical spellings hash alike.
    return FileIdentity{std::hash<std::wstring>{}(p.wstring()), 0};
}

bool writeAll(int fd, const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        // _write takes an unsigned count, so at most 1 GiB goes per call: 3 GiB takes three calls.
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
        const int n = ::_write(fd, p, chunk);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int createTemporaryBeside(const std::string& path, std::string& tmp) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        tmp = path + temporarySuffix();
        const auto name = std::filesystem::u8path(tmp).wstring();
        const int fd = openTemporary(tmp, [&] {
            return ::_wopen(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            0644);
        });
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string checkOutputPlace(const std::string& path) {
    std::error_code ec;
    const auto target = std::filesystem::u8path(path);
    if (std::filesystem::exists(target, ec) && !std::filesystem::is_regular_file(target, ec))
        return "the output " + path + " is not a file; give a file name";
    std::string tmp;
    const int fd = createTemporaryBeside(path, tmp);
    // A single general message, built from errno.
    if (fd < 0) return "cannot write in the folder of the output " + path + ": " + reason(errno);
    ::_close(fd);
    std::filesystem::remove(std::filesystem::u8path(tmp), ec);
    forgetTemporaryFile(tmp);
    return {};
}

void replaceFileVerified(const std::string& path, const std::function<std::string(int fd)>& write,
                         const std::function<std::string(const std::string&)>& verify) {
    const auto target = std::filesystem::u8path(path);
    std::error_code ec;
    if (std::filesystem::exists(target, ec) && !std::filesystem::is_regular_file(target, ec))
        throw FileWriteError(FileWriteError::Stage::Write, "cannot write " + path + ": it is not a regular file", 0);
    std::string tmpName;
    const int fd = createTemporaryBeside(path, tmpName);
    if (fd < 0)
        throw FileWriteError(FileWriteError::Stage::Create,
                             "cannot create " + tmpName + ": " + reason(errno), errno);
    const auto tmp = std::filesystem::u8path(tmpName);
    // The destructor unlists the name on every way out of this function, a throw included.
    struct Forget {
        const std::string& name;
        ~Forget() { forgetTemporaryFile(name); }
    } forget{tmpName};
    std::string failure;
    try {
        failure = write(fd);
    } catch (...) {
        ::_close(fd);
        std::filesystem::remove(tmp, ec);
        throw;
    }
    if (::_close(fd) != 0 && failure.empty()) failure = reason(errno);
    if (failure.empty() && verify) failure = verify(tmp.string());
    if (failure.empty()) {
        std::filesystem::rename(tmp, target, ec);
        if (ec) failure = ec.message();
    }
    if (!failure.empty()) {
        std::filesystem::remove(tmp, ec);
        // The error number is 0 at this stage.
        throw FileWriteError(FileWriteError::Stage::Write, "cannot write " + path + ": " + failure, 0);
    }
}

#endif

namespace {
// The absolute, normalised spelling of a path, links in its existing folders resolved.
std::filesystem::path normalised(const std::string& p) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(p, ec);
    std::filesystem::path n = std::filesystem::weakly_canonical(abs, ec);
    // If the path cannot be resolved on disk, the purely lexical form is used; it removes "." and
    // ".." without looking at the disk.
    if (ec) n = abs.lexically_normal();
    return n;
}
} // namespace

void replaceFileAtomically(const std::string& path,
                           const std::function<std::string(int fd)>& write) {
    // An empty verify function is false in the test inside, so the verify step is skipped.
    replaceFileVerified(path, write, {});
}

bool sameFile(const std::string& a, const std::string& b) {
    // Comparing the spellings covers a target that does not exist yet. Comparing identities
    // catches other spellings of one file, and needs both paths to exist.
    if (normalised(a) == normalised(b)) return true;
    const auto ia = fileIdentity(a), ib = fileIdentity(b);
    return ia && ib && *ia == *ib;
}

std::string readRegularFile(const std::string& path, uint64_t maxBytes) {
    std::string error;
    uint64_t size = 0;
    const int fd = openRegularFile(path, error, &size);
    if (fd < 0) throw OpenError(error);
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() {
#ifdef _WIN32
            ::_close(fd);
#else
            ::close(fd);
#endif
        }
    } closer{fd};
    // The measured size is checked before any memory is reserved for it.
    if (size > maxBytes)
        throw FileTooLargeError(path + " holds " + std::to_string(size) +
                                " bytes; at most " + std::to_string(maxBytes) + " are allowed");
    std::string out;
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (true) {
        // A full buffer grows 64 KiB at a time up to maxBytes + 1 bytes. That one extra byte shows
        // growth past the limit: with maxBytes 100 and a 100-byte file that grows, the read fills
        // byte 101, done becomes 101 and the check below throws.
        if (done == out.size()) {
            // The file may have grown since it was measured: read on, within the limit.
            if (out.size() >= maxBytes + 1) break;
            out.resize(std::min<uint64_t>(maxBytes + 1, out.size() + 65536));
        }
#ifdef _WIN32
        const int n = ::_read(fd, out.data() + done,
                              static_cast<unsigned>(std::min<size_t>(out.size() - done, 1u << 30)));
#else
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n < 0) throw OpenError("cannot read " + path + ": " + reason(errno));
        // End of file; the file may also be shorter than when it was measured.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    // Drops the unread tail of the buffer.
    out.resize(done);
    if (done > maxBytes)
        throw FileTooLargeError(path + " holds more than " + std::to_string(maxBytes) +
                                " bytes, which is all that is allowed");
    return out;
}

} // namespace svk
