#pragma once
// The content of the status icon's popover: a 340-wide column (padding 20,
// spacing 16) on `Brand.card` of the header with the status badge, the
// status line, the processing mode, the microphone, "Resume automatic
// switching" (selected-device mode only, while switching is paused), the
// compact meters, the processing button, "Bypass processing", Listen Live
// and the headphone output, the energy row, "Test My Mic", "Open Orvane"
// and the footer with "Quit". One instance for the life of the process.
// Main thread only.

#include "ViewSlots.h"

#include <QAbstractButton>
#include <QWidget>

class QPushButton;

namespace ov {

class AppCoordinator;
class AudioService;
class LiveMeters;
class MintButton;
class SymbolView;
class VoiceSwitch;
class WrappingLabel;

// A plain full-width row button of the popover: a symbol and its title,
// aligned to the leading edge; the raised fill while hovered.
class MenuRowButton final : public QAbstractButton {
    Q_OBJECT

public:
    MenuRowButton(const QString& title, const QString& icon, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString icon_;
    bool hovered_ = false;
};

class MenuControls final : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedWidth = 340;
    static constexpr int padding = 20;
    static constexpr int spacing = 16;

    MenuControls(AudioService& audio, AppCoordinator& windows, const ViewSlots& views, QWidget* parent = nullptr);

    // Pushes the service's values into the widgets; idempotent.
    void refresh();

    WrappingLabel& status() const { return *status_; }
    SlotHost* modeSlot() const { return modeSlot_; }
    SlotHost* microphoneSlot() const { return microphoneSlot_; }
    SlotHost* listenLiveSlot() const { return listenSlot_; }
    SlotHost* monitoringSlot() const { return monitorSlot_; }
    SlotHost* energySlot() const { return energySlot_; }
    QPushButton& resumeButton() const { return *resume_; }
    LiveMeters& meters() const { return *meters_; }
    MintButton& processingButton() const { return *processing_; }
    VoiceSwitch& bypassSwitch() const { return *bypass_; }
    QAbstractButton& testButton() const { return *test_; }
    QAbstractButton& openButton() const { return *open_; }
    QAbstractButton& quitButton() const { return *quit_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AudioService& audio_;
    AppCoordinator& windows_;
    WrappingLabel* status_;
    SlotHost* modeSlot_;
    SlotHost* microphoneSlot_;
    QPushButton* resume_;
    LiveMeters* meters_;
    MintButton* processing_;
    VoiceSwitch* bypass_;
    SlotHost* listenSlot_;
    SlotHost* monitorSlot_;
    SlotHost* energySlot_;
    QAbstractButton* test_;
    QAbstractButton* open_;
    QAbstractButton* quit_;
    QString processingSymbol_;
};

} // namespace ov
