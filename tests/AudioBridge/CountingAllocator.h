#pragma once
// Counts every global operator new of the test program, so a test can show
// that a stretch of audio callbacks allocated nothing.

#include <cstdint>

namespace ov::test {

std::uint64_t allocationCount();

} // namespace ov::test
