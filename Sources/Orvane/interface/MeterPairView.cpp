/*
 * Draws two level bars with names, readouts and, unless compact, a dB scale, from readings pulled
 * out of a shared mailbox. refreshClock() decides whether a ticker runs; mailbox, display and
 * window changes lead back to it. On each tick frame() advances the envelope, renderLevels() turns
 * its levels into stored bar geometry and updateLabels() sets the texts, while paintEvent() draws
 * what was stored. Track backgrounds, fill ends, divisions and borders are cached as pixmaps, so
 * prepareLayers() must run after a change of colour or size.
 */
#include "MeterPairView.h"

#include "AppIdentity.h"
#include "Clocks.h"
#include "Fonts.h"
#include "MeterDisplayOptions.h"
#include "MeterMailbox.h"
#include "MeterMotionMode.h"
#include "MeterTicker.h"
#include "NumberFormat.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace ov {
namespace {

// Index 0 goes with the envelope's input and index 1 with its output; the bars, trails and labels
// use the same order.
constexpr std::array<const char*, 2> meterNames{"Microphone", "Processed"};
constexpr std::array<double, 4> scaleDB{-60, -36, -18, 0};
// U+2212 MINUS SIGN in the first three.
const std::array<QString, 4> scaleTexts{QStringLiteral("\u221260"), QStringLiteral("\u221236"),
                                        QStringLiteral("\u221218"), QStringLiteral("0 dBFS")};

// Levels are drawn over -60...0 dB.
double position(double db)
{
    // -18 dB gives 42 / 60 = 0.7. Minus infinity clamps to 0, but NaN needs its own test because
    // std::clamp would pass it through.
    const double p = (db + 60.0) / 60.0;
    return std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0);
}

QColor rgb(double r, double g, double b, double a = 1.0)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                            static_cast<float>(a));
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// `color` blended `amount` of the way toward white.
QColor towardWhite(const QColor& color, double amount)
{
    // Moves a channel by a share of its distance to 1: 0.36 with amount 0.55 becomes 0.36 + 0.64 *
    // 0.55 = 0.712.
    auto mix = [amount](float c) { return c + (1.0 - c) * amount; };
    return rgb(mix(color.redF()), mix(color.greenF()), mix(color.blueF()), color.alphaF());
}

template <typename T> void appendBounded(std::vector<T>& list, T value)
{
    // Once the list is full, later samples are dropped, so memory stays bounded and the quantiles
    // describe the first samples since the last reset.
    if (list.size() < MeterPairView::profileCapacity)
        list.push_back(value);
}

// q(p): the sorted list's element at min(count - 1, floor(p (count - 1))).
double quantile(std::vector<double> list, double p)
{
    if (list.empty())
        return 0;
    // The list is a by-value copy, so sorting leaves the caller's samples in time order. With 5
    // samples and p = 0.95 the index is floor(3.8) = 3, the fourth smallest; nothing is
    // interpolated.
    std::sort(list.begin(), list.end());
    const auto index = std::min(list.size() - 1, static_cast<std::size_t>(p * static_cast<double>(list.size() - 1)));
    return list[index];
}

bool profilingRequested()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--meter-profile"))
           || AppIdentity::main().bundleIdentifier() == std::optional<std::string>("com.orvane.meter-tests");
}

} // namespace

MeterPairView::MeterPairView(std::shared_ptr<MeterMailbox> mailbox, bool compact, QWidget* parent)
    : MeterPairView(std::move(mailbox), Options{compact, nullptr, std::nullopt, {}}, parent)
{
}

