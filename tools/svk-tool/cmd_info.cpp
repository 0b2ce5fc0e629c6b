// svk-tool info (not built yet).
#include "commands.h"

#include <cstdio>

int cmdInfo(int, char**) {
    std::fprintf(stderr, "svk-tool info: not available yet\n");
    return 2;
}
