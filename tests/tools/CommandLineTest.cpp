// Reading a tool's command line: options in any place and spelling, values
// checked by the command, and one wording per mistake in every tool.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using svk::tool::Option;

// Each id is what the callback receives to tell which option matched; the third field marks
// whether the option takes a value, and plain is the only one that does not, which is why
// "--plain=1" is refused below.
enum { Type, Output, Plain };
const Option kOptions[] = {
    {"type", 0, true, Type}, {"output", 'o', true, Output}, {"plain", 0, false, Plain}};

// What one reading leaves: ok is readCommandLine's answer, said is everything it wrote to stderr,
// and the remaining fields are filled only by the callback.
struct Parsed {
    bool ok = false;
    std::string type, output, said;
    bool plain = false;
    std::vector<std::string> operands;
};

// Prepends "cmd" as argv[0] and points argv into the by-value copy args, which outlives the call,
// so every char* stays valid while readCommandLine runs.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "cmd");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // argv is null-terminated like main's, while argc counts only the strings, including "cmd".
    argv.push_back(nullptr);
    Parsed p;
    char* text = nullptr;
    size_t size = 0;
    FILE* err = open_memstream(&text, &size);
    FILE* saved = stderr;
    // Swapping the global stderr captures the tool's messages in memory; it is put back before
    // fclose so later tests do not write into a closed stream.
    stderr = err;
    p.ok = svk::tool::readCommandLine(
        "svk-x", "usage: svk-x FILE\n", int(args.size()), argv.data(), kOptions,
        [&](int id, const char* value) -> std::string {
            if (id == Type) {
                // A non-empty return is the refusal's reason; the mistakes test expects it as "bad
                // value 'bad' for --type: not a kind".
                if (std::string(value) == "bad") return "not a kind";
                p.type = value;
            } else if (id == Output) {
                p.output = value;
            } else {
                p.plain = true;
            }
            return {};
        },
        p.operands);
    stderr = saved;
    std::fclose(err);
    // open_memstream's text and size are only current after fclose, so said is copied after
    // closing, and the buffer is released with free.
    p.said.assign(text, size);
    std::free(text);
    return p;
}

TEST(ToolCommandLine, OptionsAnywhereInEitherSpelling) {
    // The same meaning in four forms: a separate value, --name=value, a short option with its
    // value attached as in "-oout.wav", and "--" ending the options before f.svk.
    const std::vector<std::vector<std::string>> lines = {
        {"f.svk", "--type", "6", "-o", "out.wav", "--plain"},
        {"--plain", "--type=6", "f.svk", "--output=out.wav"},
        {"-oout.wav", "--type", "6", "--plain", "f.svk"},
        {"--output", "out.wav", "--plain", "--type", "6", "--", "f.svk"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.front());
        const Parsed p = parse(line);
        ASSERT_TRUE(p.ok) << p.said;
        EXPECT_EQ(p.type, "6");
        EXPECT_EQ(p.output, "out.wav");
        EXPECT_TRUE(p.plain);
        EXPECT_EQ(p.operands, std::vector<std::string>{"f.svk"});
        EXPECT_EQ(p.said, "");
    }
    // A value that starts with a dash is still the option's value.
    const Parsed negative = parse({"f.svk", "--type", "-1"});
    // "-1" is taken as --type's value because --type wants one, not read as an unknown short
    // option.
    EXPECT_TRUE(negative.ok);
    EXPECT_EQ(negative.type, "-1");
}

