// The player's command line: options in both spellings, the lesson file, and
// an error with the usage for anything it does not know.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Outcome = svk::CommandLine::Outcome;

TEST(CommandLine, OptionsAndTheLessonFile) {
    struct Case {
        QStringList args;
        std::string audio;
        QString news, home, lesson;
    };
    // The default audio backend is taken from a bare command line, so cases without --audio
    // compare against it instead of naming a backend.
    const std::string native = svk::parseCommandLine({"saruvok"}).options.audio;
    // The cases cover both "--opt=value" and "--opt value" spellings, options after the lesson
    // file, and Qt's own "-platform offscreen", which must be accepted and must not become the
    // lesson file.
    const Case cases[] = {
        {{"saruvok"}, native, "", "", ""},
        {{"saruvok", "--audio=null", "a.svk"}, "null", "", "", "a.svk"},
        {{"saruvok", "--news-host", "h:81", "--home-host=k", "b.svk"}, native, "h:81", "k", "b.svk"},
        {{"saruvok", "c.svk", "--news-host=n"}, native, "n", "", "c.svk"},
        {{"saruvok", "-platform", "offscreen", "d.svk"}, native, "", "", "d.svk"}, // Qt's own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const svk::CommandLine cmd = svk::parseCommandLine(c.args);
        ASSERT_EQ(cmd.outcome, Outcome::Run) << cmd.message.toStdString();
        EXPECT_EQ(cmd.options.audio, c.audio);
        EXPECT_EQ(cmd.options.newsHost, c.news);
        EXPECT_EQ(cmd.options.homeHost, c.home);
        EXPECT_EQ(cmd.options.lessonFile, c.lesson);
        // firstSoundProbe stays off unless its option is given, as the line after the loop shows.
        EXPECT_FALSE(cmd.options.firstSoundProbe);
    }
    EXPECT_TRUE(svk::parseCommandLine({"saruvok", "--first-sound-probe"}).options.firstSoundProbe);
}

TEST(CommandLine, EditNamesTheLessonAndOpensTheEditor) {
    const svk::CommandLine cmd = svk::parseCommandLine({"saruvok", "--edit", "e.svk"});
    ASSERT_EQ(cmd.outcome, Outcome::Run) << cmd.message.toStdString();
    EXPECT_EQ(cmd.options.lessonFile, "e.svk");
    EXPECT_TRUE(cmd.options.edit);
    // Naming a lesson alone opens it for playing, not for editing.
    EXPECT_FALSE(svk::parseCommandLine({"saruvok", "e.svk"}).options.edit);
    // A second lesson beside the edited one is as much an error as two lessons.
    EXPECT_EQ(svk::parseCommandLine({"saruvok", "--edit=e.svk", "f.svk"}).outcome, Outcome::Error);
}

TEST(CommandLine, UnknownOptionsAndExtraFilesAreErrorsWithTheUsage) {
    // An option with no value is an error just like an unknown one; "-x" is refused even though
    // the single-dash "-platform" is accepted.
    for (const QStringList& args : {QStringList{"saruvok", "--bogus"},
                                    QStringList{"saruvok", "--audio"}, // value missing
                                    QStringList{"saruvok", "--news-host"},
                                    QStringList{"saruvok", "a.svk", "b.svk"},
                                    QStringList{"saruvok", "-x", "a.svk"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const svk::CommandLine cmd = svk::parseCommandLine(args);
        EXPECT_EQ(cmd.outcome, Outcome::Error);
        // Every error message starts with the program name and the Japanese heading, then carries
        // the usage, which lists --news-host.
        EXPECT_TRUE(cmd.message.startsWith(QStringLiteral("saruvok: コマンドライン")));
        EXPECT_TRUE(cmd.message.contains("Usage: ")) << cmd.message.toStdString();
        EXPECT_TRUE(cmd.message.contains("--news-host"));
    }
    // --help gives the Help outcome, not Run, and its usage lists --audio but leaves out the
    // first-sound-probe option.
    const svk::CommandLine help = svk::parseCommandLine({"saruvok", "--help"});
    EXPECT_EQ(help.outcome, Outcome::Help);
    EXPECT_TRUE(help.message.contains("--audio"));
    EXPECT_FALSE(help.message.contains("first-sound-probe"));
}

} // namespace
