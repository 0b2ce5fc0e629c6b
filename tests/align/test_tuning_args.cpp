// The recognizer settings the environment may pass: search tuning numbers
// only; a log file, a model folder or any other option is dropped.
#include "align/TuningArgs.h"

#include <gtest/gtest.h>

using svk::align::tuningArgs;

TEST(TuningArgs, OnlyTuningOptionsWithNumbersPass) {
    const struct {
        const char* env;
        std::vector<std::string> taken;
    } cases[] = {
        {nullptr, {}},
        {"-beam 1e-60 -topn 2", {"-beam", "1e-60", "-topn", "2"}},
        {"-logfn /tmp/svk.log", {}},
        {"-hmm /home/x/model -dict /etc/passwd -beam 1e-40", {"-beam", "1e-40"}},
        {"-topn two -ds 3", {"-ds", "3"}},
        {"-rawlogdir /tmp -mfclogdir /tmp -senlogdir /tmp", {}},
        {"-beam", {}},
        {"stray -pl_window 5", {"-pl_window", "5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        EXPECT_EQ(c.taken, tuningArgs(c.env));
    }
}
