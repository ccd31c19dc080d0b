#pragma once
// Standard-output lines for the diagnostics and command-line modes: each
// line is written whole and flushed at once, safe from any thread. Control
// characters inside a line (a line break of quoted text) are written as
// spaces, so one call is always exactly one line.

#include <string_view>

namespace ov {

void writeStdoutLine(std::string_view line);
void writeStderrLine(std::string_view line);

// Writes every byte to `fd`, continuing after partial and interrupted
// writes; false (errno set) on the first real failure. Any thread.
bool writeAll(int fd, std::string_view bytes);

} // namespace ov
