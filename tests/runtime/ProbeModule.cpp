// A module for the loader's tests: one exported function with a known answer.
#if defined(_WIN32)
#define SVK_PROBE_EXPORT __declspec(dllexport)
#else
#define SVK_PROBE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" SVK_PROBE_EXPORT int svk_probe_answer() {
    return 42;
}
