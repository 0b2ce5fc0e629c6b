// Careful file access for everything that reads a lesson, an explanation
// file or a script, and for everything that writes one:
//  - reading opens without waiting (a FIFO or a device named like a lesson
//    would otherwise block the open until a writer comes) and accepts only
//    regular files;
//  - writing goes to a fresh temporary file in the target's folder that is
//    renamed over the target, and only over a regular file or a symbolic
//    link (the rename replaces the link itself, never what it points to);
//  - files are compared by identity (device and inode), not by name.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace svk {

// A file is larger than what it may hold.
class FileTooLargeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens `path` read-only. Returns the descriptor (close-on-exec, blocking
// again once it is known to be a regular file) and its size, or -1 with a
// sentence in `error` ("cannot open P: reason" / "P is not a regular file").
int openRegularFile(const std::string& path, std::string& error, uint64_t* size = nullptr);

// Reads a whole regular file of at most `maxBytes` bytes. Throws
// svk::OpenError when it cannot be opened or is not a regular file, and
// svk::FileTooLargeError when it is larger than `maxBytes`.
std::string readRegularFile(const std::string& path, uint64_t maxBytes);

// A file's identity; two paths name the same file exactly when these match.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of what `path` names (following links); none when nothing is there.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Whether two paths name one file: the same absolute spelling after
// normalisation (also when the file does not exist yet), or the same identity.
bool sameFile(const std::string& a, const std::string& b);

// What replaceFileAtomically throws: the reason, and the system's error
// number that caused it (0 when none did), so that a full disk can be told
// from other failures.
class FileWriteError : public std::runtime_error {
public:
    // Whether the temporary file could not even be made, or the writing or
    // the replacing failed.
    enum class Stage { Create, Write };
    FileWriteError(Stage stage, const std::string& what, int error)
        : std::runtime_error(what), stage_(stage), error_(error) {}
    Stage stage() const { return stage_; }
    int error() const { return error_; }

private:
    Stage stage_;
    int error_;
};

// Writes a file through `write`, which gets the open descriptor and returns
// an empty string on success or what went wrong. The bytes go to a fresh
// temporary file beside `path`, which replaces `path` only when every write,
// the flush to disk and the close succeeded; on any failure the old file is
// left untouched and the temporary file is removed. An existing `path` that
// is neither a regular file nor a symbolic link (a device, a FIFO, a folder)
// is refused. Throws FileWriteError with the reason.
void replaceFileAtomically(const std::string& path,
                           const std::function<std::string(int fd)>& write);

// Creates a fresh file beside `path` (in its folder, named after it) that
// nothing else can have opened: a unique name, made with O_EXCL and
// O_NOFOLLOW, so a link or file planted at a guessable name is never
// written through and two writers of one target never share a file. Returns
// the descriptor and its name in `tmp`, or -1 with errno set. The name is
// kept in the process's list of live temporary files until
// forgetTemporaryFile().
int createTemporaryBeside(const std::string& path, std::string& tmp);
void forgetTemporaryFile(const std::string& tmp);
// A folder of temporary files (a child program's work folder) that
// removeTemporaryFiles() removes with everything in it.
void rememberTemporaryFolder(const std::string& folder);
void forgetTemporaryFolder(const std::string& folder);
// Removes every live temporary file and folder; what an interrupted program
// calls before it exits. Safe from any thread.
void removeTemporaryFiles();

// Whether `path` can be written by replaceFileAtomically, tried before any
// work: empty when it can, else a sentence naming what is wrong (the folder
// is missing or read-only, the name is a folder, a device or a pipe).
std::string checkOutputPlace(const std::string& path);

// Writes all of `bytes` to `fd`, retrying short writes; false with errno set
// on failure.
bool writeAll(int fd, const void* bytes, size_t size);

} // namespace svk
