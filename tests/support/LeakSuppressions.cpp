// Allocations that outside libraries keep until the process exits, which
// LeakSanitizer would otherwise report in every test program that touches
// them; linked into each test program.
//   libdbus: the session-bus connection of Qt's accessibility bridge.
//   libfontconfig: its configuration and caches, held by Qt's font database.
//   libcrypto: the per-thread error and TLS state that Qt's TLS backend
//     leaves in its network threads (seen now and then in the HTTPS tests,
//     depending on when those threads end).

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libcrypto.so\n";
}
