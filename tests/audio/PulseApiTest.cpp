// Opening the sound server's client library at run time: a missing library
// or a library without its functions is refused with a reason in words.
#include "audio/PulseApi.h"

#include <gtest/gtest.h>

#include <string>

TEST(PulseApi, AMissingLibraryOrFunctionIsRefusedWithItsReason) {
    struct Case {
        const char* library;
        const char* expected;
    };
    const Case cases[] = {
        {"libsvk-no-such-library.so.0",
         "the sound server library libsvk-no-such-library.so.0 could not be loaded: "},
        // A library that loads but is not libpulse: the first function is missing.
        {"libc.so.6",
         "the sound server library libc.so.6 has no function pa_threaded_mainloop_new: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        svk::PulseApi api;
        std::string error;
        EXPECT_FALSE(svk::loadPulseApi(c.library, api, error));
        EXPECT_EQ(0u, error.rfind(c.expected, 0)) << error;
        EXPECT_GT(error.size(), std::string(c.expected).size()) << "no loader text: " << error;
        EXPECT_EQ(nullptr, api.threaded_mainloop_new);
    }
}
