// Tables of a system library's functions, opened at run time rather than
// mapped by the loader at start (libpulse, libsndfile). A table is a struct
// of function pointers; one loader fills any of them from a list of
// (symbol, slot) pairs, and SharedFunctionTable keeps the process's one copy.
#pragma once

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>

namespace svk::runtime {

// For a table written as an X-macro list of X(prefix, name) entries: the
// member `name`, typed as the library's header declares prefix##name...
#define SVK_TABLE_MEMBER(prefix, name) decltype(&::prefix##name) name = nullptr;
// ...and its slot, for loadFunctionTable's list (inside a function whose
// table is `api`).
#define SVK_TABLE_SLOT(prefix, name) ::svk::runtime::FunctionSlot(#prefix #name, &api.name),

// One entry of a table: the library's symbol and the pointer it fills.
struct FunctionSlot {
    const char* symbol;
    void* slot; // the address of a function pointer member
    template <class F> FunctionSlot(const char* s, F** member) : symbol(s), slot(member) {
        static_assert(sizeof(F*) == sizeof(void*), "function and data pointers differ in size");
    }
};

// Opens `libraryName` by its soname and fills every slot. On failure the
// slots are left null, the library is not kept open, and `error` says what
// was missing in the words "<what> <library> could not be loaded: ..." or
// "<what> <library> has no function <symbol>: ..."; `what` names the library
// for the reader ("the sound server library").
bool loadFunctionTable(const char* what, const char* libraryName,
                       std::initializer_list<FunctionSlot> slots, std::string& error);

// The process's one table of type Api, filled by `Load` (a function
// bool(Api&, std::string&)) on the first use and never freed, so nothing is
// torn down at exit while a user may still hold it; concurrent first users
// wait for the one load.
template <class Api, bool (*Load)(Api&, std::string&)> class SharedFunctionTable {
public:
    // The table, or null with the reason in `error`.
    static const Api* get(std::string& error) {
        const State& s = state();
        if (!s.ok) {
            error = s.error;
            return nullptr;
        }
        return &s.api;
    }

    // Starts the load on a thread of its own and returns at once; nothing
    // when it is loaded already. The thread is joined at exit.
    static void preload() {
        if (done().load(std::memory_order_acquire)) return;
        static std::jthread loader([] { state(); });
    }

private:
    struct State {
        Api api;
        std::string error;
        bool ok = false;
    };
    static std::atomic<bool>& done() {
        static std::atomic<bool> flag{false};
        return flag;
    }
    static const State& state() {
        static const State* const s = [] {
            auto* l = new State;
            l->ok = Load(l->api, l->error);
            done().store(true, std::memory_order_release);
            return l;
        }();
        return *s;
    }
};

} // namespace svk::runtime