// Options left unset fall back to the real desktop, the command-line check and the process's
// uptime clock. The display options are not owned and must outlive the view; the mailbox must not
// be null, as it is used without a test.
MeterPairView::MeterPairView(std::shared_ptr<MeterMailbox> mailbox, Options options, QWidget* parent)
    : QWidget(parent),
      mailbox_(std::move(mailbox)),
      compact_(options.compact),
      display_(options.display ? options.display : &MeterDisplayOptions::desktop()),
      profile_(options.profile ? *options.profile : profilingRequested()),
      uptime_(options.uptime ? std::move(options.uptime) : std::function<double()>(uptimeSeconds))
{
    for (int i = 0; i < 2; ++i) {
        names_[i] = new QLabel(QString::fromLatin1(meterNames[i]), this);
        names_[i]->setTextFormat(Qt::PlainText);
        names_[i]->setFont(Fonts::system(compact_ ? 12 : 13, QFont::DemiBold));

        values_[i] = new QLabel(QStringLiteral("Inactive"), this);
        values_[i]->setTextFormat(Qt::PlainText);
        values_[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The family's digits share one advance: readouts do not jitter.
        values_[i]->setFont(Fonts::system(compact_ ? 11 : 12, QFont::Medium));
        values_[i]->setAccessibleName(QString::fromLatin1(meterNames[i]) + QStringLiteral(" RMS level"));
        values_[i]->setAccessibleDescription(values_[i]->text());
    }
    // The rectangles stay empty until placeLabels() runs on the first resize. A compact view keeps
    // this list empty, which is also how paintEvent() knows there is no scale.
    if (!compact_) {
        for (const QString& text : scaleTexts)
            scaleLabels_.emplace_back(QRectF(), text);
    }

    // The mailbox is shared and may outlive the view, so its callback goes through a guarded
    // pointer; the destructor unregisters it as well.
    const QPointer<MeterPairView> self(this);
    mailboxObserver_ = mailbox_->addStateObserver([self](const MeterMailbox&) {
        if (self)
            self->refreshClock();
    });
    // The figures start again at a flip, so one profile does not mix samples of both motions.
    connect(&MeterMotionMode::notifier(), &MeterMotionMode::changed, this, [this] {
        resetProfile();
        refreshClock();
    });
    // Colours come first: applyColors() also refreshes the cached reduceMotion_, from which
    // refreshClock() then picks the rate.
    connect(display_, &MeterDisplayOptions::accessibilityChanged, this, [this] {
        applyColors();
        refreshClock();
    });
    connect(display_, &MeterDisplayOptions::powerChanged, this, &MeterPairView::refreshClock);

    // Room is made ahead so that early samples do not cause a reallocation inside the frame work
    // being timed.
    frameIntervals_.reserve(profile_ ? 1024 : 0);
    applyColors();
}

MeterPairView::~MeterPairView()
{
    // The ticker's callback captures a bare this, so the subscription goes before the rest of the
    // view is torn down.
    clock_.reset();
    mailbox_->removeStateObserver(mailboxObserver_);
}

// Has to share its time base with the packets' time, since frame() subtracts one from the other to
// get a source's age.
double MeterPairView::now() const
{
    return uptime_();
}

// Bar rectangle in view coordinates. Compact, 300 wide: x = 98 and width 125, so the bar ends at
// 223 and leaves 77 for the gap and readout. The second row starts 25, 49 or 57 below the first,
// depending on the layout. The width stays at least 1 however narrow the view gets.
QRectF MeterPairView::track(bool compact, QSizeF size, int index)
{
    const double w = size.width();
    const double h = size.height();
    if (compact)
        return {98, 5.0 + 25.0 * index, std::max(w - 175.0, 1.0), 7};
    if (h < 115)
        return {0, 21.0 + 49.0 * index, std::max(w, 1.0), 13};
    return {0, 25.0 + 57.0 * index, std::max(w, 1.0), 15};
}

QString MeterPairView::readoutText(bool armed, bool fresh, double levelDB)
{
    // The first state that applies wins: without an armed mailbox the text is "Inactive", however
    // recent the last packet is.
    if (!armed)
        return QStringLiteral("Inactive");
    if (!fresh)
        return QStringLiteral("Waiting");
    // A level that is not a number shows no measurable signal either.
    if (!(levelDB > quietDB))
        return QStringLiteral("Quiet");
    return QString::fromStdString(fixed(levelDB, 0)) + QStringLiteral(" dBFS");
}

float MeterPairView::frameRate(double screenRate, bool slow)
{
    // Virtual displays (Xvfb, some remote sessions) report 0 Hz: unknown.
    const double rate = screenRate > 0 ? screenRate : 60.0;
    // A 144 Hz screen gives 60, or 30 when slow; a 24 Hz screen stays at 24. The floor of 1 keeps
    // the rate usable as a divisor.
    return static_cast<float>(std::max(std::min(rate, slow ? 30.0 : 60.0), 1.0));
}

QString MeterPairView::readout(int index) const
{
    // at() throws for an index other than 0 or 1; a negative one turns into a huge unsigned value
    // and throws too.
    return values_.at(static_cast<std::size_t>(index))->text();
}

// --- clock ---------------------------------------------------------------

bool MeterPairView::canRun() const
{
    // isVisible() holds only when the view and every ancestor up to its
    // window are shown, which also rules out a hidden page of a stack.
    if (!isVisible())
        return false;
    const QWidget* top = window();
    if (top->isMinimized())
        return false;
    // The native window does not exist until the top-level widget is created, so a null handle
    // counts as not exposed.
    const QWindow* handle = top->windowHandle();
    if (!handle || !handle->isExposed())
        return false;
    return mailbox_->read().expected().has_value();
}

// Starts the clock, changes its rate or stops it, whichever the present state calls for. Calling
// it again with nothing changed keeps the running subscription, so any event may trigger it
// freely.
void MeterPairView::refreshClock()
{
    // Done before the test, because a view that cannot run yet still needs the window's events to
    // learn when it can.
    watchWindow();
    if (canRun()) {
        const bool starting = !clock_;
        const QScreen* screen = window()->screen();
        const bool slow = compact_ || reduceMotion_ || display_->powerSaver();
        const float rate = frameRate(screen ? screen->refreshRate() : 0.0, slow);
        // A start rebuilds colours and pixmaps, which picks up a palette or pixel ratio that
        // changed while no clock ran.
        if (starting)
            applyColors();
        else if (rate == requestedFPS_)
            return;
        requestedFPS_ = rate;
        clock_ = MeterTicker::subscribe(rate, [this] { frame(); });
        return;
    }

    // With no clock there will be no further frames, so the code below draws one still picture
    // from the latest packet, with the trails cleared.
    shutdown();
    MeterPresentation still;
    {
        const auto reading = mailbox_->read();
        still.armed = reading.expected().has_value();
        still.packet = reading.latest();
    }
    envelope_.advance(still, now(), false);
    trails_ = {};
    trailVisible_ = false;
    renderLevels(now());
    // Forced, because the usual label interval may not have passed and no later tick would bring
    // the text up to date.
    updateLabels(now(), true);
}

void MeterPairView::shutdown()
{
    clock_.reset();
    requestedFPS_ = 0;
    // Forgetting the last frame keeps the pause from being recorded as one very long frame
    // interval.
    previousFrame_.reset();
}

// Follows the view to whichever window it now sits in. The top-level widget and its native window
// are tracked apart, since the handle may appear later or be replaced while the widget stays the
// same.
void MeterPairView::watchWindow()
{
    QWidget* top = window();
    if (top != watchedWindow_) {
        if (watchedWindow_ && watchedWindow_ != this)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = top;
        // When the view is itself the window, its own event handlers see these events, so no
        // filter is installed.
        if (top != this)
            top->installEventFilter(this);
    }
    QWindow* handle = top->windowHandle();
    if (handle != watchedHandle_) {
        if (watchedHandle_) {
            watchedHandle_->removeEventFilter(this);
            disconnect(watchedHandle_, nullptr, this, nullptr);
        }
        watchedHandle_ = handle;
        if (handle) {
            handle->installEventFilter(this);
            // Another screen may refresh at another rate, so the clock's rate has to be chosen
            // again.
            connect(handle, &QWindow::screenChanged, this, &MeterPairView::refreshClock);
        }
    }
}

bool MeterPairView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::Hide:
        // A filter sees the event before its target does. The queued call runs after the window
        // has handled it, when canRun() reads the new state.
        if (watched == watchedHandle_ || watched == watchedWindow_)
            QMetaObject::invokeMethod(this, &MeterPairView::refreshClock, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MeterPairView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshClock();
}

void MeterPairView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    refreshClock();
}

