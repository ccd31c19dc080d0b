/*
 * Builds the route panel and its delivery picker, and keeps both in step with the audio service.
 * The constructors create the controls once; refresh() then copies the service's present values
 * into them. A click on a device, the start/stop button or the resume button calls the service and
 * then refresh(), so the display follows what the service accepted and not what was clicked. A
 * relay on the service and its energy controller asks for the same refresh(). The service and the
 * coordinator are held by reference and must outlive the panel.
 */
#include "RoutePanel.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "ChangeSignals.h"
#include "DeviceMenuLabel.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "ProcessingButton.h"
#include "RaisedBox.h"
#include "SymbolIcons.h"
#include "SymbolView.h"
#include "WrappingLabel.h"

#include "AppCoordinator.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ov {

namespace {

constexpr int indicatorSide = 10;
constexpr int indicatorGap = 6;

QString qs(const std::string& s) { return QString::fromStdString(s); }

WrappingLabel* nodeTitle(const QString& title, QWidget* parent)
{
    auto* label = new WrappingLabel(title, Fonts::system(12, QFont::Medium), Appearance::primaryText(), parent);
    // One line only, so that both node titles have the same height and the boxes below them start
    // level.
    label->setWrapping(false);
    return label;
}

// A node: title, the box with its symbol and picker, and the line under it.
// Its width hint is ignored, so that the two nodes share the row equally
// whatever their pickers show.
QWidget* node(QWidget* parent, const QString& title, SymbolView* symbol, QWidget* picker, QWidget* below)
{
    auto* column = new QWidget(parent);
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);
    layout->addWidget(nodeTitle(title, column));
    auto* box = new RaisedBox(column);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(7);
    // The caller may create the symbol, the picker and the line below without a parent;
    // reparenting them here hands their ownership to the node.
    symbol->setParent(box);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    picker->setParent(box);
    // A long device name must not widen the row, so the picker takes the width left beside the
    // symbol and keeps its own vertical policy.
    picker->setSizePolicy(QSizePolicy::Ignored, picker->sizePolicy().verticalPolicy());
    row->addWidget(picker, 1);
    layout->addWidget(box);
    below->setParent(column);
    layout->addWidget(below);
    return column;
}

} // namespace

// --- DeliveryDevicePicker ---------------------------------------------------

QString DeliveryDevicePicker::title(const std::optional<std::string>& selectedName, const std::string& outputUID)
{
    // A name means the device was found. Without one, an empty uid is the deliberate choice of no
    // delivery, while a saved uid belongs to a device that is not there now.
    if (selectedName)
        return qs(*selectedName);
    return outputUID.empty() ? QStringLiteral("Preview only") : QStringLiteral("Device disconnected");
}

// Builds the menu from plain values. With no uid saved, the preview row is the selected one; with
// a saved uid whose device is absent, a second row stands in for it and carries the mark;
// otherwise the mark goes to the routable output with that uid.
std::vector<DeliveryDevicePicker::Row> DeliveryDevicePicker::rows(const std::string& outputUID, bool selectedPresent,
                                                                  const std::vector<AudioDevice>& outputs)
{
    std::vector<Row> rows;
    // The empty uid doubles as this row's key, so choosing the row passes an empty uid to
    // chooseOutput().
    rows.push_back({QStringLiteral("Preview only · no delivery"), QString(), outputUID.empty()});
    // Keeps the saved uid as its key, so choosing this row asks for the same device again and does
    // not clear the choice.
    if (!outputUID.empty() && !selectedPresent)
        rows.push_back({QStringLiteral("Selected device disconnected"), qs(outputUID), true});
    for (const AudioDevice& device : outputs) {
        if (device.canRoute())
            rows.push_back({qs(device.name), qs(device.uid), device.uid == outputUID});
    }
    return rows;
}

DeliveryDevicePicker::DeliveryDevicePicker(AudioService& audio, QWidget* parent)
    : PullDownButton(QString(), parent), audio_(audio)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(help);
    // Replaces the empty accessible name left by the base constructor. Calling setTitle() on the
    // button later would overwrite it, which is why refresh() sets the title on the label.
    setAccessibleName(accessibleLabel);
    label_ = new DeviceMenuLabel(QString(), this);
    // The label covers most of the button; without this it would take the clicks meant to open the
    // menu.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &PullDownButton::itemTriggered, this, [this](const QString& uid) {
        audio_.chooseOutput(uid.toStdString());
        refresh();
    });
    // Has to follow the creation of label_, which refresh() writes to.
    refresh();
}

