#pragma once
// Program files for tests that start children: scripts written with a mode,
// in a folder whose every parent a CheckedExecutable accepts (the build
// folder; the system's temporary folder is writable by everyone, so
// nothing under it passes).

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ov::test {

// A fresh folder under the build folder.
inline std::filesystem::path trustedTestParent()
{
    return std::filesystem::path(ORVANE_BINARY_DIR) / "test-programs";
}

// Writes `text` to `file` (making its folders) and gives it `mode`.
inline void writeProgram(const std::filesystem::path& file, const std::string& text, mode_t mode = 0755)
{
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    }
    ASSERT_EQ(::chmod(file.c_str(), mode), 0) << file;
}

} // namespace ov::test
