// Allocations that outside libraries keep until the process exits, which
// LeakSanitizer would otherwise report in every test program that touches
// them; linked into each test program.
//   libdbus: the session-bus connection of Qt's accessibility bridge.
//   libfontconfig: its configuration and caches, held by Qt's font database.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n";
}
