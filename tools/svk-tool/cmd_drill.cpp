// svk-tool drill (not built yet).
#include "commands.h"

#include <cstdio>

int cmdDrill(int, char**) {
    std::fprintf(stderr, "svk-tool drill: not available yet\n");
    return 2;
}