bool MeterPairView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // The base class has handled the event by now, so window() and the minimized state are
    // current. A new parent can mean a new window to watch.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::WindowStateChange)
        refreshClock();
    return handled;
}

void MeterPairView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // This cannot recurse: applyColors() sets palettes on the child labels, not on the view
    // itself.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

// --- frame ---------------------------------------------------------------

void MeterPairView::frame()
{
    // One timestamp serves the whole frame, so envelope, trails, labels and profile agree on the
    // time.
    const double t = now();
    const bool legacy = MeterMotionMode::legacy();
    // The mailbox is asked for the state sampleDelaySeconds before this tick, while the source age
    // below is measured against the tick itself.
    const MeterPresentation presentation = mailbox_->presentation(t - sampleDelaySeconds, legacy);

    if (profile_) {
        // Sequence 0 is taken as no packet yet, so it adds no age.
        if (presentation.packet.sequence != 0)
            appendBounded(sourceAges_, std::max(t - presentation.packet.time, 0.0) * 1000.0);
        if (presentation.packet.sequence == lastSequence_) {
            ++heldPackets_;
        } else {
            ++newPackets_;
            lastSequence_ = presentation.packet.sequence;
        }
        // Widgets draw what they are told at once: the on-screen width is
        // the set width.
        const double presented = bars_[0].fill;
        // Read before renderLevels() runs, so this is the width left by the previous draw, and for
        // the first bar alone.
        const double model = bars_[0].fill;
        if (previousPresented_ && previousModel_) {
            const double step = std::abs(presented - *previousPresented_);
            if (step > 0.1)
                ++presentedMoving_;
            if (std::abs(model - *previousModel_) > 0.1)
                ++modelMoving_;
            if (step < 0.1 && std::abs(*previousModel_ - presented) > 0.75)
                ++presentationHolds_;
            maximumPresentedStep_ = std::max(maximumPresentedStep_, step);
        }
        previousPresented_ = presented;
        previousModel_ = model;
    }

    envelope_.advance(presentation, t, legacy);
    const std::array<double, 4> positions{position(envelope_.input()), position(envelope_.output()),
                                          position(envelope_.inputPeak()), position(envelope_.outputPeak())};
    // A visible streak changes with time even while the level holds, so it forces a redraw, up to
    // and including the one that removes it.
    bool redraw = trailVisible_;
    for (std::size_t k = 0; k < 4 && !redraw; ++k) {
        // The positions run input, output, input peak, output peak, so k % 2 picks the bar each
        // belongs to. The change is compared in points: 0.01 on a 200-wide track is 2. A track not
        // laid out yet has no width, so the bare difference is used.
        const double width = bars_[k % 2].track.width();
        const double difference = std::abs(positions[k] - lastDrawn_[k]);
        redraw = (width < 1 ? difference : difference * width) > redrawThresholdPoints;
    }
    if (redraw) {
        renderLevels(t);
        // Updated only after a draw, so small changes add up against the last drawn state until
        // they pass the threshold, instead of being lost one by one.
        lastDrawn_ = positions;
    }
    updateLabels(t, false);

    if (profile_) {
        if (previousFrame_)
            appendBounded(frameIntervals_, t - *previousFrame_);
        appendBounded(frameWork_, now() - t);
    }
    previousFrame_ = t;
}

