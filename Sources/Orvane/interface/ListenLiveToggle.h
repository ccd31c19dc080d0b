#pragma once
// The "Listen live" switch with its consent alert. The switch always shows
// the service's `monitorRequested`: switching on asks the service, which
// starts Listen Live, refuses (the switch snaps back off) or returns a
// consent to confirm; then the switch stays off while the alert is up.
// The alert is window-modal and opened without a nested event loop. It is
// parented to the switch's window (never to a popup), so it outlives a
// rearrangement of the view that opened it and an open status popover
// counts it as its own. It answers the consent it was opened for: "Listen
// live" confirms it, Cancel drops it, and so does hiding its window; it
// closes by itself when the service drops that consent. Main thread only.

#include "AudioService.h"

#include <QPointer>
#include <QWidget>

#include <QMessageBox>

namespace ov {

class VoiceSwitch;

class ListenLiveToggle final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* label = "Listen live";
    static constexpr const char* helpText =
        "Hear your processed microphone through headphones. Each activation starts at 100% app volume; your Mac "
        "volume and microphone delivery stay unchanged.";
    static constexpr const char* offMessage = "Listening is off. Your other apps are unchanged.";
    static constexpr const char* confirmTitle = "Listen live";

    // The alert's title and message for `consent`.
    static QString consentTitle(const MonitoringConsent& consent);
    static QString consentMessage(const MonitoringConsent& consent);

    // `audio` must outlive the view.
    explicit ListenLiveToggle(AudioService& audio, QWidget* parent = nullptr);

    VoiceSwitch* toggle() const { return switch_; }
    // The consent alert while it is up; null otherwise.
    QMessageBox* alert() const { return alert_; }
    // Pushes the service's values into the switch; idempotent.
    void refresh();

private:
    void requested(bool on);
    void showConsent(const MonitoringConsent& consent);

    AudioService& audio_;
    VoiceSwitch* switch_;
    QPointer<QMessageBox> alert_;
};

} // namespace ov
