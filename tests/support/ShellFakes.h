#pragma once
// A stand-in for the menus and tray that counts how often the popover was
// asked to close (every window that opens closes it).

#include "ShellMenus.h"

namespace ov::testing {

struct RecordingMenus final : ShellMenus {
    void makeMenus() override {}
    void makeStatusItem() override {}
    QWidget* popoverWindow() const override { return nullptr; }
    void closePopover() override { ++closed; }
    int closed = 0;
};

} // namespace ov::testing
