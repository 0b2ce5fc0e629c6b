// svk-tool play (not built yet).
#include "commands.h"

#include <cstdio>

int cmdPlay(int, char**) {
    std::fprintf(stderr, "svk-tool play: not available yet\n");
    return 2;
}
