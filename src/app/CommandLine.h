// The player's command line, read once with QCommandLineParser:
//   saruvok [--audio=KIND] [--news-host HOST[:PORT]] [--home-host HOST[:PORT]]
//           [--edit LESSON.svk | LESSON.svk]
// An unknown option, a missing value or a second lesson file is an error
// that comes back with the usage instead of being ignored.
#pragma once
#include <QString>
#include <QStringList>

#include <string>

namespace svk {

struct AppOptions {
    std::string audio;       // output device kind ("pulse", "null"); empty: this system's own
    QString newsHost;        // empty: the store's news host
    QString homeHost;        // empty: the store's home host
    QString lessonFile;      // the lesson named on the command line, as given
    bool edit = false;       // --edit: the lesson also opens in the lesson editor
    bool firstSoundProbe = false; // print the time of the first play request and quit
    QString storePath;       // settings store file; empty: the per-user store (tests set it)
};

struct CommandLine {
    AppOptions options;
    enum class Outcome { Run, Help, Error } outcome = Outcome::Run;
    // For Help the usage; for Error a Japanese line, the parser's detail and the usage.
    QString message;
};

// args as QCoreApplication::arguments() gives them (the program name first).
CommandLine parseCommandLine(const QStringList& args);

} // namespace svk
