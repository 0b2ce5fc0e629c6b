// The player's command line (see CommandLine.h).
#include "app/CommandLine.h"

#include "audio/DeviceFactory.h"

#include <QCommandLineParser>

namespace svk {

namespace {
// The parser's help text; it is read before the application object exists,
// so the program's name is put in here.
QString usage(const QCommandLineParser& parser) {
    // The placeholder is replaced wherever it occurs in the text. The text is taken only when it
    // is needed, so it lists every option added by then; the options flagged HiddenFromHelp stay
    // out of it.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("saruvok"));
    return text;
}
} // namespace

// Each call builds its own parser. The result is Run unless parsing fails, help is asked for, or
// more than one lesson is named.
CommandLine parseCommandLine(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saruvok: English listening drills"));
    // Only the -h/--help option comes back from addHelpOption, so --help-all is tested by name
    // further down.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption audio(QStringLiteral("audio"),
                                   QStringLiteral("Output device: pulse (default) or null."),
                                   QStringLiteral("KIND"));
    const QCommandLineOption newsHost(QStringLiteral("news-host"),
                                      QStringLiteral("Server of the news window."),
                                      QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption homeHost(QStringLiteral("home-host"),
                                      QStringLiteral("Server of the home page and notices."),
                                      QStringLiteral("HOST[:PORT]"));
    // This option is not const because its flags are set after it is built.
    QCommandLineOption probe(QStringLiteral("first-sound-probe"),
                             QStringLiteral("Print the time of the first sound and quit."));
    probe.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption edit(QStringLiteral("edit"),
                                  QStringLiteral("Open the lesson in the lesson editor as well."),
                                  QStringLiteral("LESSON.svk"));
    parser.addOptions({audio, newsHost, homeHost, probe, edit});
    // QApplication's own options (-platform offscreen, -style fusion, ...) are
    // read by QApplication itself; they are known here so as not to be errors.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // These are Qt's options that take a value. They are declared so that, for example, "-platform
    // offscreen" parses instead of failing as an unknown option; their values are never read here.
    // In ParseAsLongOptions mode, "-style" counts as "--style" rather than as the letters s, t, y,
    // l, e.
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "style",
                             "stylesheet", "display", "geometry", "qwindowgeometry", "qwindowicon",
                             "qwindowtitle", "title", "session", "qmljsdebugger"}) {
        QCommandLineOption qt(QString::fromLatin1(name), QString(), QStringLiteral("VALUE"));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    // These are Qt's options that take no value.
    for (const char* name : {"reverse", "nograb", "dograb", "sync", "widgetcount"}) {
        QCommandLineOption qt(QString::fromLatin1(name));
        qt.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qt);
    }
    parser.addPositionalArgument(QStringLiteral("lesson"),
                                 QStringLiteral("The lesson file (.svk) to open."),
                                 QStringLiteral("[LESSON.svk]"));

    CommandLine c;
    // The lambda fills c through its reference capture and returns it. The usage it appends lists
    // every option, because the parser is complete before parse runs.
    auto fail = [&](const QString& detail) {
        c.outcome = CommandLine::Outcome::Error;
        c.message = QStringLiteral("saruvok: コマンドラインの指定が正しくありません。\n") + detail +
                    QStringLiteral("\n\n") + usage(parser);
        return c;
    };
    // parse reports an unknown option or a missing value by returning false; process would print
    // the error and end the program instead.
    if (!parser.parse(args)) return fail(parser.errorText());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        c.outcome = CommandLine::Outcome::Help;
        c.message = usage(parser);
        return c;
    }
    // The --edit value goes first, so a lesson given both ways counts as two. For example, "--edit
    // a.svk b.svk" gives {a.svk, b.svk}, which is an error, while "--edit a.svk" alone opens a.svk
    // in both windows.
    QStringList lessons = parser.positionalArguments();
    if (parser.isSet(edit)) lessons.prepend(parser.value(edit));
    if (lessons.size() > 1)
        return fail(QStringLiteral("More than one lesson file: ") + lessons.join(QLatin1Char(' ')));
    AppOptions& o = c.options;
    // An explicit --audio wins even when its value is empty; only an absent option falls back to
    // defaultAudioKind().
    o.audio = parser.isSet(audio) ? parser.value(audio).toStdString() : defaultAudioKind();
    o.newsHost = parser.value(newsHost);
    o.homeHost = parser.value(homeHost);
    // value(0) gives an empty string when no lesson was named.
    o.lessonFile = lessons.value(0);
    o.edit = parser.isSet(edit);
    o.firstSoundProbe = parser.isSet(probe);
    // storePath is left empty, so the per-user store is used.
    return c;
}

} // namespace svk
