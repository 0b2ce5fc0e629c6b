// Careful file access (see FileAccess.h).
#include "model/FileAccess.h"
#include "model/VerifiedReplace.h"

#include "model/LessonFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace svk {

namespace {
std::string reason(int e) {
    return std::strerror(e);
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
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool writeAll(int fd, const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void replaceFileVerified(const std::string& path, const std::function<std::string(int fd)>& write,
                         const std::function<std::string(const std::string&)>& verify) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        throw FileWriteError(FileWriteError::Stage::Write,
            "cannot write " + path + ": " +
                (S_ISDIR(st.st_mode) ? std::string("it is a folder") : "it is not a regular file"),
            0);
    // A fresh name beside the target: O_EXCL never opens what is already there
    // (a link planted at a guessable name included).
    std::random_device rd;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = path + ".tmp" + std::to_string(rd() % 1000000);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw FileWriteError(FileWriteError::Stage::Create, "cannot create " + tmp + ": " + reason(errno), errno);
    std::string failure;
    int error = 0;
    try {
        failure = write(fd);
        if (!failure.empty()) error = errno; // as the failed write left it
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    const auto fail = [&](int e) {
        if (!failure.empty()) return;
        error = e;
        failure = reason(e);
    };
    if (failure.empty() && ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) fail(errno);
    if (failure.empty() && verify) failure = verify(tmp);
    if (failure.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
    if (!failure.empty()) {
        ::unlink(tmp.c_str());
        throw FileWriteError(FileWriteError::Stage::Write, "cannot write " + path + ": " + failure, error);
    }
}

#else // Windows: no FIFOs to wait on; the file type is checked after the open.

int openRegularFile(const std::string& path, std::string& error, uint64_t* size) {
    std::error_code ec;
    const auto p = std::filesystem::u8path(path);
    if (!std::filesystem::is_regular_file(p, ec)) {
        error = "cannot open " + path + ": it is not a regular file";
        return -1;
    }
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
    return FileIdentity{std::hash<std::wstring>{}(p.wstring()), 0};
}

bool writeAll(int fd, const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
        const int n = ::_write(fd, p, chunk);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void replaceFileVerified(const std::string& path, const std::function<std::string(int fd)>& write,
                         const std::function<std::string(const std::string&)>& verify) {
    const auto target = std::filesystem::u8path(path);
    std::error_code ec;
    if (std::filesystem::exists(target, ec) && !std::filesystem::is_regular_file(target, ec))
        throw FileWriteError(FileWriteError::Stage::Write, "cannot write " + path + ": it is not a regular file", 0);
    auto tmp = target;
    tmp += ".tmp";
    const int fd = ::_wopen(tmp.wstring().c_str(),
                            _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, 0644);
    if (fd < 0) throw FileWriteError(FileWriteError::Stage::Create, "cannot create " + tmp.string() + ": " + reason(errno), errno);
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
    if (ec) n = abs.lexically_normal();
    return n;
}
} // namespace

void replaceFileAtomically(const std::string& path,
                           const std::function<std::string(int fd)>& write) {
    replaceFileVerified(path, write, {});
}

bool sameFile(const std::string& a, const std::string& b) {
    if (normalised(a) == normalised(b)) return true;
    const auto ia = fileIdentity(a), ib = fileIdentity(b);
    return ia && ib && *ia == *ib;
}

std::string readRegularFile(const std::string& path, uint64_t maxBytes) {
    std::string error;
    uint64_t size = 0;
    const int fd = openRegularFile(path, error, &size);
    if (fd < 0) throw OpenError(error);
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
    if (size > maxBytes)
        throw FileTooLargeError(path + " holds " + std::to_string(size) +
                                " bytes; at most " + std::to_string(maxBytes) + " are allowed");
    std::string out;
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (true) {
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
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    if (done > maxBytes)
        throw FileTooLargeError(path + " holds more than " + std::to_string(maxBytes) +
                                " bytes, which is all that is allowed");
    return out;
}

} // namespace svk
