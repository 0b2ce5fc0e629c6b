// What the player does at the very start to reach its first sound sooner.
// Both are no-ops where they do not apply.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(SVK_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

namespace svk {

// Start-up builds a few megabytes of small objects, and the first touch of
// every 4 KB heap page is a page fault (costly on virtual machines). The
// heap is grown once, by 32 MB, and that range is offered to transparent
// huge pages, so it is faulted in 2 MB at a time; the larger blocks the
// windows allocate come from it too. Memory is only taken as it is touched.
inline void growHeapOnHugePages() {
#if defined(__linux__) && defined(__GLIBC__)
    constexpr size_t kStep = size_t(32) << 20;
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    mallopt(M_MMAP_THRESHOLD, int(kStep));
    mallopt(M_TOP_PAD, int(kStep));
    const auto before = reinterpret_cast<uintptr_t>(sbrk(0));
    void* volatile probe = std::malloc(size_t(1) << 20); // more than the heap has spare
    std::free(probe);
    const auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = after & ~(kHuge - 1);
    if (to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) return;
    // Blocks are carved from the low end of the free top of the heap; one
    // block, never touched nor freed, takes the stretch below the first huge
    // page, so what the windows allocate lands on huge pages.
    void* volatile low = std::malloc(64);
    const auto at = reinterpret_cast<uintptr_t>(low);
    std::free(low);
    if (at < from && from - at < kHuge) {
        void* volatile filler = std::malloc(from - at - 64);
        (void)filler;
    }
#endif
}

// Fontconfig reads its configuration and font caches once per process, when
// the first text is measured; called on a worker, that happens while the
// main thread builds the application object.
inline void warmUpFontConfig() {
#if defined(SVK_HAVE_FONTCONFIG)
    FcInit();
#endif
}

} // namespace svk