void DeliveryDevicePicker::refresh()
{
    const std::optional<AudioDevice> selected = audio_.selectedOutput();
    const std::optional<std::string> name = selected ? std::optional<std::string>(selected->name) : std::nullopt;
    // For a saved uid without a device, the visible title says "Device disconnected" while the
    // description below says "No delivery".
    label_->setTitle(title(name, audio_.outputUID()));
    // Assistive technology reads the destination as the description (the
    // bridge carries no value text for a button).
    const QString value = selected ? qs(selected->name) : QStringLiteral("No delivery");
    if (accessibleDescription() != value)
        setAccessibleDescription(value);
    std::vector<Item> items;
    for (const Row& row : rows(audio_.outputUID(), selected.has_value(), audio_.inventory().outputs))
        items.push_back({row.uid, row.title, true, row.selected});
    // Always, not only when the rows differ: choosing a row checks its
    // action at once, and a choice the service refused must lose the mark.
    setItems(items);
    // The destination can be changed only while processing is neither requested nor busy.
    setEnabled(!audio_.requested() && !audio_.busy());
}

QSize DeliveryDevicePicker::sizeHint() const
{
    const QSize label = label_->sizeHint();
    // The label's width plus 6 + 10 = 16 for the gap and the indicator; resizeEvent() takes the
    // same 16 off again.
    return {label.width() + indicatorGap + indicatorSide, std::max(label.height(), indicatorSide)};
}

QSize DeliveryDevicePicker::minimumSizeHint() const
{
    const QSize label = label_->minimumSizeHint();
    // Only the width may shrink; the height stays that of the full hint.
    return {label.width() + indicatorGap + indicatorSide, sizeHint().height()};
}

void DeliveryDevicePicker::resizeEvent(QResizeEvent* event)
{
    PullDownButton::resizeEvent(event);
    // A button 120 wide gives its label 104; the floor of 0 covers widths under 16.
    label_->setGeometry(0, 0, std::max(0, width() - indicatorGap - indicatorSide), height());
}

void DeliveryDevicePicker::paintEvent(QPaintEvent*)
{
    // The label draws itself; the button adds only the menu indicator.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity reaches only the indicator, because the label is a separate widget.
    if (!isEnabled())
        painter.setOpacity(0.45);
    // Right-aligned and centred vertically: in a height of 30 the indicator starts at y = 10.
    const QRectF indicator(width() - indicatorSide, (height() - indicatorSide) / 2.0, indicatorSide, indicatorSide);
    SymbolIcons::paint(painter, QStringLiteral("chevron.up.chevron.down"), indicator,
                       Appearance::primaryText().resolve());
}

// --- RoutePanel ---------------------------------------------------------------

