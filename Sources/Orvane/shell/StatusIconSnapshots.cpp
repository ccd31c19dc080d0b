/*
 * Writes the status button to disk as a picture and a JSON description, a short delay after a
 * state was applied. schedule() notes the button's image generation and starts a one-shot timer;
 * when that fires, the button must still exist with the same generation and look before write()
 * renders it. Reported failures share one prefix and go to the log function set at construction.
 */
#include "StatusIconSnapshots.h"

#include "StatusButtonModel.h"

#include <QGuiApplication>
#include <QImageWriter>
#include <QPointer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace ov {
namespace {

void systemLog(const std::string& line)
{
    // The fixed "%s" keeps a percent sign in a path or error text from being read as a format
    // directive.
    syslog(LOG_ERR, "%s", line.c_str());
}

double primaryPixelRatio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

} // namespace

std::optional<std::filesystem::path> StatusIconSnapshots::folder(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The first match decides, even when it is last: {"app", "--status-icon-checks", "out"}
        // matches at i = 1 and gives "out", while {"app", "--status-icon-checks"} gives nothing.
        if (arguments[i] == "--status-icon-checks")
            return i + 1 < arguments.size() ? std::optional<std::filesystem::path>(arguments[i + 1]) : std::nullopt;
    }
    return std::nullopt;
}

// An empty `log` or `pixelRatio` is replaced here, so both members can be called later without a
// test.
StatusIconSnapshots::StatusIconSnapshots(std::filesystem::path folder, Logger log, PixelRatio pixelRatio,
                                         QObject* parent)
    : QObject(parent),
      folder_(std::move(folder)),
      log_(log ? std::move(log) : Logger(systemLog)),
      pixelRatio_(pixelRatio ? std::move(pixelRatio) : PixelRatio(primaryPixelRatio))
{
}

std::string StatusIconSnapshots::baseName(StatusIconState state, bool highlighted)
{
    return std::string(name(state)) + (highlighted ? "-highlighted" : "-normal");
}

void StatusIconSnapshots::schedule(const StatusButtonModel& button, StatusIconState state)
{
    const std::uint64_t generation = button.imageGeneration();
    // The button may be destroyed before the timer fires; the guarded pointer then reads null. The
    // timer's context object, `this`, covers the snapshots' own end in the same way.
    const QPointer<const StatusButtonModel> held(&button);
    QTimer::singleShot(delayMilliseconds, this, [this, held, generation, state] {
        // A newer state replaced the image or the look meanwhile: its own
        // snapshot follows.
        if (!held || held->imageGeneration() != generation
            || held->appearsDisabled() != (state != StatusIconState::processing))
            return;
        write(*held, state);
    });
}

void StatusIconSnapshots::write(const StatusButtonModel& button, StatusIconState state)
{
    const QImage image = button.render(pixelRatio_());
    if (image.isNull())
        return;
    // The highlight is read when the timer fires, not when the snapshot was scheduled, so the name
    // matches the rendered picture.
    const std::string base = baseName(state, button.highlighted());

    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) {
        log_(failurePrefix + ("cannot create " + folder_.string() + ": " + error.message()));
        return;
    }
    const std::filesystem::path png = folder_ / (base + ".png");
    QImageWriter writer(QString::fromStdString(png.string()), "png");
    // The picture comes first: if it fails, no new JSON is written to describe it.
    if (!writer.write(image)) {
        log_(failurePrefix + ("cannot write " + png.string() + ": " + writer.errorString().toStdString()));
        return;
    }

    const nlohmann::json metadata{
        {"pid", static_cast<long long>(::getpid())},
        {"state", std::string(name(state))},
        {"template", !button.image().isNull() && button.isTemplate()},
        {"appearsDisabled", button.appearsDisabled()},
        {"enabled", button.enabled()},
        {"customTint", button.contentTint().has_value()},
        {"effectiveAppearance", button.darkPanel() ? "dark" : "light"},
        // A tray icon has no window of ours and no appearance set on it.
        {"windowAppearance", "none"},
        {"explicitAppearance", "none"},
        {"scope", scope},
    };
    const std::filesystem::path json = folder_ / (base + ".json");
    std::ofstream out(json, std::ios::binary | std::ios::trunc);
    out << metadata.dump(2) << '\n';
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested next.
    out.close();
    if (!out)
        log_(failurePrefix + ("cannot write " + json.string() + ": " + std::strerror(errno)));
}

} // namespace ov
