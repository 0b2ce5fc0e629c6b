// Opening modules: only from absolute folders given to the loader, never from
// the current directory or a folder an environment variable names; system
// libraries by soname with a reason in words when they or a function are
// missing; a module opened once for the run.
#include "runtime/Library.h"
#include "runtime/FunctionTable.h"
#include "runtime/Module.h"
#include "runtime/ModuleFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using svk::runtime::Library;
using svk::runtime::LoadError;
using svk::runtime::LoadFailure;
using svk::runtime::Module;

namespace {

const char* const kProbe = "svk-runtime-probe";
using ProbeAnswer = int (*)();

// A fresh empty folder, removed at the end of the test.
struct EmptyFolder {
    fs::path path;
    EmptyFolder() {
        path = fs::temp_directory_path() /
               ("svk-runtime-empty-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(path);
    }
    ~EmptyFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Names the probe's folder in the SVK_ variables a loader might be tempted
// to read, for the test's length.
struct ProbeInSvkVariables {
    static constexpr const char* kNames[] = {"SVK_MODULE_DIR", "SVK_MODULE_PATH",
                                             "SVK_LIBRARY_PATH"};
    ProbeInSvkVariables() {
        for (const char* name : kNames)
            setenv(name, SVK_PROBE_DIR, 1);
    }
    ~ProbeInSvkVariables() {
        for (const char* name : kNames)
            unsetenv(name);
    }
};

// Makes the probe's folder the current directory for the test's length.
struct InProbeFolder {
    fs::path before = fs::current_path();
    InProbeFolder() { fs::current_path(SVK_PROBE_DIR); }
    ~InProbeFolder() { fs::current_path(before); }
};

} // namespace

TEST(ModuleLoader, AModuleIsOpenedFromTheAbsoluteFolderGiven) {
    LoadError error;
    Library lib = Library::openModule(kProbe, {SVK_PROBE_DIR}, error);
    ASSERT_TRUE(lib.isOpen()) << error.detail;
    auto answer = reinterpret_cast<ProbeAnswer>(lib.symbol("svk_probe_answer", error));
    ASSERT_NE(answer, nullptr) << error.detail;
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.symbol("svk_probe_no_such_function", error), nullptr);
    EXPECT_EQ(error.failure, LoadFailure::MissingSymbol);
    EXPECT_FALSE(error.detail.empty());
}

TEST(ModuleLoader, AModuleInTheCurrentDirectoryOrAnEnvironmentFolderIsNeverLoaded) {
    // The precondition of the case: the probe is reachable through the
    // current directory and through every variable.
    ASSERT_TRUE(fs::exists(fs::path(SVK_PROBE_DIR) / Library::moduleFileName(kProbe)));
    ProbeInSvkVariables inVariables;
    const char* systemPath = std::getenv("LD_LIBRARY_PATH");
    ASSERT_NE(systemPath, nullptr) << "LD_LIBRARY_PATH is not set; run the test through ctest";
    ASSERT_EQ(fs::path(systemPath), fs::path(SVK_PROBE_DIR));
    InProbeFolder inProbe;
    EmptyFolder empty;

    struct Case {
        const char* name;
        std::vector<std::string> folders;
        LoadFailure failure;
    };
    const Case cases[] = {
        {"no folder", {}, LoadFailure::NoFolder},
        {"the current directory by its empty name", {""}, LoadFailure::RelativeFolder},
        {"the current directory as .", {"."}, LoadFailure::RelativeFolder},
        {"a folder relative to the current directory", {"sub/.."}, LoadFailure::RelativeFolder},
        {"an absolute folder without it", {empty.path.string()}, LoadFailure::NotOpened},
        {"the program's own folders", svk::runtime::defaultModuleFolders(), LoadFailure::NotOpened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadError error;
        Library lib = Library::openModule(kProbe, c.folders, error);
        EXPECT_FALSE(lib.isOpen());
        EXPECT_EQ(error.failure, c.failure);
        EXPECT_FALSE(error.detail.empty());
    }

    // A module left at its default folders looks in none of those places either.
    Module module(kProbe, "svk_probe_answer");
    LoadError error;
    EXPECT_EQ(module.factory(error), nullptr);
    EXPECT_EQ(error.failure, LoadFailure::NotOpened);
    EXPECT_NE(module.openFailureText("the probe module", error)
                  .rfind("the probe module svk-runtime-probe could not be opened: ", 0),
              std::string::npos);

    // The trap was live: the system loader, asked by the bare file name, does
    // take the probe from the variable's folder.
    Library bare = Library::openSystem(Library::moduleFileName(kProbe), error);
    EXPECT_TRUE(bare.isOpen()) << error.detail;
}

TEST(ModuleLoader, TheDefaultFoldersAreTheProgramsOwnAndAbsolute) {
    const std::vector<std::string> folders = svk::runtime::defaultModuleFolders();
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), svk::runtime::programFolder());
    for (const std::string& folder : folders) {
        EXPECT_TRUE(svk::runtime::isAbsoluteFolder(folder)) << folder;
        EXPECT_NE(fs::path(folder), fs::path(SVK_PROBE_DIR)) << folder;
    }
}

TEST(ModuleLoader, AModuleIsOpenedOnceAndTriedAgainAfterAFailure) {
    EmptyFolder empty;
    Module module(kProbe, "svk_probe_answer");
    module.setFolders({empty.path.string()});
    LoadError error;
    EXPECT_EQ(module.factory(error), nullptr);
    EXPECT_EQ(error.failure, LoadFailure::NotOpened);

    module.setFolders({empty.path.string(), SVK_PROBE_DIR});
    auto first = module.factoryAs<ProbeAnswer>(error);
    ASSERT_NE(first, nullptr) << error.detail;
    EXPECT_EQ(first(), 42);
    // Kept open: later folders no longer matter.
    module.setFolders({});
    EXPECT_EQ(module.factoryAs<ProbeAnswer>(error), first);
    EXPECT_EQ(error.failure, LoadFailure::None);
}

TEST(FunctionTable, AMissingLibraryOrFunctionIsRefusedWithItsReasonAndLeavesTheTableEmpty) {
    struct Table {
        int (*abs)(int) = nullptr;
        long (*labs)(long) = nullptr;
    };
    struct Case {
        const char* library;
        const char* second;
        const char* expected; // the start of the error; empty: loaded
    };
    const Case cases[] = {
        {"libsvk-no-such-library.so.0", "labs",
         "the probe library libsvk-no-such-library.so.0 could not be loaded: "},
        {"libc.so.6", "svk_no_such_function",
         "the probe library libc.so.6 has no function svk_no_such_function: "},
        {"libc.so.6", "labs", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library + std::string(" ") + c.second);
        Table t;
        std::string error;
        const bool ok =
            svk::runtime::loadFunctionTable("the probe library", c.library,
                                            {svk::runtime::FunctionSlot("abs", &t.abs),
                                             svk::runtime::FunctionSlot(c.second, &t.labs)},
                                            error);
        if (*c.expected == '\0') {
            ASSERT_TRUE(ok) << error;
            EXPECT_TRUE(error.empty());
            EXPECT_EQ(t.abs(-3), 3);
            EXPECT_EQ(t.labs(-4L), 4L);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
            EXPECT_GT(error.size(), std::string(c.expected).size()) << "no loader text: " << error;
            EXPECT_EQ(t.abs, nullptr);
            EXPECT_EQ(t.labs, nullptr);
        }
    }
}
