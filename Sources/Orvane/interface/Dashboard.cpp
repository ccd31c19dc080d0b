/*
 * Builds the page's widgets once, then only moves and refills them. The constructor makes the
 * panels, hangs the fixed lower part under `root_`, connects the relays, places the upper part
 * with `arrange` and pushes the first values. From then on a switch writes to the audio service,
 * and the refresh methods read the services back into the widgets, whether a click or a change
 * signal asked for it. The energy line is chosen from a plain copy of the controller's values, so
 * its wording needs no live controller. A change of arrangement replaces only the layout block at
 * the top.
 */
#include "Dashboard.h"

#include "Appearance.h"
#include "AudioService.h"
#include "ChangeSignals.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "LinkButton.h"
#include "LiveMeters.h"
#include "PanelSurface.h"
#include "PullDownButton.h"
#include "RoutePanel.h"
#include "ShadowUnderlay.h"
#include "StatusBadge.h"
#include "SymbolView.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include "AppCoordinator.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ov {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QString remaining(int seconds) { return text(EnergyController::remainingLabel(seconds)); }

// `quiet` and `committing` both read as step 4, so the count never passes the "of 4" in the status
// line; a phase that is not listed gives 0.
int checkStep(TimerCheckFlow::Phase phase)
{
    switch (phase) {
    case TimerCheckFlow::Phase::speak:
        return 1;
    case TimerCheckFlow::Phase::pause:
        return 2;
    case TimerCheckFlow::Phase::speakAgain:
        return 3;
    case TimerCheckFlow::Phase::quiet:
    case TimerCheckFlow::Phase::committing:
        return 4;
    default:
        return 0;
    }
}

QFont headingFont(bool compact)
{
    QFont font = Fonts::system(compact ? 29 : 38, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.1);
    return font;
}

// A panel of the page: a `PanelSurface` with its contents in a column.
PanelSurface* panel(QWidget* parent, int padding, int spacing, QVBoxLayout*& column)
{
    auto* surface = new PanelSurface(parent);
    // `Maximum` makes the height hint an upper limit: the panel takes the width it is offered, but
    // spare height stays outside it instead of being spread between its rows.
    surface->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    column = new QVBoxLayout(surface);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    return surface;
}

} // namespace

// --- texts ---------------------------------------------------------------------

EnergyLineInputs EnergyLineInputs::of(const EnergyController& energy)
{
    EnergyLineInputs in;
    // Whether a check runs is told by the saved policy being there, not by the phase; the phase
    // only picks the step number.
    in.checkRunning = energy.savedCheckPolicy().has_value();
    in.phase = energy.timerCheck().phase;
    in.timerDue = energy.timerDue();
    in.timerRemaining = energy.timerRemaining();
    in.timerMode = energy.timerMode();
    in.reason = energy.reason();
    in.keepRemaining = energy.keepRemaining();
    in.automationSummary = energy.automationSummary();
    return in;
}

QString energyLine(const EnergyLineInputs& in)
{
    // Several of these states can hold at once, so the order of the tests decides: with a timer
    // due and a pause reason set, the line names the timer and the reason is not looked at.
    if (in.checkRunning)
        return QStringLiteral("Guided check · step %1 of 4").arg(checkStep(in.phase));
    if (in.timerDue)
        return QStringLiteral("Timer due · waiting for quiet");
    // Presence is tested, not the value: 0 seconds left still gives "Due in" with the label for 0,
    // and only an absent time moves on to the next test.
    if (in.timerRemaining) {
        // Every armed timer is after quiet today; a hard stop would read so.
        const QString kind = in.timerMode == SleepTimerMode::hardStop ? QStringLiteral("Stops") : QStringLiteral("Due");
        return kind + QStringLiteral(" in ") + remaining(*in.timerRemaining);
    }
    if (in.reason) {
        // There is no default: a reason without a case leaves the switch and the line falls to the
        // tests below. One added to the enum needs its own case here to be named.
        switch (*in.reason) {
        case EnergyPauseReason::timer:
            return QStringLiteral("Timer Finished");
        case EnergyPauseReason::away:
            return QStringLiteral("Away Paused");
        case EnergyPauseReason::manual:
        case EnergyPauseReason::lock:
        case EnergyPauseReason::sleep:
            return QStringLiteral("Fully Paused");
        }
    }
    if (in.keepRemaining)
        return QStringLiteral("Keeping on · ") + remaining(*in.keepRemaining);
    return text(in.automationSummary);
}

