#pragma once
// Keep Processing: the "Keep Processing…" menu (for one or two hours)
// while no override runs, else "Keeping on · <time left>" with "End
// override". The override lives in the energy controller; the controls
// carry out its operations and show what it publishes. The host refreshes
// them; every action refreshes at once. Main thread only.

#include <QWidget>

namespace ov {

class AudioService;
class EnergyController;
class LinkButton;
class PullDownButton;
class SymbolLabel;

class KeepProcessingControls : public QWidget {
    Q_OBJECT

public:
    static constexpr int oneHour = 3600;  // seconds, "For 1 hour"
    static constexpr int twoHours = 7200; // seconds, "For 2 hours"

    KeepProcessingControls(AudioService& audio, EnergyController& energy, QWidget* parent = nullptr);

    void refresh();

    PullDownButton* menu() const { return menu_; }
    SymbolLabel* keeping() const { return keeping_; }
    LinkButton* endButton() const { return end_; }

private:
    AudioService& audio_;
    EnergyController& energy_;
    PullDownButton* menu_;
    SymbolLabel* keeping_;
    LinkButton* end_;
};

} // namespace ov
