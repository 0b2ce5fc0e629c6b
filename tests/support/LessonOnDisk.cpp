// A lesson file on disk for the render tests (see LessonOnDisk.h).
#include "LessonOnDisk.h"

#include "audio/StandInDevice.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace svk::test {

// Members start in declaration order, so dir exists before lesson is built from it.
LessonOnDisk::LessonOnDisk(const std::string& tag, const FileParts& parts)
    : dir(std::filesystem::temp_directory_path() / (tag + "-" + std::to_string(::getpid()))),
      lesson((dir / "lesson.svk").string()),
      player([](int) { return 1; }, std::make_unique<StandInDevice>()) {
    std::filesystem::create_directories(dir);
    const std::vector<char> bytes = lessonBytes(smallModel(), parts);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // loadLesson reads it.
    std::ofstream(lesson, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    loadLesson(lesson, model, player, announce);
}

LessonOnDisk::~LessonOnDisk() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir, ignored);
}

int runRender(const std::string& tool, const std::string& args) {
    const std::string cmd = tool + " render " + args + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    // A tool killed by a signal has no exit status and yields -1.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

} // namespace svk::test
