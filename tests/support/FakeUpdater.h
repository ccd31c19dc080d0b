#pragma once
// A scripted updater: it records what the wrapper asks, asks the delegate
// before a check as the real one does, and leaves the outcome to the test,
// which answers through the delegate.

#include "Updater.h"

#include <optional>
#include <string>
#include <vector>

namespace ov::testing {

class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(UpdaterDelegate& delegate) : delegate(delegate) {}

    std::optional<UpdateError> start() override
    {
        calls.push_back("start");
        if (startFailure)
            return startFailure;
        started = true;
        return std::nullopt;
    }
    bool canCheckForUpdates() const override { return started && canCheck; }
    void checkForUpdates() override
    {
        calls.push_back("checkForUpdates");
        if (const auto refusal = delegate.mayPerform())
            delegate.didAbortWithError(*refusal);
    }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        calls.push_back(on ? "automaticChecks on" : "automaticChecks off");
        automaticChecks = on;
    }
    bool automaticallyDownloadsUpdates() const override { return automaticDownloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override
    {
        calls.push_back(on ? "automaticDownloads on" : "automaticDownloads off");
        automaticDownloads = on;
    }

    UpdaterDelegate& delegate;
    std::vector<std::string> calls;
    std::optional<UpdateError> startFailure;
    bool started = false;
    bool canCheck = true;
    bool automaticChecks = true;
    bool automaticDownloads = true;
};

} // namespace ov::testing
