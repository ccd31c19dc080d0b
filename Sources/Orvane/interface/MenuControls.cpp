/*
 * Builds the menu's fixed-width column of controls once and afterwards updates it in place. State
 * flows one way: a click calls the audio service or the coordinator, and refresh() then copies the
 * service's state back into the status line, the resume and processing buttons and the bypass
 * switch. A relay that follows the audio service and its energy controller calls refresh() for
 * changes made elsewhere. The pickers and toggles that come from the view factories are placed in
 * slots during construction and are not touched by refresh(), which needs all its widgets to exist
 * before it first runs.
 */
#include "MenuControls.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "BrandMark.h"
#include "ChangeSignals.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "LinkButton.h"
#include "LiveMeters.h"
#include "MintButtonStyle.h"
#include "ProcessingButton.h"
#include "StatusBadge.h"
#include "SymbolIcons.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include "AppCoordinator.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ov {

namespace {

constexpr int rowGlyph = 15;
constexpr int rowSpacing = 8;
constexpr int rowPaddingY = 4;

QFont rowFont() { return Fonts::system(13); }

// A 1 px line in `Brand.border`.
class Divider final : public QWidget {
public:
    // The layout sets the width, while the fixed height keeps the line at 1 px when the column has
    // height to spare.
    explicit Divider(QWidget* parent) : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Brand::border().resolve());
    }
};

} // namespace

// --- MenuRowButton -------------------------------------------------------------------

MenuRowButton::MenuRowButton(const QString& title, const QString& icon, QWidget* parent)
    : QAbstractButton(parent), icon_(icon)
{
    // The title is stored as given, unlike in SidebarNavigation, so it must not contain an '&'
    // that Qt could take for a mnemonic.
    setText(title);
    setFont(rowFont());
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The last 8 is room after the title. A title 70 wide in a font 16 high gives 15 + 8 + 70 + 8 =
// 101 by 16 + 2 * 4 = 24.
QSize MenuRowButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {rowGlyph + rowSpacing + fm.horizontalAdvance(text()) + 8,
        std::max(fm.height(), rowGlyph) + 2 * rowPaddingY};
}

void MenuRowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Hover, press and keyboard focus share one fill; there is no separate focus ring, so dropping
    // hasFocus() would leave keyboard users without a sign of where they are.
    if (hovered_ || isDown() || hasFocus()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, Brand::raised().resolve());
    }
    const QColor ink = Appearance::primaryText().resolve();
    // Dividing by 2.0 keeps the half pixel: in a row 24 high the glyph starts at y = 4.5, where
    // integer division would give 4.
    SymbolIcons::paint(painter, icon_, QRectF(0, (height() - rowGlyph) / 2.0, rowGlyph, rowGlyph), ink);
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(QRectF(rowGlyph + rowSpacing, 0, width() - rowGlyph - rowSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

void MenuRowButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void MenuRowButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

// --- MenuControls -------------------------------------------------------------------------

MenuControls::MenuControls(AudioService& audio, AppCoordinator& windows, const ViewSlots& views, QWidget* parent)
    : QWidget(parent), audio_(audio), windows_(windows)
{
    // The factories in `views` are used during construction alone and are not stored, so a slot
    // left empty here stays empty unless someone else fills it.
    setObjectName(QStringLiteral("MenuControls"));
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    // 1. Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new BrandMark(30, this), 0, Qt::AlignVCenter);
    auto* name = new WrappingLabel(QStringLiteral("Orvane"), Fonts::rounded(18, QFont::Bold), Appearance::primaryText(), this);
    name->setWrapping(false);
    header->addWidget(name, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(new StatusBadge(audio_, this), 0, Qt::AlignVCenter);
    column->addLayout(header);

    // 2. Status line.
    status_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::secondaryText(), this);
    column->addWidget(status_);

    // 3, 4. Processing mode and microphone.
    modeSlot_ = new SlotHost(QStringLiteral("ProcessingModePicker"), true, false, this);
    // Without a factory the slot stays in the layout but has no view. The same holds for the other
    // slots below.
    if (views.processingModePicker)
        modeSlot_->setView(views.processingModePicker(audio_, true));
    column->addWidget(modeSlot_);
    microphoneSlot_ = new SlotHost(QStringLiteral("MicrophonePicker"), true, false, this);
    if (views.microphonePicker)
        microphoneSlot_->setView(views.microphonePicker(audio_, true));
    column->addWidget(microphoneSlot_);

    // 5. Resume switching.
    resume_ = new QPushButton(QStringLiteral("Resume automatic switching"), this);
    // The Maximum policy stops the button from growing past its natural width, so it sits at the
    // leading edge instead of filling the column.
    resume_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(resume_, 0, Qt::AlignLeading);
    // Refreshes directly after the call, so the button follows the service's new state without
    // waiting for a change signal.
    connect(resume_, &QPushButton::clicked, this, [this] {
        audio_.resumeAutomaticSwitching();
        refresh();
    });

    // 6. Meters.
    meters_ = new LiveMeters(audio_.telemetry(), true, false, false, this);
    column->addWidget(meters_);

    // 7. Processing button: the large control, its label padded 4 more
    // above and below.
    processing_ = new MintButton(QString(), this);
    // Set before the first refresh(), which derives the button's height from this font.
    processing_->setFont(Fonts::system(14, QFont::DemiBold));
    processing_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(processing_);
    connect(processing_, &QAbstractButton::clicked, this, [this] {
        ProcessingButtonStyle::press(audio_, "popover.processing_button");
        refresh();
    });

    // 8. Bypass.
    bypass_ = new VoiceSwitch(QStringLiteral("Bypass processing"), this);
    column->addWidget(bypass_);
    // The switch reports a request. What it shows afterwards comes from audio_.bypass() in
    // refresh(), so a request that the service did not take up is not left standing as "on".
    connect(bypass_, &VoiceSwitch::toggleRequested, this, [this](bool on) {
        audio_.setBypass(on);
        refresh();
    });

    // 9 to 14. Listen Live, headphones, energy row.
    column->addWidget(new Divider(this));
    listenSlot_ = new SlotHost(QStringLiteral("ListenLiveToggle"), false, false, this);
    if (views.listenLiveToggle)
        listenSlot_->setView(views.listenLiveToggle(audio_));
    column->addWidget(listenSlot_);
    monitorSlot_ = new SlotHost(QStringLiteral("MonitoringDestination"), true, false, this);
    if (views.monitoringDestination)
        monitorSlot_->setView(views.monitoringDestination(audio_, true, false));
    column->addWidget(monitorSlot_);
    // A divider closes a group only when the group holds something.
    auto* listeningDivider = new Divider(this);
    // Decided once, from the slots as they are now: either view is enough to show the line, and a
    // view set later would not bring it back.
    listeningDivider->setVisible(listenSlot_->view() || monitorSlot_->view());
    column->addWidget(listeningDivider);
    energySlot_ = new SlotHost(QStringLiteral("EnergyMenuControls"), true, false, this);
    if (views.energyMenuControls) {
        // The section is chosen before the window is shown, so that the window comes up on the
        // energy page and not on the previous one.
        energySlot_->setView(views.energyMenuControls(audio_, audio_.energy(), [this] {
            windows_.setSection(AppCoordinator::Section::energy);
            windows_.showMain();
        }));
    }
    column->addWidget(energySlot_);
    auto* energyDivider = new Divider(this);
    // Without an energy view this line is hidden, so it does not double the divider above it.
    energyDivider->setVisible(energySlot_->view() != nullptr);
    column->addWidget(energyDivider);

    // 15, 16. The windows.
    test_ = new MenuRowButton(QStringLiteral("Test My Mic"), QStringLiteral("headphones"), this);
    column->addWidget(test_);
    connect(test_, &QAbstractButton::clicked, this, [this] { windows_.showTest(); });
    open_ = new MenuRowButton(QStringLiteral("Open Orvane"), QStringLiteral("macwindow"), this);
    column->addWidget(open_);
    connect(open_, &QAbstractButton::clicked, this, [this] { windows_.showMain(); });

    // 17. Footer.
    auto* footer = new QHBoxLayout;
    auto* note = new WrappingLabel(QStringLiteral("Local, live, private."), Fonts::system(11),
                                   Appearance::secondaryText(), this);
    note->setWrapping(false);
    footer->addWidget(note, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    auto* quit = new LinkButton(QStringLiteral("Quit"), this);
    quit->setFont(Fonts::system(12));
    quit_ = quit;
    footer->addWidget(quit, 0, Qt::AlignVCenter);
    column->addLayout(footer);
    connect(quit, &QAbstractButton::clicked, this, [this] { windows_.quit(); });

    // Connected last, because refresh() uses the status line and the buttons without null checks.
    // The energy controller is followed as well as the service, so that a change in either leads
    // to a refresh.
    auto* relay = new ChangeRelay(this, [this] { refresh(); });
    relay->follow(&audio_);
    relay->follow(&audio_.energy());
    // The status line and the processing button were made with empty text; this gives them their
    // first content.
    refresh();
}

// Safe to call repeatedly: it reads the service anew each time, and the costlier updates are
// guarded by comparisons.
void MenuControls::refresh()
{
    status_->setTextIfChanged(QString::fromStdString(audio_.status()));
    // Two conditions must hold together: a device is selected by hand and smart switching is
    // paused. While the service is busy the button stays visible but disabled.
    resume_->setVisible(audio_.selectionMode() == CaptureSelectionMode::selectedDevice && audio_.smartPaused());
    resume_->setEnabled(!audio_.busy());

    const ProcessingButtonState state = ProcessingButtonStyle::state(audio_);
    if (processing_->text() != state.title) {
        processing_->setText(state.title);
        // Kept equal to the visible title, so that a screen reader hears the new action when the
        // button changes its meaning.
        processing_->setAccessibleName(state.title);
    }
    // A QIcon cannot be compared with a symbol name, so the last name is remembered to avoid
    // building the same icon on each refresh.
    if (state.symbol != processingSymbol_) {
        processingSymbol_ = state.symbol;
        processing_->setIcon(SymbolIcons::icon(state.symbol));
    }
    processing_->setEnabled(state.enabled);
    // The padding of 4 above and below goes on top of the face's own height: a face 36 high gives
    // a button of 44.
    const int height = processing_->face().size(processing_->font()).toSize().height() + 2 * 4;
    // setFixedHeight() sets the minimum and the maximum alike, so the minimum stands for the
    // current height. The check avoids a needless relayout.
    if (processing_->minimumHeight() != height)
        processing_->setFixedHeight(height);

    bypass_->setOn(audio_.bypass());
}

void MenuControls::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Brand::card().resolve());
}

} // namespace ov
