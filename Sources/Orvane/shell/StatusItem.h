#pragma once
// The status (tray) icon: a QSystemTrayIcon that shows the status-button
// model, whose image follows the service's processing presentation (mapped
// to an icon state, repeats dropped) and whose tooltip reads
// "Orvane · <status> · <switching status>" with " · Bypassed" and
// " · Listening live" when they apply. Both take the current values at once.
// Clicking the icon asks for the popover. Without a tray host the model
// still follows the service (the icon checks render it). Main thread.

#include "ProcessingPresentation.h"
#include "StatusButtonModel.h"
#include "StatusIconImages.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSystemTrayIcon;

namespace ov {

class AudioService;
class StatusIconSnapshots;
class SystemColorScheme;

class StatusItem final : public QObject {
    Q_OBJECT

public:
    struct Environment {
        // The command line; "--status-icon-checks <folder>" turns the
        // snapshots on.
        std::vector<std::string> arguments;
        // None: QSystemTrayIcon::isSystemTrayAvailable().
        std::optional<bool> trayAvailable;
        // The desktop's light or dark preference, for the template's ink;
        // none: a dark panel. Not owned; outlives the item.
        SystemColorScheme* desktopScheme = nullptr;
    };

    // `brand`: the brand mark, none for the "waveform" symbol.
    StatusItem(AudioService& audio, const std::optional<QImage>& brand, Environment environment,
               QObject* parent = nullptr);
    ~StatusItem() override;

    StatusButtonModel& button() { return button_; }
    const StatusIconImages& images() const { return images_; }
    // Null without a tray host.
    QSystemTrayIcon* tray() const { return tray_; }
    // Where the tray shows the icon; empty when the tray does not say.
    QRect iconGeometry() const;

    // A new presentation: its icon state is applied unless it equals the
    // last one applied.
    void presentationChanged(ProcessingPresentation presentation);

    static QString toolTip(const std::string& status, const std::string& switchingStatus, bool bypass,
                           bool listeningLive);

signals:
    // The user clicked the icon.
    void activated();

private:
    void updateToolTip();
    void showModel();

    AudioService& audio_;
    StatusIconImages images_;
    StatusButtonModel button_;
    std::optional<StatusIconState> applied_;
    std::unique_ptr<StatusIconSnapshots> snapshots_;
    QSystemTrayIcon* tray_ = nullptr;
};

} // namespace ov