QString closingLine(const std::string& processedName, const std::optional<std::string>& outputName)
{
    return text(processedName) + QStringLiteral(" is your in-app name. Choose ")
        + (outputName ? text(*outputName) : QStringLiteral("the virtual input")) + QStringLiteral(" in your voice apps.");
}

// --- DashboardLink ---------------------------------------------------------------

DashboardLink::DashboardLink(const QString& title, const QString& detail, const QString& icon,
                             const AdaptiveColor& color, QWidget* parent)
    : QAbstractButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Shown by the label below; the button's own text doubles '&' so that
    // "Energy & Away" makes no keyboard mnemonic.
    setText(PullDownButton::escaped(title));
    setAccessibleName(title);
    setAccessibleDescription(detail);
    // Vertical `Minimum` lets the shorter of the two link cards grow to the height of their row.
    // The height-for-width flag is there because both labels wrap, so a narrower card needs to be
    // taller.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    new ShadowUnderlay(this, [] { return ShadowUnderlay::Look{PanelSurface::shadow(Appearance::current())}; });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    auto* symbol = new SymbolView(icon, 19, 38, color, this);
    symbol->setDisc(0.1);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* titleLabel = new WrappingLabel(title, Fonts::system(13, QFont::DemiBold), Appearance::primaryText(), this);
    // The labels cover much of the card; letting the mouse through them keeps a press on the text
    // a click on the card.
    titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(titleLabel);
    detail_ = new WrappingLabel(detail, Fonts::system(11), Appearance::secondaryText(), this);
    detail_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    row->addWidget(new SymbolView(QStringLiteral("chevron.right"), 11, 11, Appearance::secondaryText(), this), 0,
                   Qt::AlignVCenter);
    setMinimumHeight(76);
}

void DashboardLink::setDetail(const QString& detail)
{
    detail_->setTextIfChanged(detail);
    // Qt tells assistive tools of each call to this setter, changed or not, and `refreshEnergy`
    // comes here on every energy signal; the test keeps a repeated text quiet.
    if (accessibleDescription() != detail)
        setAccessibleDescription(detail);
}

QString DashboardLink::detail() const { return detail_->text(); }

QSize DashboardLink::sizeHint() const { return layout()->sizeHint().expandedTo(QSize(0, 76)); }

QSize DashboardLink::minimumSizeHint() const
{
    // The height the text needs at the current width, not at the narrowest.
    const int width = std::max(this->width(), layout()->minimumSize().width());
    // The width stays the narrowest the layout allows, so that the card can still shrink; only the
    // height follows the real width. With a layout minimum of 150, a card 300 wide gets the height
    // for 300, and one that is still only 100 wide gets the height for 150.
    return {layout()->minimumSize().width(), heightForWidth(width)};
}

int DashboardLink::heightForWidth(int width) const { return std::max(76, layout()->totalHeightForWidth(width)); }

void DashboardLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PanelSurface::paint(painter, QRectF(rect()), false, Appearance::current());
    if (hovered_) {
        QColor border = Brand::accent().resolve();
        border.setAlphaF(0.4f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide is centred on its path, so the inset of 0.5 keeps the whole line inside the
        // card, and the radius of 19.5 puts its outer edge at 20.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 19.5, 19.5);
    }
}

void DashboardLink::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    update();
}

void DashboardLink::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    update();
}

// --- ProcessingTile ---------------------------------------------------------------

ProcessingTile::ProcessingTile(const QString& title, const QString& detail, const QString& icon,
                               const AdaptiveColor& color, const QString& accessibility, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(96);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    auto* symbol = new SymbolView(icon, 20, 40, color, this);
    symbol->setDisc(0.1);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    switch_ = new VoiceSwitch(title, this);
    switch_->setFont(Fonts::system(12, QFont::DemiBold));
    switch_->setAccessibleName(accessibility);
    switch_->setToolTip(detail);
    column->addWidget(switch_);
    column->addWidget(new WrappingLabel(detail, Fonts::system(11), Appearance::secondaryText(), this));
    // Takes the spare height when the tile is stretched to the tallest in its row, so switch and
    // text stay at the top.
    column->addStretch();
    row->addLayout(column, 1);
}

void ProcessingTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    QColor fill = Brand::raised().resolve();
    fill.setAlphaF(0.42f);
    painter.fillPath(shape, fill);
    QColor border = Brand::border().resolve();
    border.setAlphaF(0.5f);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 15.5, 15.5);
}