// Converts the envelope's levels into geometry local to each track and asks for a repaint; it does
// not paint. It needs the tracks from placeLabels().
void MeterPairView::renderLevels(double t)
{
    const double started = profile_ ? now() : 0.0;
    ++commits_;
    trailVisible_ = false;
    const bool trailsAllowed = !reduceMotion_ && !reduceTransparency_ && !MeterMotionMode::legacy();
    const std::array<double, 2> levels{envelope_.input(), envelope_.output()};
    const std::array<double, 2> peaks{envelope_.inputPeak(), envelope_.outputPeak()};
    for (std::size_t i = 0; i < 2; ++i) {
        Bar& bar = bars_[i];
        const double width = bar.track.width();
        const double height = bar.track.height();
        bar.fill = width * position(levels[i]);
        const MeterTrailShape shape = trails_[i].advance(bar.fill, t, envelope_.fresh() && trailsAllowed);
        // The offset is relative to the fill's edge. With a fill of 100, offset -12 and length 12
        // the streak covers 88 to 100, behind a rising edge; an offset of 0 or more puts it past a
        // falling one.
        bar.streak = QRectF(bar.fill + shape.offset, 0, shape.length, height);
        bar.streakRising = shape.offset < 0;
        bar.streakOpacity = shape.opacity;
        bar.streakShown = !(shape.opacity == 0 || shape.length < 0.4);
        trailVisible_ = trailVisible_ || bar.streakShown;
        const double x = width * position(peaks[i]);
        // Keeps the two-wide mark inside the track: at 0 dB on a 200-wide bar x would be 200 and
        // becomes 198.
        bar.peak = QRectF(std::min(x, width - 2), 0, 2, height);
        bar.peakWarning = peaks[i] >= warningPeakDB;
        bar.peakShown = envelope_.fresh() && peaks[i] > -60.0;
    }
    update(levelsRegion());
    if (profile_)
        appendBounded(renderWork_, now() - started);
}

