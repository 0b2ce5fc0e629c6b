// svk-tool check (not built yet).
#include "commands.h"

#include <cstdio>

int cmdCheck(int, char**) {
    std::fprintf(stderr, "svk-tool check: not available yet\n");
    return 2;
}
