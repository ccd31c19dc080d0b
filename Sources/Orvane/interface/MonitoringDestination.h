#pragma once
// Where Listen Live plays and how loud: the headphone menu, the app
// listening-volume slider with its percentage, and the Listen Live status
// line. Compact hosts (the popover, the dashboard's listening panel) show
// the status line only when it says something the switch does not; the
// stacked form puts the menu in a raised box under its caption. Everything
// is the service's: the slider sends each user move and ignores the
// service's values while it is being dragged; the menu calls
// `chooseMonitor`, and a refused choice snaps back. Main thread only.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QActionGroup;
class QLabel;
class QMenu;
class QSlider;

namespace ov {

class AudioService;
class DeviceMenuButton;
class SymbolView;
class WrappingLabel;

class MonitoringDestination final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* volumeHelp =
        "App listening volume only. 100% is unity gain; BlackHole delivery and system volume stay unchanged.";
    static constexpr const char* chooseTitle = "Choose headphones";
    static constexpr const char* disconnectedTitle = "Headphones disconnected";

    // One entry of the headphone menu.
    struct Entry {
        std::string uid;
        QString title;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The app volume in whole percent: `volume` x 100, rounded.
    static int percentage(float volume);
    // "<n>%".
    static QString readout(float volume);
    // "<n> percent, app volume only".
    static QString volumeValue(float volume);
    // Whether a compact host shows `message`: not one of the two "off"
    // sentences, Listen Live off, and headphones selected.
    static bool compactShowsStatus(const std::string& message, bool monitorRequested, bool monitorSelected);
    // The menu's title: the selected output's name, else "Choose
    // headphones" (no uid saved) or "Headphones disconnected".
    static QString menuTitle(const AudioService& audio);
    // The menu's entries in order.
    static std::vector<Entry> menuEntries(const AudioService& audio);

    // `audio` must outlive the view.
    MonitoringDestination(AudioService& audio, bool compact, bool stacked, QWidget* parent = nullptr);

    bool compact() const { return compact_; }
    bool stacked() const { return stacked_; }
    // Pushes the service's values into the controls; idempotent.
    void refresh();

    DeviceMenuButton* headphoneMenu() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    QSlider* slider() const { return slider_; }
    QLabel* percentLabel() const { return percent_; }
    SymbolView* speaker() const { return speaker_; }
    WrappingLabel* statusLine() const { return status_; }

private:
    void rebuildMenu(const std::vector<Entry>& entries);
    void sliderMoved(int value);

    AudioService& audio_;
    bool compact_;
    bool stacked_;
    DeviceMenuButton* menuButton_;
    QMenu* menu_;
    QActionGroup* group_;
    std::vector<Entry> entries_;
    bool menuRebuildPending_ = false;
    SymbolView* speaker_;
    QSlider* slider_;
    QLabel* percent_;
    WrappingLabel* status_;
};

} // namespace ov