void MeterPairView::updateLabels(double t, bool force)
{
    // Text changes at a slower pace than the bars; only a forced call skips the wait.
    if (!force && t - labelTime_ < labelIntervalSeconds)
        return;
    labelTime_ = t;
    bool armed = false;
    std::array<double, 2> levels{};
    {
        const auto reading = mailbox_->read();
        armed = reading.expected().has_value();
        // The numbers come from the latest packet, not from the envelope that moves the bars; the
        // envelope only tells whether the data is fresh.
        levels = {reading.latest().inputDB, reading.latest().outputDB};
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const QString text = readoutText(armed, envelope_.fresh(), levels[i]);
        // Setting equal text again would cause needless label and accessibility updates.
        if (values_[i]->text() != text) {
            values_[i]->setText(text);
            values_[i]->setAccessibleDescription(text);
        }
    }
}

// --- layout and colours --------------------------------------------------

void MeterPairView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyColors();
    placeLabels();
    // applyColors() built the pixmaps for the old tracks, so they are built again now that
    // placeLabels() has stored the new ones.
    prepareLayers();
    // No position is ever -1, so the next frame sees a change of at least a full track width in
    // each value.
    lastDrawn_ = {-1, -1, -1, -1};
    renderLevels(now());
}

void MeterPairView::placeLabels()
{
    const double w = width();
    // Must match the first row's offset in track(), so that the first name starts at the top edge
    // of the view.
    const double d = height() < 115 ? 21 : 25;
    for (std::size_t i = 0; i < 2; ++i) {
        const QRectF r = track(compact_, size(), static_cast<int>(i));
        bars_[i].track = r;
        if (compact_) {
            names_[i]->setGeometry(QRectF(0, r.y() - 4, 90, 21).toRect());
            // The readout takes what is left after a gap of 7: in a view 300 wide, 230 to 300.
            values_[i]->setGeometry(QRectF(r.right() + 7, r.y() - 4, w - r.right() - 7, 21).toRect());
        } else {
            names_[i]->setGeometry(QRectF(0, r.y() - d, r.width() - 85, 21).toRect());
            values_[i]->setGeometry(QRectF(r.right() - 80, r.y() - d, 80, 21).toRect());
        }
    }
    const QRectF second = bars_[1].track;
    for (std::size_t k = 0; k < scaleLabels_.size(); ++k) {
        // Labels sit 8 left of their tick but stay within the track. At width 300, -36 dB lands at
        // 0.4 * 300 - 8 = 112, -60 dB moves from -8 to 0, and 0 dB from 292 to 260.
        const double x = std::min(std::max(position(scaleDB[k]) * second.width() - 8, 0.0), second.right() - 40);
        scaleLabels_[k].first = QRectF(x, second.bottom() + 7, 42, 15);
    }
}

