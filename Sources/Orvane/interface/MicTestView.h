#pragma once
// The content of the Test My Mic window: a header, the listening card (the
// Listen Live switch, "Start processing" while processing is off, the
// headphone controls), the live meters, and the guided sound check card
// that plays the 45-second script step by step, with the switch that
// bypasses processing for comparison. It holds no state of its own: it
// shows the service and the guide and calls their operations. The guide's
// once-a-second tick touches only the guide card; a new step's title is
// announced to assistive technology. Main thread only.

#include <QScrollArea>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace ov {

class AudioService;
class LinkButton;
class ListenLiveToggle;
class LiveMeters;
class MicGuide;
class MintButton;
class MonitoringDestination;
class VoiceSwitch;
class WrappingLabel;

class MicTestView final : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int maximumWidth = 850;
    static constexpr int stepTotal = 6;

    // The guide card's texts for the guide's state.
    struct GuideCard {
        bool running = false;
        // Running: the step's title and detail and "Step <n> of 6".
        QString title;
        QString detail;
        QString stepLine;
        // Not running: the instruction and the start button's title.
        QString instruction;
        QString startTitle;
        friend bool operator==(const GuideCard&, const GuideCard&) = default;
    };
    static GuideCard guideCard(const MicGuide& guide);

    // `audio` and `guide` must outlive the view.
    MicTestView(AudioService& audio, MicGuide& guide, QWidget* parent = nullptr);

    // Push the service's and the guide's values into the controls.
    void refreshListening();
    void refreshGuide();

    ListenLiveToggle* listenLive() const { return listen_; }
    MintButton* startButton() const { return start_; }
    MonitoringDestination* destination() const { return destination_; }
    LiveMeters* meters() const { return meters_; }
    WrappingLabel* stepTitle() const { return stepTitle_; }
    WrappingLabel* stepDetail() const { return stepDetail_; }
    QLabel* stepLine() const { return stepLine_; }
    LinkButton* endButton() const { return end_; }
    WrappingLabel* instruction() const { return instruction_; }
    QPushButton* guideButton() const { return guideButton_; }
    VoiceSwitch* bypassSwitch() const { return bypass_; }

private:
    AudioService& audio_;
    MicGuide& guide_;
    ListenLiveToggle* listen_;
    MintButton* start_;
    MonitoringDestination* destination_;
    LiveMeters* meters_;
    QWidget* running_;
    WrappingLabel* stepTitle_;
    WrappingLabel* stepDetail_;
    QLabel* stepLine_;
    LinkButton* end_;
    QWidget* idle_;
    WrappingLabel* instruction_;
    QPushButton* guideButton_;
    VoiceSwitch* bypass_;
};

} // namespace ov