// --- Dashboard ---------------------------------------------------------------------

Dashboard::Dashboard(AudioService& audio, AppCoordinator& windows, const ViewSlots& views, QWidget* parent)
    : QWidget(parent), audio_(audio), windows_(windows)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(18);

    heading_ = makeHeading();
    route_ = new RoutePanel(audio_, windows_, views, this);
    QVBoxLayout* levelsColumn = nullptr;
    levels_ = panel(this, 20, 10, levelsColumn);
    meters_ = new LiveMeters(audio_.telemetry(), false, true, true, levels_);
    levelsColumn->addWidget(meters_);
    listening_ = static_cast<PanelSurface*>(makeListening(views));
    processing_ = static_cast<PanelSurface*>(makeProcessing());

    links_ = new QWidget(this);
    auto* linkRow = new QHBoxLayout(links_);
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(16);
    energyLink_ = new DashboardLink(QStringLiteral("Energy & Away"), QString(), QStringLiteral("moon.stars"),
                                    Appearance::secondaryText(), links_);
    soundCheck_ = new DashboardLink(QStringLiteral("Sound check"), QStringLiteral("A guided check, at your pace."),
                                    QStringLiteral("waveform"), Brand::blue(), links_);
    linkRow->addWidget(energyLink_, 1);
    linkRow->addWidget(soundCheck_, 1);
    connect(energyLink_, &QAbstractButton::clicked, this, [this] { windows_.showEnergy(); });
    connect(soundCheck_, &QAbstractButton::clicked, this, [this] { windows_.showTest(); });

    closing_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), this);

    // Only the part that keeps its place is added here. `arrange` below puts the upper block in at
    // index 0, above these three.
    root_->addWidget(processing_);
    root_->addWidget(links_);
    root_->addWidget(closing_);

    // Two relays keep the two refreshes apart: a signal from the audio service updates the
    // switches and the closing line, one from its energy controller only the status line.
    auto* relay = new ChangeRelay(this, [this] { refresh(); });
    relay->follow(&audio_);
    auto* energyRelay = new ChangeRelay(this, [this] { refreshEnergy(); });
    energyRelay->follow(&audio_.energy());
    // Has to come after the makers: `arrange` uses the heading labels, the tiles' layout and the
    // panels they create. The relays report only later changes, so the two calls after it push the
    // first values.
    arrange(true, false);
    refresh();
    refreshEnergy();
}

QWidget* Dashboard::makeHeading()
{
    auto* heading = new QWidget(this);
    auto* column = new QVBoxLayout(heading);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titleFirst_ = new WrappingLabel(QStringLiteral("Your voice."), headingFont(false), Appearance::primaryText(), heading);
    titleSecond_ = new WrappingLabel(QStringLiteral("A little clearer."), headingFont(false), Brand::accent(), heading);
    titles->addWidget(titleFirst_);
    titles->addWidget(titleSecond_);
    top->addLayout(titles, 1);
    auto* badgeColumn = new QVBoxLayout;
    badgeColumn->setContentsMargins(0, 2, 0, 0);
    badgeColumn->addWidget(new StatusBadge(audio_, heading));
    badgeColumn->addStretch();
    top->addLayout(badgeColumn);
    column->addLayout(top);
    column->addWidget(new WrappingLabel(QStringLiteral("Real-time cleanup and a more consistent voice, across your apps."),
                                        Fonts::system(13), Appearance::secondaryText(), heading));
    return heading;
}

QWidget* Dashboard::makeListening(const ViewSlots& views)
{
    QVBoxLayout* column = nullptr;
    PanelSurface* surface = panel(this, 20, 12, column);
    listenSlot_ = new SlotHost(QStringLiteral("ListenLiveToggle"), false, false, surface);
    // A view factory may be absent. The host is added to the column either way, so the panel keeps
    // its order and the slot can still be reached through `listenLiveSlot`.
    if (views.listenLiveToggle)
        listenSlot_->setView(views.listenLiveToggle(audio_));
    column->addWidget(listenSlot_);
    column->addWidget(new WrappingLabel(QStringLiteral("Hear your processed voice through headphones."),
                                        Fonts::system(12), Appearance::secondaryText(), surface));
    monitorSlot_ = new SlotHost(QStringLiteral("MonitoringDestination"), true, true, surface);
    if (views.monitoringDestination)
        monitorSlot_->setView(views.monitoringDestination(audio_, true, true));
    column->addWidget(monitorSlot_);
    return surface;
}