void MeterPairView::applyColors()
{
    // Cached here for refreshClock() and renderLevels(), so a changed setting takes effect there
    // only after this method has run.
    reduceMotion_ = display_->reduceMotion();
    reduceTransparency_ = display_->reduceTransparency();
    // The window palette follows the application's light or dark scheme.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    Colors c;
    c.ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    c.peakInk = c.ink;
    c.warningInk = dark ? rgb(1.00, 0.65, 0.18) : rgb(0.74, 0.28, 0.02);
    // With reduced transparency the track is a solid grey instead of a faint tint that lets the
    // background through.
    if (reduceTransparency_)
        c.trackBackground = dark ? rgb(1.0 / 3, 1.0 / 3, 1.0 / 3) : rgb(2.0 / 3, 2.0 / 3, 2.0 / 3);
    else
        c.trackBackground = withAlpha(c.ink, 0.07);
    if (dark) {
        c.fillStart = {rgb(0.24, 0.90, 0.57), rgb(0.48, 0.44, 1.00)};
        c.fillEnd = {rgb(0.36, 0.89, 0.78), rgb(0.36, 0.58, 1.00)};
    } else {
        c.fillStart = {rgb(0.01, 0.49, 0.31), rgb(0.34, 0.24, 0.77)};
        c.fillEnd = {rgb(0.01, 0.43, 0.37), rgb(0.18, 0.36, 0.75)};
    }
    for (std::size_t i = 0; i < 2; ++i) {
        const QColor streak = towardWhite(c.fillEnd[i], 0.55);
        // Rising: brightest near the edge on the right; falling: mirrored.
        for (std::size_t direction = 0; direction < 2; ++direction) {
            QLinearGradient gradient = direction == 0 ? QLinearGradient(0, 0, 1, 0) : QLinearGradient(1, 0, 0, 0);
            // Object coordinates stretch 0 to 1 over the filled rectangle, so one brush fits a
            // streak of any width.
            gradient.setCoordinateMode(QGradient::ObjectMode);
            gradient.setColorAt(0, withAlpha(streak, 0.01));
            gradient.setColorAt(0.8, withAlpha(streak, 0.65));
            gradient.setColorAt(1, withAlpha(streak, 0.05));
            c.streakGradients[i][direction] = QBrush(gradient);
        }
    }
    c.division = withAlpha(dark ? QColor(Qt::black) : QColor(Qt::white), reduceTransparency_ ? 0.18 : 0.27);
    c.borderShown = display_->increaseContrast();
    c.border = withAlpha(c.ink, 0.35);
    // The platform's primary and secondary label inks.
    c.name = withAlpha(c.ink, 0.85);
    c.secondary = withAlpha(c.ink, dark ? 0.55 : 0.5);
    colors_ = c;
    // Must follow the assignment above, as the pixmaps are painted from colors_.
    prepareLayers();

    for (std::size_t i = 0; i < 2; ++i) {
        QPalette namePalette = names_[i]->palette();
        namePalette.setColor(QPalette::WindowText, c.name);
        names_[i]->setPalette(namePalette);
        QPalette valuePalette = values_[i]->palette();
        valuePalette.setColor(QPalette::WindowText, c.secondary);
        values_[i]->setPalette(valuePalette);
    }
    update();
}

QRegion MeterPairView::levelsRegion() const
{
    // The two bars alone: the labels between them need no repaint.
    QRegion region;
    // One unit of margin and rounding outward cover bars whose edges fall between pixels.
    for (const Bar& bar : bars_)
        region += bar.track.adjusted(-1, -1, 1, 1).toAlignedRect();
    return region;
}

