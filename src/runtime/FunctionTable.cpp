// Filling a function table from a system library.
#include "runtime/FunctionTable.h"

#include "runtime/Library.h"

namespace svk::runtime {

// Slots are filled in list order; the first missing symbol stops the load and zeroes the slots
// already filled.
bool loadFunctionTable(const char* what, const char* libraryName,
                       std::initializer_list<FunctionSlot> slots, std::string& error) {
    // A null libraryName becomes an empty string, which goes to the loader as is and appears in
    // the error text.
    const std::string library = libraryName ? libraryName : "";
    // Zeroes each slot's pointer bytes: once before opening, so a failed open leaves every slot
    // null, and again after a missing symbol.
    auto clear = [&] {
        for (const FunctionSlot& s : slots)
            std::memset(s.slot, 0, sizeof(void*));
    };
    clear();
    LoadError loadError;
    Library lib = Library::openSystem(library, loadError);
    if (!lib.isOpen()) {
        error = std::string(what) + " " + library + " could not be loaded: " + loadError.detail;
        return false;
    }
    for (const FunctionSlot& s : slots) {
        void* address = lib.symbol(s.symbol, loadError);
        if (!address) {
            error = std::string(what) + " " + library + " has no function " + s.symbol + ": " +
                    loadError.detail;
            clear();
            lib.close();
            return false;
        }
        // Copies the address bytes into the function pointer member; FunctionSlot's static_assert
        // ensures the two sizes match.
        std::memcpy(s.slot, &address, sizeof address);
    }
    // lib is not closed on success: Library declares no destructor, so the handle stays open after
    // lib leaves scope and the filled pointers stay usable.
    error.clear();
    return true;
}

} // namespace svk::runtime
