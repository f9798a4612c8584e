#pragma once
// Include in exactly one file of a program that runs the web engine (its
// main): in a build with AddressSanitizer, two reports that come from the
// engine's own code are left to the engine. Chromium frees some of its
// objects through a base type of another size (a new-delete size mismatch
// inside libQt6WebEngineCore), and it keeps allocations for the process's
// life. Both are defaults: ASAN_OPTIONS and LSAN_OPTIONS still decide, and
// our own code is checked as everywhere else.
#if defined(__SANITIZE_ADDRESS__)
extern "C" {
__attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
__attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore\nleak:libQt6WebEngineWidgets\nleak:libfontconfig\n";
}
}
#endif