QRect MeterPairView::scaleRegion() const
{
    QRectF all;
    for (const auto& label : scaleLabels_)
        all = all.united(label.first);
    return all.toAlignedRect();
}

void MeterPairView::prepareLayers()
{
    const double ratio = devicePixelRatioF();
    auto canvas = [ratio](QSizeF size) {
        // At ratio 2 a 200 by 15 track gets 400 by 30 pixels. The 1 by 1 minimum gives the
        // painters a valid pixmap during construction, when the tracks are still empty.
        QPixmap pixmap((size * ratio).toSize().expandedTo(QSize(1, 1)));
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        return pixmap;
    };
    for (std::size_t i = 0; i < 2; ++i) {
        Bar& bar = bars_[i];
        const QSizeF size = bar.track.size();
        const double h = size.height();

        bar.under = canvas(size);
        QPainter under(&bar.under);
        under.setRenderHint(QPainter::Antialiasing);
        under.setPen(Qt::NoPen);
        under.setBrush(colors_.trackBackground);
        under.drawRoundedRect(QRectF(QPointF(), size), 3, 3);
        under.end();

        // The fill's rounded ends, in its start and end colours; the
        // gradient between them is drawn per frame.
        for (std::size_t end = 0; end < 2; ++end) {
            bar.caps[end] = canvas(QSizeF(2 * capWidth, h));
            QPainter cap(&bar.caps[end]);
            cap.setRenderHint(QPainter::Antialiasing);
            cap.setPen(Qt::NoPen);
            cap.setBrush(end == 0 ? colors_.fillStart[i] : colors_.fillEnd[i]);
            // The shape is three cap widths long on a canvas of two, so one rounded end falls
            // outside and is cut off: the start cap keeps its left corners, the end cap its right
            // ones.
            cap.drawRoundedRect(QRectF(end == 0 ? 0 : -capWidth, 0, 3 * capWidth, h), 2, 2);
        }

        bar.divisions = canvas(size);
        QPainter divisions(&bar.divisions);
        if (!compact_) {
            // Lines are centred on 7, 15, 23 and so on, splitting the bar into cells of 8.
            for (double x = 7; x < size.width(); x += 8)
                divisions.fillRect(QRectF(x - 0.5, 0, 1, h), colors_.division);
        }
        divisions.end();

        // A null pixmap stands for no border; paintEvent() tests for it.
        bar.border = QPixmap();
        if (colors_.borderShown) {
            bar.border = canvas(size);
            QPainter border(&bar.border);
            border.setRenderHint(QPainter::Antialiasing);
            border.setPen(QPen(colors_.border, 1));
            // Inset by half the pen's width, so the line lies wholly inside the pixmap.
            border.drawRoundedRect(QRectF(QPointF(), size).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
    }
}

void MeterPairView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    for (std::size_t i = 0; i < 2; ++i) {
        const Bar& bar = bars_[i];
        const QRectF r = bar.track;
        painter.drawPixmap(r.topLeft(), bar.under);
        painter.save();
        // Keeps a streak that runs past the fill's edge from spilling out of the track.
        painter.setClipRect(r);
        painter.translate(r.topLeft());
        const double w = bar.fill;
        // Narrower fills have no room for two separate caps, so they are drawn as one rounded
        // shape in the start colour.
        if (w >= 2 * capWidth) {
            // Ends from the cached caps, the gradient over the fill's own
            // width between them.
            QLinearGradient fill(0, 0, w, 0);
            fill.setColorAt(0, colors_.fillStart[i]);
            fill.setColorAt(1, colors_.fillEnd[i]);
            painter.fillRect(QRectF(capWidth, 0, w - 2 * capWidth, r.height()), fill);
            // The source rectangle counts device pixels, hence the ratio. Only the rounded outer
            // half of each cap is used, the left of the first and the right of the second.
            painter.drawPixmap(QPointF(0, 0), bar.caps[0], QRectF(0, 0, capWidth * bar.caps[0].devicePixelRatio(),
                                                                  bar.caps[0].height()));
            painter.drawPixmap(QPointF(w - capWidth, 0), bar.caps[1],
                               QRectF(capWidth * bar.caps[1].devicePixelRatio(), 0,
                                      capWidth * bar.caps[1].devicePixelRatio(), bar.caps[1].height()));
        } else if (w > 0) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colors_.fillStart[i]);
            painter.drawRoundedRect(QRectF(0, 0, w, r.height()), 2, 2);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
        painter.drawPixmap(QPointF(0, 0), bar.divisions);
        if (bar.streakShown) {
            painter.setOpacity(bar.streakOpacity);
            painter.fillRect(bar.streak, colors_.streakGradients[i][bar.streakRising ? 0 : 1]);
            // Restored so the peak mark and border above the streak are drawn at full strength.
            painter.setOpacity(1);
        }
        if (bar.peakShown)
            painter.fillRect(bar.peak, bar.peakWarning ? colors_.warningInk : colors_.peakInk);
        if (!bar.border.isNull())
            painter.drawPixmap(QPointF(0, 0), bar.border);
        painter.restore();
    }
    // Most frames repaint the bars alone; laying the scale's text out would
    // cost more than the bars.
    if (!scaleLabels_.empty() && event->region().intersects(scaleRegion())) {
        painter.setFont(Fonts::system(10));
        painter.setPen(colors_.secondary);
        for (const auto& [rect, text] : scaleLabels_)
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
}

// --- profile -------------------------------------------------------------

nlohmann::json MeterPairView::profileResult() const
{
    // An interval is over budget beyond one and a half frames: 25 ms at 60 fps, 50 ms at 30. While
    // the clock is stopped the rate is 0, and the floor of 1 avoids a division by zero.
    const double budget = 1.5 / std::max<double>(requestedFPS_, 1.0);
    const auto over = std::count_if(frameIntervals_.begin(), frameIntervals_.end(),
                                    [budget](double interval) { return interval > budget; });
    const double maxInterval =
        frameIntervals_.empty() ? 0.0 : *std::max_element(frameIntervals_.begin(), frameIntervals_.end());
    // Intervals and work times are kept in seconds and scaled here; source ages were already
    // stored in milliseconds, so they are not multiplied again.
    return nlohmann::json{
        {"callbacks", frameWork_.size()},
        {"layerCommits", commits_},
        {"legacyMotion", MeterMotionMode::legacy()},
        {"requestedFPS", requestedFPS_},
        {"intervalP50MS", quantile(frameIntervals_, 0.5) * 1000},
        {"intervalP95MS", quantile(frameIntervals_, 0.95) * 1000},
        {"intervalMaxMS", maxInterval * 1000},
        {"intervalsOverBudget", over},
        {"callbackP95MS", quantile(frameWork_, 0.95) * 1000},
        {"renderP95MS", quantile(renderWork_, 0.95) * 1000},
        {"sourceAgeP95MS", quantile(sourceAges_, 0.95)},
        {"newSourceFrames", newPackets_},
        {"heldSourceFrames", heldPackets_},
        {"presentationMovingFrames", presentedMoving_},
        {"modelMovingFrames", modelMoving_},
        {"unexpectedPresentationHolds", presentationHolds_},
        {"maxPresentedStepPixels", maximumPresentedStep_},
    };
}

// lastSequence_ is kept, so a packet seen before the reset counts as held afterwards, not as new.
void MeterPairView::resetProfile()
{
    frameIntervals_.clear();
    frameWork_.clear();
    renderWork_.clear();
    sourceAges_.clear();
    commits_ = 0;
    newPackets_ = 0;
    heldPackets_ = 0;
    presentedMoving_ = 0;
    modelMoving_ = 0;
    presentationHolds_ = 0;
    maximumPresentedStep_ = 0;
    // With no predecessor, the first frame after a reset records neither an interval nor a step
    // across the gap.
    previousFrame_.reset();
    previousPresented_.reset();
    previousModel_.reset();
}

} // namespace ov