RoutePanel::RoutePanel(AudioService& audio, AppCoordinator& windows, const ViewSlots& views, QWidget* parent)
    : PanelSurface(parent), audio_(audio), windows_(windows)
{
    // The Maximum policy makes the size hint the upper limit of the height, so spare space in the
    // page does not stretch the panel.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(20);

    // 1. The processing mode.
    modeSlot_ = new SlotHost(QStringLiteral("ProcessingModePicker"), false, false, this);
    // The factories in `views` are optional; without one the slot is still placed in the layout
    // but holds no view.
    if (views.processingModePicker)
        modeSlot_->setView(views.processingModePicker(audio_, false));
    column->addWidget(modeSlot_);

    // 2. The route: microphone and delivery, equal halves.
    auto* route = new QHBoxLayout;
    route->setSpacing(18);
    microphoneSlot_ = new SlotHost(QStringLiteral("MicrophonePicker"), false, false, this);
    if (views.microphonePicker)
        microphoneSlot_->setView(views.microphonePicker(audio_, false));
    auto* micLine = new QWidget(this);
    auto* micRow = new QHBoxLayout(micLine);
    micRow->setContentsMargins(0, 0, 0, 0);
    micRow->setSpacing(5);
    micDot_ = new SymbolView(QStringLiteral("circle.fill"), 8, 10, Appearance::secondaryText(), micLine);
    micState_ = new WrappingLabel(QString(), Fonts::system(10), Appearance::secondaryText(), micLine);
    micRow->addWidget(micDot_, 0, Qt::AlignVCenter);
    micRow->addWidget(micState_, 1);
    micNode_ = node(this, QStringLiteral("Microphone"),
                    new SymbolView(QStringLiteral("mic"), 15, 15, Appearance::secondaryText()), microphoneSlot_,
                    micLine);
    // An empty slot keeps the box's height, so that both boxes line up.
    microphoneSlot_->setMinimumHeight(DeviceMenuLabel().sizeHint().height());
    // Changing a widget's parent hides it, and node() has just done so, hence the explicit show().
    microphoneSlot_->show();

    // Created without a parent, as is the caption; node() gives them theirs.
    delivery_ = new DeliveryDevicePicker(audio_);
    caption_ = new WrappingLabel(QString(), Fonts::system(10), Appearance::secondaryText());
    deliveryNode_ = node(this, QStringLiteral("Processed microphone"),
                         new SymbolView(QStringLiteral("waveform"), 15, 15, Brand::accent()), delivery_, caption_);
    // Equal stretch shares the width, and top alignment keeps the two boxes level when the lines
    // under them wrap to different heights.
    route->addWidget(micNode_, 1, Qt::AlignTop);
    route->addWidget(deliveryNode_, 1, Qt::AlignTop);
    column->addLayout(route);

    // 3. Start / stop, padded 8 above and below.
    button_ = new ProcessingButton(this);
    auto* buttonRow = new QVBoxLayout;
    buttonRow->setContentsMargins(0, 8, 0, 8);
    buttonRow->addWidget(button_);
    column->addLayout(buttonRow);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // The string is the trigger that press() passes on to stop(); a start does not use it.
        ProcessingButtonStyle::press(audio_, "main.processing_button");
        refresh();
    });

    // 4. The switching row.
    auto* switchingRow = new QHBoxLayout;
    switchingRow->setSpacing(8);
    switching_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), this);
    switchingRow->addWidget(switching_, 1, Qt::AlignTop);
    resume_ = new QPushButton(QStringLiteral("Resume automatic switching"), this);
    resume_->setFont(Fonts::system(11));
    resume_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    switchingRow->addWidget(resume_, 0, Qt::AlignTop);
    settings_ = new QToolButton(this);
    settings_->setAutoRaise(true);
    settings_->setFixedSize(24, 24);
    auto* gear = new SymbolView(QStringLiteral("gearshape"), 15, 24, Appearance::secondaryText(), settings_);
    // The gear is a child widget as large as the 24 x 24 button, placed by hand because the button
    // has no layout.
    gear->move(0, 0);
    settings_->setAccessibleName(QStringLiteral("Microphone switching settings"));
    settings_->setToolTip(QStringLiteral("Microphone switching settings"));
    switchingRow->addWidget(settings_, 0, Qt::AlignTop);
    column->addLayout(switchingRow);
    connect(resume_, &QPushButton::clicked, this, [this] {
        audio_.resumeAutomaticSwitching();
        refresh();
    });
    connect(settings_, &QToolButton::clicked, this, [this] { windows_.showSettings(); });

    // 5. The route warning.
    warning_ = new QWidget(this);
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(6);
    warningRow->addWidget(new SymbolView(QStringLiteral("exclamationmark.circle"), 13, 14, Appearance::orange(), warning_),
                          0, Qt::AlignTop);
    warningText_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::orange(), warning_);
    warningRow->addWidget(warningText_, 1);
    column->addWidget(warning_);

    auto* relay = new ChangeRelay(this, [this] { refresh(); });
    relay->follow(&audio_);
    // The button's title and enabled state also depend on the energy controller, so following the
    // service alone could leave them out of date.
    relay->follow(&audio_.energy());
    // Fills in the texts and visibility for the first time; it touches nearly all the controls, so
    // it must stay after their creation.
    refresh();
}

// Reads everything afresh from the service and keeps no copy of its own, so it can be called at
// any time and any number of times.
void RoutePanel::refresh()
{
    const bool live = audio_.captureIsLive();
    micState_->setTextIfChanged(qs(audio_.microphoneStateLabel()));
    // The dot and its text take their tone from the same `live` value, so they cannot disagree
    // within one refresh.
    micState_->setTone(live ? Brand::accent() : Appearance::secondaryText());
    micDot_->setTone(live ? Brand::accent() : Appearance::secondaryText());

    // The picker does not follow the service by itself; it relies on this call to see changes made
    // elsewhere.
    delivery_->refresh();
    caption_->setTextIfChanged(audio_.outputUID().empty() ? previewCaption : deliveryCaption);

    button_->setState(ProcessingButtonStyle::state(audio_));

    switching_->setTextIfChanged(qs(audio_.switchingStatus()));
    const bool paused = audio_.smartPaused();
    // Resume and the settings gear take turns: while switching is paused only Resume shows,
    // otherwise only the gear.
    resume_->setVisible(paused);
    resume_->setEnabled(!audio_.busy());
    settings_->setVisible(!paused);

    const std::optional<std::string> notice = audio_.routeNotice();
    warning_->setVisible(notice.has_value());
    // Without a notice the row is hidden and the old text is left in place; the next notice
    // replaces it.
    if (notice) {
        warningText_->setTextIfChanged(qs(*notice));
        // The prefix gives a screen reader the context that the orange symbol gives on screen. The
        // name is set only when it differs, so repeated refreshes with the same notice leave it
        // alone.
        const QString name = QStringLiteral("Audio route: ") + qs(*notice);
        if (warningText_->accessibleName() != name)
            warningText_->setAccessibleName(name);
    }
}

} // namespace ov
