#pragma once
// A login item held in memory: registering and unregistering change its
// status unless a refusal is set, which they return instead.

#include "LoginItem.h"

#include <optional>
#include <string>

namespace ov::testing {

struct FakeLoginItem final : LoginItem {
    LoginItemStatus status() const override { return current; }
    std::optional<std::string> registerItem() override
    {
        if (refusal)
            return refusal;
        current = LoginItemStatus::enabled;
        return std::nullopt;
    }
    std::optional<std::string> unregisterItem() override
    {
        if (refusal)
            return refusal;
        current = LoginItemStatus::notRegistered;
        return std::nullopt;
    }
    LoginItemStatus current = LoginItemStatus::notRegistered;
    std::optional<std::string> refusal;
};

} // namespace ov::testing