QWidget* Dashboard::makeProcessing()
{
    QVBoxLayout* column = nullptr;
    PanelSurface* surface = panel(this, 18, 16, column);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* icon = new SymbolView(QStringLiteral("slider.horizontal.3"), 20, 20, Appearance::primaryText(), surface);
    header->addWidget(icon, 0, Qt::AlignTop);
    header->addSpacing(5);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new WrappingLabel(QStringLiteral("Processing"), Fonts::system(14, QFont::DemiBold),
                                    Appearance::primaryText(), surface);
    titles->addWidget(title);
    titles->addWidget(new WrappingLabel(QStringLiteral("Clarity and consistency, in real time."), Fonts::system(11),
                                        Appearance::secondaryText(), surface));
    header->addLayout(titles, 1);
    header->addSpacing(4);
    auto* restore = new LinkButton(QStringLiteral("Restore recommended"), surface);
    restore->setFont(Fonts::system(11));
    restore->setToolTip(QStringLiteral("Noise reduction and Auto Level on; bypass off."));
    restore->setAccessibleDescription(QStringLiteral("Noise reduction and Auto Level on; bypass off."));
    restore_ = restore;
    header->addWidget(restore, 0, Qt::AlignTop);
    column->addLayout(header);
    connect(restore, &QAbstractButton::clicked, this, [this] {
        audio_.restoreApprovedSound();
        refresh();
    });

    tilesLayout_ = new QBoxLayout(QBoxLayout::LeftToRight);
    tilesLayout_->setSpacing(14);
    struct TileText {
        const char* title;
        const char* detail;
        const char* icon;
        const AdaptiveColor* color;
        const char* accessibility;
    };
    // The order of the rows fixes the tile indices: 0 is noise reduction, 1 Auto Level, 2 Bypass.
    // The connections below and `refresh` rely on it, so a row moved here would join a switch to
    // the wrong setting.
    const TileText texts[] = {
        {"Noise reduction", "Reduce background noise for a clearer voice.", "waveform", &Brand::accent(),
            "Noise reduction"},
        {"Auto Level", "Keep speech comfortable as distance and loudness change.", "chart.bar.fill", &Brand::blue(),
            "Auto Level"},
        {"Bypass", "Compare your original mic. Peak protection stays on.", "arrow.left.arrow.right",
            &Appearance::secondaryText(), "Bypass processing"},
    };
    for (const TileText& t : texts) {
        auto* tile = new ProcessingTile(QString::fromUtf8(t.title), QString::fromUtf8(t.detail), QString::fromUtf8(t.icon),
                                        *t.color, QString::fromUtf8(t.accessibility), surface);
        tiles_.push_back(tile);
        tilesLayout_->addWidget(tile, 1);
    }
    // The value asked for goes to the service, and the switch is then set from what the service
    // reports. If the service keeps another value, the switch shows that one, not the one asked
    // for.
    connect(&tiles_[0]->toggle(), &VoiceSwitch::toggleRequested, this, [this](bool on) {
        audio_.setNoiseReduction(on);
        refresh();
    });
    connect(&tiles_[1]->toggle(), &VoiceSwitch::toggleRequested, this, [this](bool on) {
        audio_.setAutomaticLeveling(on);
        refresh();
    });
    connect(&tiles_[2]->toggle(), &VoiceSwitch::toggleRequested, this, [this](bool on) {
        audio_.setBypass(on);
        refresh();
    });
    column->addLayout(tilesLayout_);

    auto* note = new QHBoxLayout;
    note->setSpacing(5);
    note->addWidget(new SymbolView(QStringLiteral("checkmark.circle"), 11, 12, Appearance::secondaryText(), surface), 0,
                    Qt::AlignVCenter);
    note->addWidget(new WrappingLabel(QStringLiteral("Peak protection stays on, including in bypass."), Fonts::system(10),
                                      Appearance::secondaryText(), surface),
                    1);
    column->addLayout(note);
    return surface;
}

// `wide` wins over `compact`: with both true the result is wide. Compact needs `wide` false and
// `compact` true, and medium is what remains when both are false.
Dashboard::Arrangement Dashboard::arrangementFor(bool wide, bool compact)
{
    if (wide)
        return Arrangement::wide;
    return compact ? Arrangement::compact : Arrangement::medium;
}

