#pragma once
// The views that the popover and the main window embed from other folders
// (the microphone picker, the Listen Live controls, the processing-mode
// picker, the energy row and pages, the settings page), as factories the
// program hands in. A host keeps a `SlotHost` where each goes, with the
// host's flags; without a factory the slot stays empty and takes no room.
// The factories make a new widget on every call (the settings page is made
// anew each time its section is entered). Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace ov {

class AppCoordinator;
class AudioService;
class EnergyController;

struct ViewSlots {
    std::function<QWidget*(AudioService& audio, bool compact)> microphonePicker;
    std::function<QWidget*(AudioService& audio)> listenLiveToggle;
    std::function<QWidget*(AudioService& audio, bool compact, bool stacked)> monitoringDestination;
    std::function<QWidget*(AudioService& audio, bool compact)> processingModePicker;
    std::function<QWidget*(AudioService& audio, EnergyController& energy, std::function<void()> open)>
        energyMenuControls;
    std::function<QWidget*(AudioService& audio, EnergyController& energy)> energyPage;
    std::function<QWidget*(AudioService& audio, AppCoordinator& windows)> settingsPage;
};

// The place of one embedded view: hidden while empty, so that the host's
// spacing closes over it.
class SlotHost final : public QWidget {
    Q_OBJECT

public:
    // `name` names the slot for tests and the accessibility tree's
    // debugging ("MicrophonePicker"); `compact` and `stacked` are the flags
    // the host gives the view.
    SlotHost(const QString& name, bool compact, bool stacked, QWidget* parent = nullptr);

    bool compact() const { return compact_; }
    bool stacked() const { return stacked_; }
    QWidget* view() const { return view_; }
    // Puts `view` in (the previous view is deleted); null empties the slot.
    void setView(QWidget* view);

private:
    bool compact_;
    bool stacked_;
    QVBoxLayout* layout_;
    QPointer<QWidget> view_;
};

} // namespace ov
