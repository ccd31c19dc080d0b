#pragma once
// A fresh folder under the system's temporary folder (or under `parent`),
// removed with everything in it when the object goes.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace ov {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix, const std::filesystem::path& parent = {})
    {
        const auto under = parent.empty() ? std::filesystem::temp_directory_path() : parent;
        std::error_code ignored;
        std::filesystem::create_directories(under, ignored);
        std::string pattern = (under / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
            return;
        }
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace ov
