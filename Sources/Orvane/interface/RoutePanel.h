#pragma once
// The card at the top of the dashboard that shows and controls the audio
// route: the processing mode, the microphone node, the delivery node, the
// start/stop button, the switching status with its resume or settings
// button, and the route warning when the service reports one. Route
// controls are disabled while the service is busy; the delivery menu also
// while processing is requested. Main thread only.

#include "PanelSurface.h"
#include "PullDownButton.h"
#include "ViewSlots.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QToolButton;

namespace ov {

class AppCoordinator;
struct AudioDevice;
class AudioService;
class DeviceMenuLabel;
class ProcessingButton;
class SymbolView;
class WrappingLabel;

// The delivery menu: "Preview only · no delivery", the saved device while
// it is unplugged, then every routable output in the inventory's order.
// Choosing a row asks the service; the menu shows what the service then
// holds.
class DeliveryDevicePicker final : public PullDownButton {
    Q_OBJECT

public:
    static inline const QString accessibleLabel = QStringLiteral("Processed microphone destination");
    static inline const QString help = QStringLiteral(
        "Stop processing to change delivery. Select this actual device name in your voice apps; the in-app "
        "nickname does not rename it.");

    struct Row {
        QString title;
        QString uid;
        bool selected = false;
        friend bool operator==(const Row&, const Row&) = default;
    };

    // The menu label: the selected device's name, "Preview only" with no
    // delivery, "Device disconnected" when the saved device is absent.
    static QString title(const std::optional<std::string>& selectedName, const std::string& outputUID);
    static std::vector<Row> rows(const std::string& outputUID, bool selectedPresent,
                                 const std::vector<AudioDevice>& outputs);

    explicit DeliveryDevicePicker(AudioService& audio, QWidget* parent = nullptr);

    DeviceMenuLabel& label() const { return *label_; }
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AudioService& audio_;
    DeviceMenuLabel* label_;
};

class RoutePanel final : public PanelSurface {
    Q_OBJECT

public:
    static inline const QString previewCaption = QStringLiteral("Preview only · no app delivery");
    static inline const QString deliveryCaption = QStringLiteral("Use this input in your voice apps");

    RoutePanel(AudioService& audio, AppCoordinator& windows, const ViewSlots& views, QWidget* parent = nullptr);

    void refresh();

    SlotHost* modeSlot() const { return modeSlot_; }
    SlotHost* microphoneSlot() const { return microphoneSlot_; }
    QWidget* microphoneNode() const { return micNode_; }
    QWidget* deliveryNode() const { return deliveryNode_; }
    WrappingLabel& microphoneState() const { return *micState_; }
    SymbolView& microphoneStateDot() const { return *micDot_; }
    DeliveryDevicePicker& delivery() const { return *delivery_; }
    WrappingLabel& deliveryCaptionLabel() const { return *caption_; }
    ProcessingButton& processingButton() const { return *button_; }
    WrappingLabel& switchingStatus() const { return *switching_; }
    QPushButton& resumeButton() const { return *resume_; }
    QToolButton& settingsButton() const { return *settings_; }
    QWidget* routeWarning() const { return warning_; }
    WrappingLabel& routeWarningText() const { return *warningText_; }

private:
    AudioService& audio_;
    AppCoordinator& windows_;
    SlotHost* modeSlot_;
    SlotHost* microphoneSlot_;
    QWidget* micNode_;
    QWidget* deliveryNode_;
    WrappingLabel* micState_;
    SymbolView* micDot_;
    DeliveryDevicePicker* delivery_;
    WrappingLabel* caption_;
    ProcessingButton* button_;
    WrappingLabel* switching_;
    QPushButton* resume_;
    QToolButton* settings_;
    QWidget* warning_;
    WrappingLabel* warningText_;
};

} // namespace ov
