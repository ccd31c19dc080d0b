/*
 * Joins three parties: the audio service, whose signals drive the icon state and tooltip; the
 * button model, which holds what is to be shown; and the tray icon, which is redrawn from the
 * model. Changes flow one way, from service to model to tray, with the model's changed signal as
 * the link to the tray. Clicks come back only as the activated signal.
 */
#include "StatusItem.h"

#include "AudioService.h"
#include "StatusIconSnapshots.h"
#include "SystemColorScheme.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace ov {

StatusItem::StatusItem(AudioService& audio, const std::optional<QImage>& brand, Environment environment,
                       QObject* parent)
    : QObject(parent), audio_(audio), images_(brand)
{
    // Must exist before the first presentationChanged() below, or the starting state would get no
    // snapshot.
    if (const auto folder = StatusIconSnapshots::folder(environment.arguments))
        snapshots_ = std::make_unique<StatusIconSnapshots>(*folder);
    if (SystemColorScheme* scheme = environment.desktopScheme) {
        button_.setDarkPanel(scheme->prefersDark());
        connect(scheme, &SystemColorScheme::prefersDarkChanged, this,
                [this](bool dark) { button_.setDarkPanel(dark); });
    }

    const bool trayAvailable =
        environment.trayAvailable ? *environment.trayAvailable : QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable) {
        // Owned as a child of this object, so the raw pointer needs no delete.
        tray_ = new QSystemTrayIcon(this);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // No menu of its own: a right click opens the controls too.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                emit activated();
        });
    }
    connect(&button_, &StatusButtonModel::changed, this, &StatusItem::showModel);

    // Nothing has been applied yet, so this first call always gets past the repeat test and gives
    // the model its image.
    presentationChanged(audio_.processingPresentation());
    connect(&audio_, &AudioService::processingPresentationChanged, this, &StatusItem::presentationChanged);
    updateToolTip();
    connect(&audio_, &AudioService::statusChanged, this, &StatusItem::updateToolTip);
    connect(&audio_, &AudioService::switchingStatusChanged, this, &StatusItem::updateToolTip);
    connect(&audio_, &AudioService::bypassChanged, this, &StatusItem::updateToolTip);
    connect(&audio_, &AudioService::monitorRequestedChanged, this, &StatusItem::updateToolTip);

    if (tray_) {
        // Fills in the icon and tooltip before the tray icon becomes visible.
        showModel();
        tray_->show();
    }
}

// Defined here because the header only forward-declares StatusIconSnapshots, which unique_ptr must
// see complete to delete.
StatusItem::~StatusItem() = default;

QRect StatusItem::iconGeometry() const
{
    return tray_ ? tray_->geometry() : QRect();
}

void StatusItem::presentationChanged(ProcessingPresentation presentation)
{
    const StatusIconState state = icon(presentation);
    if (applied_ == state)
        return;
    applied_ = state;
    images_.apply(state, button_);
    // Comes after apply(), since schedule() records the image generation and a later change to it
    // cancels the snapshot.
    if (snapshots_)
        snapshots_->schedule(button_, state);
}

QString StatusItem::toolTip(const std::string& status, const std::string& switchingStatus, bool bypass,
                            bool listeningLive)
{
    // With status "Ready", switching status "Idle" and bypass alone set, the text is "Orvane ·
    // Ready · Idle · Bypassed".
    std::string text = "Orvane · " + status + " · " + switchingStatus;
    if (bypass)
        text += " · Bypassed";
    if (listeningLive)
        text += " · Listening live";
    return QString::fromStdString(text);
}

void StatusItem::updateToolTip()
{
    // Rebuilt from all four values whichever signal arrived, so the order of signals does not
    // matter.
    button_.setToolTip(toolTip(audio_.status(), audio_.switchingStatus(), audio_.bypass(), audio_.monitorRequested()));
}

void StatusItem::showModel()
{
    if (!tray_)
        return;
    QIcon icon;
    // One pixmap per ratio lets QIcon choose between normal and high-density panels.
    for (const double ratio : {1.0, 2.0}) {
        const QImage image = button_.render(ratio);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    tray_->setIcon(icon);
    tray_->setToolTip(button_.toolTip());
}

} // namespace ov
