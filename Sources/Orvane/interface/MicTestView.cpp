/*
 * Builds the sound check page once, in the constructor, and afterwards pushes values into the
 * existing widgets. refreshListening() handles the start button; refreshGuide() fills the guide
 * card from the plain value that guideCard() derives from the guide. Clicks call the service or
 * the guide, and their change signals lead back to the two refresh methods. Both also run once at
 * the end of construction, because no signal has been received by then and the texts are still
 * empty.
 */
#include "MicTestView.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "Card.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "LinkButton.h"
#include "ListenLiveToggle.h"
#include "LiveMeters.h"
#include "LookAccessibility.h"
#include "MicGuide.h"
#include "MintButtonStyle.h"
#include "MonitoringDestination.h"
#include "SymbolIcons.h"
#include "SymbolLabel.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ov {

namespace {

// The header's mark: "headphones" at 30 in the accent, in a 62 x 62 rounded
// square (radius 20) of the accent at 10 %.
class HeaderMark final : public QWidget {
public:
    explicit HeaderMark(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(62, 62);
        setProperty(LookAccessibility::hiddenProperty, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = Brand::accent().resolve();
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 20, 20);
        // A copy, so that the symbol drawn last keeps the accent at its own opacity.
        QColor fill = tint;
        fill.setAlphaF(0.1);
        painter.fillPath(square, fill);
        // Centred: (62 - 30) / 2 leaves 16 on each side.
        SymbolIcons::paint(painter, QStringLiteral("headphones"), QRectF(16, 16, 30, 30), tint);
    }
};

WrappingLabel* text(const QString& value, const QFont& font, const AdaptiveColor& tone, QWidget* parent)
{
    return new WrappingLabel(value, font, tone, parent);
}

// For short texts that stay on one line, unlike text(), whose labels wrap. The plain text format
// keeps Qt from guessing that a string is rich text.
QLabel* line(const QString& value, const QFont& font, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Depends on the guide alone, without touching a widget. Just the half that matches `running` is
// filled; the fields of the other half stay empty, so a caller must look at `running` first.
MicTestView::GuideCard MicTestView::guideCard(const MicGuide& guide)
{
    GuideCard card;
    card.running = guide.running();
    if (card.running) {
        // index() has to be a valid position in steps() while the guide runs.
        const MicGuide::Step& step = guide.steps()[std::size_t(guide.index())];
        card.title = step.title;
        card.detail = step.detail;
        // index() counts from 0 and the line from 1, so index 2 reads "Step 3 of 6". The total is
        // a constant, not the size of steps(), and has to be changed together with the script.
        card.stepLine = QStringLiteral("Step %1 of %2").arg(guide.index() + 1).arg(stepTotal);
        return card;
    }
    // A guide that is not running counts as finished once its elapsed time is beyond lastSecond.
    // At exactly lastSecond or below, the card shows the opening texts.
    const bool finished = guide.elapsed() > MicGuide::lastSecond;
    card.instruction = finished ? QStringLiteral("All done. How did that feel? Try bypass to compare.")
                                : QStringLiteral("Try soft, everyday and louder speech, then silence and keyboard sounds.");
    card.startTitle = finished ? QStringLiteral("Try the guide again") : QStringLiteral("Start guided check");
    return card;
}

MicTestView::MicTestView(AudioService& audio, MicGuide& guide, QWidget* parent)
    : QScrollArea(parent), audio_(audio), guide_(guide)
{
    setObjectName(QStringLiteral("MicTestView"));
    setFrameShape(QFrame::NoFrame);
    // The page follows the width of the viewport. As there is no horizontal scroll bar, this is
    // what makes long texts wrap instead of running out of sight.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The canvas shows through: the window paints `Brand.canvas`.
    viewport()->setAutoFillBackground(false);

    auto* page = new QWidget(this);
    page->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(24, 24 + 22, 24, 24);
    auto* body = new QWidget(page);
    body->setMaximumWidth(maximumWidth);
    // Centred by the stretches on both sides rather than by an alignment,
    // which would give the column its preferred width and height and cut
    // wrapped text.
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addStretch(0);
    // The body takes the free width first, up to maximumWidth. In a viewport 1000 wide, the
    // margins leave 952, the body stops at 850 and the remaining 102 go to the two stretches.
    centring->addWidget(body, 1);
    centring->addStretch(0);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    // Without this, a viewport taller than the content would spread the spare height among the
    // cards.
    column->setAlignment(Qt::AlignTop);

    // Header.
    auto* header = new QWidget(body);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    headerRow->addWidget(new HeaderMark(header), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    QFont titleFont = Fonts::rounded(25, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    titles->addWidget(line(QStringLiteral("Meet your clearer voice."), titleFont, false, header));
    titles->addWidget(line(QStringLiteral("Listen live. Nothing is recorded."), Fonts::system(14), true, header));
    headerRow->addLayout(titles, 1);
    column->addWidget(header);

    // Listening card.
    auto* listening = new Card(false, body);
    auto* listenRow = new QHBoxLayout;
    listenRow->addWidget(new SymbolLabel(QStringLiteral("headphones"), QStringLiteral("Listen to your voice"),
                                         Fonts::rounded(18, QFont::DemiBold), Appearance::primaryText(), listening),
                         0, Qt::AlignVCenter);
    listenRow->addStretch(1);
    listen_ = new ListenLiveToggle(audio_, listening);
    listenRow->addWidget(listen_, 0, Qt::AlignVCenter);
    listening->content()->addLayout(listenRow);
    start_ = new MintButton(QStringLiteral("Start processing"), listening);
    listening->content()->addWidget(start_, 0, Qt::AlignLeft);
    // The button is brought up to date right after the call, so that it does not depend on a
    // signal arriving to show the service's new state.
    connect(start_, &QAbstractButton::clicked, this, [this] {
        audio_.start();
        refreshListening();
    });
    destination_ = new MonitoringDestination(audio_, false, false, listening);
    listening->addWidget(destination_);
    listening->addWidget(text(QStringLiteral("Closing this sound check stops listening everywhere. Microphone "
                                             "processing keeps running."),
                              Fonts::system(12), Appearance::secondaryText(), listening));
    column->addWidget(listening);

    meters_ = new LiveMeters(audio_.telemetry(), false, false, false, body);
    column->addWidget(meters_);

    // Guided check card.
    auto* guideCardWidget = new Card(false, body);
    auto* guideHeader = new QHBoxLayout;
    guideHeader->addWidget(line(QStringLiteral("A friendly sound check"), Fonts::rounded(18, QFont::DemiBold), false,
                                guideCardWidget),
                           0, Qt::AlignVCenter);
    guideHeader->addStretch(1);
    guideHeader->addWidget(line(QStringLiteral("45 seconds"), Fonts::system(12), true, guideCardWidget), 0,
                           Qt::AlignVCenter);
    guideCardWidget->content()->addLayout(guideHeader);

    // running_ and idle_ are alternative bodies of the same card: refreshGuide() shows one and
    // hides the other. Both are built up front, so a state change needs no new widgets or
    // connections.
    running_ = new QWidget(guideCardWidget);
    auto* runningColumn = new QVBoxLayout(running_);
    runningColumn->setContentsMargins(0, 0, 0, 0);
    runningColumn->setSpacing(Card::spacing);
    stepTitle_ = text(QString(), Fonts::rounded(22, QFont::DemiBold), Appearance::primaryText(), running_);
    stepDetail_ = text(QString(), Fonts::system(14), Appearance::secondaryText(), running_);
    auto* stepRow = new QHBoxLayout;
    stepLine_ = line(QString(), Fonts::system(12), true, running_);
    stepRow->addWidget(stepLine_, 0, Qt::AlignVCenter);
    stepRow->addStretch(1);
    end_ = new LinkButton(QStringLiteral("End guide"), running_);
    stepRow->addWidget(end_, 0, Qt::AlignVCenter);
    runningColumn->addWidget(stepTitle_);
    runningColumn->addWidget(stepDetail_);
    runningColumn->addLayout(stepRow);
    guideCardWidget->addWidget(running_);
    // Nothing is updated here: the guide's own signals call refreshGuide().
    connect(end_, &QAbstractButton::clicked, this, [this] { guide_.stop(); });

    idle_ = new QWidget(guideCardWidget);
    auto* idleColumn = new QVBoxLayout(idle_);
    idleColumn->setContentsMargins(0, 0, 0, 0);
    idleColumn->setSpacing(Card::spacing);
    instruction_ = text(QString(), Fonts::system(14), Appearance::secondaryText(), idle_);
    guideButton_ = new QPushButton(idle_);
    idleColumn->addWidget(instruction_);
    idleColumn->addWidget(guideButton_, 0, Qt::AlignLeft);
    guideCardWidget->addWidget(idle_);
    connect(guideButton_, &QAbstractButton::clicked, this, [this] { guide_.start(); });

    bypass_ = new VoiceSwitch(QStringLiteral("Bypass processing to compare"), guideCardWidget);
    guideCardWidget->addWidget(bypass_);
    // The switch asks and the service decides. Setting the switch from bypass() afterwards puts it
    // back if the service did not take the new value; bypassChanged covers changes that come from
    // elsewhere.
    connect(bypass_, &VoiceSwitch::toggleRequested, this, [this](bool on) {
        audio_.setBypass(on);
        bypass_->setOn(audio_.bypass());
    });
    guideCardWidget->addWidget(text(QStringLiteral("A listening guide, not a recording or quality score. Bypass also "
                                                   "changes the sound sent to your other apps; peak protection stays "
                                                   "on."),
                                    Fonts::system(12), Appearance::secondaryText(), guideCardWidget));
    column->addWidget(guideCardWidget);
    setWidget(page);

    // What refreshListening() reads changes with these signals, and a missing one would leave a
    // stale button. One braced list can hold member pointers of a single type, so signals with
    // other parameters need a loop or a connect of their own.
    for (auto signal : {&AudioService::isRunningChanged, &AudioService::busyChanged,
                        &AudioService::updateCycleActiveChanged})
        connect(&audio_, signal, this, &MicTestView::refreshListening);
    for (auto signal : {&AudioService::outputUIDChanged, &AudioService::inputUIDChanged})
        connect(&audio_, signal, this, &MicTestView::refreshListening);
    connect(&audio_, &AudioService::devicesChanged, this, &MicTestView::refreshListening);
    connect(&audio_, &AudioService::smartChanged, this, &MicTestView::refreshListening);
    // A start is refused while the energy rules block a resume (asleep, or
    // locked with no Keep Processing time left).
    connect(&audio_.energy(), &EnergyController::resumeBlockedChanged, this, &MicTestView::refreshListening);
    // The guide button is enabled only while processing runs, so the guide card has to follow the
    // service as well as the guide.
    connect(&audio_, &AudioService::isRunningChanged, this, &MicTestView::refreshGuide);
    connect(&audio_, &AudioService::bypassChanged, bypass_, &VoiceSwitch::setOn);
    connect(&guide_, &MicGuide::elapsedChanged, this, &MicTestView::refreshGuide);
    connect(&guide_, &MicGuide::runningChanged, this, &MicTestView::refreshGuide);

    bypass_->setOn(audio_.bypass());
    refreshListening();
    refreshGuide();
}

// While processing runs the button is hidden. While it is stopped the button stays visible, and is
// merely disabled if the service cannot start, is busy or has its resume blocked.
void MicTestView::refreshListening()
{
    start_->setVisible(!audio_.isRunning());
    start_->setEnabled(audio_.canStart() && !audio_.busy() && !audio_.energy().resumeBlocked());
}

// Called for each change of the elapsed time, so most calls find the same step. Texts are written
// only when they differ, which spares needless layout and repainting.
void MicTestView::refreshGuide()
{
    const GuideCard card = guideCard(guide_);
    running_->setVisible(card.running);
    idle_->setVisible(!card.running);
    if (card.running) {
        // Has to be read before the title is set below; afterwards the two would be equal and no
        // step would be announced. Further ticks within a step find the same title and stay
        // silent.
        const bool newStep = stepTitle_->text() != card.title;
        stepTitle_->setTextIfChanged(card.title);
        stepDetail_->setTextIfChanged(card.detail);
        if (stepLine_->text() != card.stepLine)
            stepLine_->setText(card.stepLine);
        if (newStep) {
            stepTitle_->setAccessibleName(card.title);
            // The name is set before the event is sent, because a screen reader asks for it in
            // response. The event can live on the stack, as updateAccessibility() does not take
            // ownership of it.
            QAccessibleEvent announce(stepTitle_, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&announce);
        }
    } else {
        instruction_->setTextIfChanged(card.instruction);
        if (guideButton_->text() != card.startTitle)
            guideButton_->setText(card.startTitle);
        // Updated on each call in this state, since processing can start or stop while the guide
        // is idle.
        guideButton_->setEnabled(audio_.isRunning());
    }
}

} // namespace ov