void Dashboard::setBlock(QBoxLayout* block)
{
    // `removeItem` only takes the old block out of `root_` and leaves deleting it to the caller.
    // The delete takes the block's nested rows and stretches along.
    if (block_) {
        root_->removeItem(block_);
        delete block_;
    }
    block_ = block;
    root_->insertLayout(0, block_);
}

void Dashboard::arrange(bool wide, bool compact)
{
    const Arrangement wanted = arrangementFor(wide, compact);
    // `arranged_` is needed because `arrangement_` starts as `wide`: without it the constructor's
    // call for the wide arrangement would return here, and the page would start without its upper
    // block.
    if (arranged_ && wanted == arrangement_)
        return;
    arranged_ = true;
    arrangement_ = wanted;
    // The widgets stay children of this page; only the layouts that place
    // them are made again (deleting a layout leaves its widgets alone).
    for (QWidget* w : {heading_, static_cast<QWidget*>(route_), static_cast<QWidget*>(levels_),
                       static_cast<QWidget*>(listening_)}) {
        // Undoes `setFixedWidth` from the wide arrangement, which sets both limits; otherwise the
        // levels and listening panels would stay 350 wide in the medium and compact ones.
        w->setMinimumWidth(0);
        w->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // The new block is filled while the old one still hangs in `root_`. Qt takes a widget out of
    // its parent's layout when it is added to another, so by the time `setBlock` deletes the old
    // block, no widget is left in it.
    auto* block = new QVBoxLayout;
    block->setSpacing(18);
    switch (arrangement_) {
    case Arrangement::wide: {
        auto* row = new QHBoxLayout;
        row->setSpacing(20);
        auto* left = new QVBoxLayout;
        left->setSpacing(20);
        left->addWidget(heading_);
        left->addWidget(route_);
        left->addStretch();
        auto* right = new QVBoxLayout;
        right->setSpacing(16);
        right->addWidget(levels_);
        right->addWidget(listening_);
        right->addStretch();
        // The right column is held at 350 and its layout gets no stretch, so the left one takes
        // the rest: a page 1000 wide leaves it 1000 - 350 - 20 = 630.
        levels_->setFixedWidth(columnWidth);
        listening_->setFixedWidth(columnWidth);
        row->addLayout(left, 1);
        row->addLayout(right, 0);
        block->addLayout(row);
        break;
    }
    case Arrangement::medium: {
        block->addWidget(heading_);
        block->addWidget(route_);
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        // Equal stretch shares the width, (700 - 16) / 2 = 342 each on a page 700 wide, unless the
        // contents need more. `AlignTop` lets the lower panel keep its own height beside the
        // higher one.
        row->addWidget(levels_, 1, Qt::AlignTop);
        row->addWidget(listening_, 1, Qt::AlignTop);
        block->addLayout(row);
        break;
    }
    case Arrangement::compact:
        block->addWidget(heading_);
        block->addWidget(route_);
        block->addWidget(levels_);
        block->addWidget(listening_);
        break;
    }
    setBlock(block);

    const bool small = arrangement_ == Arrangement::compact;
    titleFirst_->setFont(headingFont(small));
    titleSecond_->setFont(headingFont(small));
    // Only the direction of the one tile layout changes, so the tiles keep their indices,
    // connections and switch state.
    tilesLayout_->setDirection(small ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    tilesLayout_->setSpacing(small ? 10 : 14);
    for (ProcessingTile* tile : tiles_)
        tile->setMinimumHeight(96);
}

void Dashboard::refresh()
{
    const std::pair<ProcessingTile*, bool> values[] = {
        {tiles_[0], audio_.noiseReduction()}, {tiles_[1], audio_.automaticLeveling()}, {tiles_[2], audio_.bypass()}};
    for (const auto& [tile, on] : values)
        tile->toggle().setOn(on);
    // Only the device's name is passed on; no selected output becomes an empty optional, which
    // `closingLine` words as "the virtual input".
    const std::optional<AudioDevice> output = audio_.selectedOutput();
    closing_->setTextIfChanged(
        closingLine(audio_.processedName(), output ? std::optional<std::string>(output->name) : std::nullopt));
}

void Dashboard::refreshEnergy() { energyLink_->setDetail(energyLine(EnergyLineInputs::of(audio_.energy()))); }

} // namespace ov