TEST(ToolCommandLine, EachMistakeIsSaidOneWayWithTheUsage) {
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"f.svk", "--bogus"}, "svk-x: unknown option '--bogus'\n"},
        {{"f.svk", "--bogus=1"}, "svk-x: unknown option '--bogus'\n"},
        {{"f.svk", "-q"}, "svk-x: unknown option '-q'\n"},
        {{"f.svk", "--type"}, "svk-x: --type wants a value\n"},
        {{"f.svk", "--plain=1"}, "svk-x: --plain takes no value\n"},
        {{"f.svk", "-o"}, "svk-x: -o wants a value\n"},
        {{"f.svk", "--output"}, "svk-x: --output wants a value\n"},
        {{"f.svk", "--type", "bad"}, "svk-x: bad value 'bad' for --type: not a kind\n"},
        {{"f.svk", "g.svk"}, "svk-x: unexpected argument 'g.svk'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const Parsed p = parse(c.args);
        EXPECT_FALSE(p.ok);
        // Each message is followed by exactly the usage text passed to readCommandLine and nothing
        // more; "--bogus=1" is named without its value.
        EXPECT_EQ(p.said, std::string(c.said) + "usage: svk-x FILE\n");
    }
}

#if defined(SVK_TOOL_PATH) && defined(SVK_BUILD_PATH)
// Both tools word the same mistake the same way, and stop with status 2
// before reading any file.
TEST(ToolCommandLine, BothToolsSayTheSameMistakeTheSameWay) {
    // stderr is merged into the pipe and only the first line is returned, so any usage text that
    // follows is not compared; status is -1 if popen fails or the child did not exit normally.
    const auto run = [](const std::string& line, int& status) {
        std::string out;
        FILE* p = popen((line + " 2>&1").c_str(), "r");
        char buf[512];
        while (p && std::fgets(buf, sizeof buf, p))
            out += buf;
        const int rc = p ? pclose(p) : -1;
        status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        return out.substr(0, out.find('\n'));
    };
    const std::string tool = SVK_TOOL_PATH, build = SVK_BUILD_PATH;
    const struct {
        std::string line;
        const char* said;
    } cases[] = {
        {tool + " render x.svk --bogus", "svk-tool render: unknown option '--bogus'"},
        {tool + " play x.svk --type", "svk-tool play: --type wants a value"},
        {tool + " drill x.svk --seed z --press OK",
         "svk-tool drill: bad value 'z' for --seed: not a whole number"},
        {tool + " info x.svk y.svk", "svk-tool info: unexpected argument 'y.svk'"},
        {tool + " check --json x.svk", "svk-tool check: unknown option '--json'"},
        {build + " x.txt --bogus", "svk-build: unknown option '--bogus'"},
        {build + " x.txt -o", "svk-build: -o wants a value"},
        {build + " x.txt -o x.svk --rate z",
         "svk-build: bad value 'z' for --rate: not a whole number from 8000 to 96000"},
        {build + " x.txt y.txt -o x.svk", "svk-build: unexpected argument 'y.txt'"},
        {build + " --recording x.mp4 --audio-track 1x -o x.svk",
         "svk-build: bad value '1x' for --audio-track: not a stream number from 0 to 9999"},
        {build + " --recording x.mp4 --transcript x.txt --subtitle-track 2 -o x.svk",
         "svk-build: give the English as --transcript or as subtitles, not both"},
    };
    for (const auto& c : cases) {
        int status = -1;
        EXPECT_EQ(run(c.line, status), c.said) << c.line;
        // Status 2 in every case, although none of x.svk, x.txt or x.mp4 exists: the line is
        // refused before any file is opened.
        EXPECT_EQ(status, 2) << c.line;
    }
}

// Asked for, the usage is the answer: on standard output, with status 0.
TEST(ToolCommandLine, BuildHelpGoesToStandardOutput) {
    std::string out;
    // stderr is discarded so only standard output is read, and rfind at position 0 checks that the
    // output begins with the usage line.
    FILE* p = popen((std::string(SVK_BUILD_PATH) + " --help 2>/dev/null").c_str(), "r");
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p))
        out += buf;
    const int rc = p ? pclose(p) : -1;
    EXPECT_EQ(out.rfind("usage: svk-build", 0), 0u) << out;
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
}
#endif

} // namespace
