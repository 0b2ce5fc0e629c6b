// svk-tool render (not built yet).
#include "commands.h"

#include <cstdio>

int cmdRender(int, char**) {
    std::fprintf(stderr, "svk-tool render: not available yet\n");
    return 2;
}
