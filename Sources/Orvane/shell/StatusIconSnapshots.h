#pragma once
// "--status-icon-checks <folder>": 0.2 s after each icon change, the status
// button as it shows is written to "<state>-<normal|highlighted>.png" with
// its metadata in the ".json" beside it, so that the icon can be checked by
// eye and by script without a tray. A newer change within the 0.2 s skips
// the older snapshot. Failures go to the system log. Main thread.

#include "ProcessingPresentation.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class StatusButtonModel;

class StatusIconSnapshots final : public QObject {
    Q_OBJECT

public:
    static constexpr int delayMilliseconds = 200;
    static constexpr const char* scope =
        "Actual app NSStatusBarButton cacheDisplay; excludes desktop wallpaper and other apps";
    static constexpr const char* failurePrefix = "Orvane icon-only verification snapshot unavailable: ";

    using Logger = std::function<void(const std::string& line)>;
    using PixelRatio = std::function<double()>;

    // The folder after the first "--status-icon-checks"; none when it is the
    // last argument or absent.
    static std::optional<std::filesystem::path> folder(const std::vector<std::string>& arguments);

    // `log`: default the system log; `pixelRatio`: default the primary
    // screen's device pixel ratio.
    StatusIconSnapshots(std::filesystem::path folder, Logger log = {}, PixelRatio pixelRatio = {},
                        QObject* parent = nullptr);

    // Called right after `state` was applied to `button`.
    void schedule(const StatusButtonModel& button, StatusIconState state);

    // The file name without extension: "processing-normal".
    static std::string baseName(StatusIconState state, bool highlighted);

private:
    void write(const StatusButtonModel& button, StatusIconState state);

    std::filesystem::path folder_;
    Logger log_;
    PixelRatio pixelRatio_;
};

} // namespace ov
