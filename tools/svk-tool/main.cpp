// svk-tool: the command-line companion of the player. Each command lives in
// a file of its own (cmd_*.cpp); this file only dispatches.
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
// run receives argv shifted by one, so its argv[0] is the command name.
struct Command {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

// The order of this table is the order of the help lines.
const Command kCommands[] = {
    {"info", cmdInfo, "info FILE [--json]            print the lesson as the player loads it"},
    {"check", cmdCheck, "check FILE                    say what is wrong with a lesson file"},
    {"render", cmdRender,
     "render FILE --type T --no N [--overlap P] [--plain] [--mute] [--offset BYTES] [--speed S] -o OUT.wav"},
    {"play", cmdPlay,
     "play FILE --type T --no N [--overlap P] [--plain] [--audio=null]"},
    {"drill", cmdDrill,
     "drill FILE [--cluster N] [--set NAME=VALUE ...] --press OK,NOT,..."},
    {"history", cmdHistory,
     "history FILE --recompute     compute the review states again from the judgement log"},
};

void usage(FILE* out) {
    std::fprintf(out, "usage: svk-tool COMMAND ...\n");
    for (const auto& c : kCommands) std::fprintf(out, "  svk-tool %s\n", c.usage);
}
} // namespace

int main(int argc, char** argv) {
    // With no command, the help goes to stderr and the exit code is 2; asking for help prints it
    // on stdout and exits 0.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const auto& c : kCommands)
        if (std::string(argv[1]) == c.name) return c.run(argc - 1, argv + 1);
    // An unknown name falls through to here and exits with 2.
    std::fprintf(stderr, "svk-tool: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}
