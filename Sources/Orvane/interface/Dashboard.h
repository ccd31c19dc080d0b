#pragma once
// The main window's "My Microphone" page: the heading with the status
// badge, the route panel, the live levels, the Listen Live panel, the
// processing card with its three switches and "Restore recommended", two
// link cards (the energy rules with a one-line status, the guided sound
// check) and the closing line naming the device to choose in voice apps.
//
// Three arrangements of the same widgets: wide (the heading and the route
// panel beside a 350-wide column of levels and listening), medium (levels
// and listening side by side under the route panel) and compact (everything
// stacked, a smaller heading, stacked tiles). A change of arrangement only
// moves the widgets between layouts of this page; none is made again, so an
// open menu, a pending alert and the running meter carry on. Main thread
// only.

#include "Brand.h"
#include "PanelSurface.h"
#include "ViewSlots.h"

#include "EnergyPauseReason.h"
#include "SleepTimerMode.h"
#include "TimerCheckFlow.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>
#include <string>

class QBoxLayout;
class QVBoxLayout;

namespace ov {

class AppCoordinator;
class AudioService;
class EnergyController;
class LiveMeters;
class PanelSurface;
class RoutePanel;
class SlotHost;
class SymbolView;
class VoiceSwitch;
class WrappingLabel;

// What the energy card's status line is made of.
struct EnergyLineInputs {
    bool checkRunning = false;
    TimerCheckFlow::Phase phase = TimerCheckFlow::Phase::ready;
    bool timerDue = false;
    std::optional<int> timerRemaining;
    SleepTimerMode timerMode = SleepTimerMode::afterQuiet;
    std::optional<EnergyPauseReason> reason;
    std::optional<int> keepRemaining;
    std::string automationSummary;

    static EnergyLineInputs of(const EnergyController& energy);
};

// The energy card's status line, first match: a running guided check's
// step, a due timer, the time left, the pause reason, Keep Processing, the
// automatic rules.
QString energyLine(const EnergyLineInputs& inputs);
// "<name> is your in-app name. Choose <output> in your voice apps.", with
// "the virtual input" when no delivery device is chosen.
QString closingLine(const std::string& processedName, const std::optional<std::string>& outputName);

// A link card: symbol on a tinted circle, title and detail, a chevron; an
// accent border while hovered.
class DashboardLink final : public QAbstractButton {
    Q_OBJECT

public:
    DashboardLink(const QString& title, const QString& detail, const QString& icon, const AdaptiveColor& color,
                  QWidget* parent = nullptr);

    void setDetail(const QString& detail);
    QString detail() const;
    bool hovered() const { return hovered_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WrappingLabel* detail_;
    bool hovered_ = false;
};

// One processing switch on its tile: symbol, switch, detail.
class ProcessingTile final : public QWidget {
    Q_OBJECT

public:
    ProcessingTile(const QString& title, const QString& detail, const QString& icon, const AdaptiveColor& color,
                   const QString& accessibility, QWidget* parent = nullptr);

    VoiceSwitch& toggle() const { return *switch_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VoiceSwitch* switch_;
};

class Dashboard final : public QWidget {
    Q_OBJECT

public:
    enum class Arrangement { wide, medium, compact };
    static constexpr int columnWidth = 350;

    Dashboard(AudioService& audio, AppCoordinator& windows, const ViewSlots& views, QWidget* parent = nullptr);

    static Arrangement arrangementFor(bool wide, bool compact);
    Arrangement arrangement() const { return arrangement_; }
    void arrange(bool wide, bool compact);

    // Pushes the service's values into the widgets; idempotent.
    void refresh();
    void refreshEnergy();

    RoutePanel& routePanel() const { return *route_; }
    QWidget* heading() const { return heading_; }
    QWidget* levelsPanel() const { return levels_; }
    QWidget* listeningPanel() const { return listening_; }
    QWidget* processingPanel() const { return processing_; }
    LiveMeters& meters() const { return *meters_; }
    ProcessingTile& tile(int index) const { return *tiles_[std::size_t(index)]; }
    QAbstractButton& restoreButton() const { return *restore_; }
    DashboardLink& energyLink() const { return *energyLink_; }
    DashboardLink& soundCheckLink() const { return *soundCheck_; }
    WrappingLabel& closing() const { return *closing_; }
    WrappingLabel& title() const { return *titleFirst_; }
    SlotHost* listenLiveSlot() const { return listenSlot_; }
    SlotHost* monitoringSlot() const { return monitorSlot_; }

private:
    QWidget* makeHeading();
    QWidget* makeListening(const ViewSlots& views);
    QWidget* makeProcessing();
    void setBlock(QBoxLayout* block);

    AudioService& audio_;
    AppCoordinator& windows_;
    Arrangement arrangement_ = Arrangement::wide;
    bool arranged_ = false;
    QVBoxLayout* root_ = nullptr;
    QBoxLayout* block_ = nullptr;
    QWidget* heading_ = nullptr;
    WrappingLabel* titleFirst_ = nullptr;
    WrappingLabel* titleSecond_ = nullptr;
    RoutePanel* route_ = nullptr;
    PanelSurface* levels_ = nullptr;
    LiveMeters* meters_ = nullptr;
    PanelSurface* listening_ = nullptr;
    SlotHost* listenSlot_ = nullptr;
    SlotHost* monitorSlot_ = nullptr;
    PanelSurface* processing_ = nullptr;
    QBoxLayout* tilesLayout_ = nullptr;
    std::vector<ProcessingTile*> tiles_;
    QAbstractButton* restore_ = nullptr;
    QWidget* links_ = nullptr;
    DashboardLink* energyLink_ = nullptr;
    DashboardLink* soundCheck_ = nullptr;
    WrappingLabel* closing_ = nullptr;
};

} // namespace ov
