/*
 * Guides the user through the check of the quiet stop. The card has three sections, an
 * introduction, the running step and the result, built once in the constructor; refresh() picks
 * the one that fits the flow's phase and fills it. The static functions turn a phase or flow into
 * texts and numbers without touching a widget. Button handlers call the audio service or the
 * energy controller and then refresh(). The flow itself belongs to the energy controller and is
 * read anew on each refresh().
 */
#include "TimerCheckCard.h"

#include "Appearance.h"
#include "AudioService.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "MintButtonStyle.h"
#include "SymbolIcons.h"
#include "SymbolLabel.h"
#include "SymbolTile.h"
#include "WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

using Phase = TimerCheckFlow::Phase;

// The bar counts thousandths of a second, so that it moves smoothly with
// the 0.2 s reports.
constexpr int progressScale = 1000;
constexpr int sectionSpacing = 12;

// isHidden() reads the widget's own flag, so this also works for a child of a section that is
// hidden at the moment, and a call without a change costs nothing.
template <typename W>
void setShown(W* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

// Plain text is set so that Qt does not guess at markup in the string.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

WrappingLabel* secondary(const QString& text, qreal size, QWidget* parent)
{
    return new WrappingLabel(text, Fonts::system(size), Appearance::secondaryText(), parent);
}

// The layout is installed on the section, which thereby owns it. Margins are zero because the card
// places the section itself.
QVBoxLayout* sectionColumn(QWidget* section)
{
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(sectionSpacing);
    return column;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// Quiet and committing share step 4, as confirming the stop is the end of the quiet step for the
// user. Phases without a step give 0, which never reaches the screen because refresh() asks just
// while the flow is active.
int TimerCheckCard::step(Phase phase)
{
    switch (phase) {
    case Phase::speak:
        return 1;
    case Phase::pause:
        return 2;
    case Phase::speakAgain:
        return 3;
    case Phase::quiet:
    case Phase::committing:
        return 4;
    default:
        return 0;
    }
}

QString TimerCheckCard::title(Phase phase)
{
    switch (phase) {
    case Phase::speak:
        return QStringLiteral("Speak normally");
    case Phase::pause:
        return QStringLiteral("Take a short pause");
    case Phase::speakAgain:
        return QStringLiteral("Speak again");
    case Phase::quiet:
        return QStringLiteral("Stay quiet");
    case Phase::committing:
        return QStringLiteral("Confirming the quiet stop");
    default:
        return {};
    }
}

// The length of the current step in seconds, for the progress bar. The first three steps have
// fixed lengths, while the quiet step takes its length from the flow.
std::optional<double> TimerCheckCard::total(const TimerCheckFlow& flow)
{
    switch (flow.phase) {
    case Phase::speak:
        return TimerCheckFlow::speakSeconds;
    case Phase::pause:
        return TimerCheckFlow::pauseSeconds;
    case Phase::speakAgain:
        return TimerCheckFlow::speakAgainSeconds;
    case Phase::quiet:
        // A length of zero must not reach the bar: a range from 0 to 0 makes QProgressBar show its
        // endless busy animation. No value hides the bar instead.
        if (flow.quietRequired > 0)
            return flow.quietRequired;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Speech steps and quiet steps count differently, hence two texts. Committing has no countdown and
// gets an empty caption, which refreshActive() hides.
QString TimerCheckCard::caption(Phase phase)
{
    switch (phase) {
    case Phase::speak:
    case Phase::speakAgain:
        return QStringLiteral("Detected speech · countdown waits until speech is observed.");
    case Phase::pause:
    case Phase::quiet:
        return QStringLiteral("Continuous quiet · new sound restarts this countdown.");
    default:
        return {};
    }
}

QString TimerCheckCard::instruction(const TimerCheckFlow& flow)
{
    switch (flow.phase) {
    case Phase::speak:
        return QStringLiteral("Say a few sentences in your everyday voice. The short test timer starts only when "
                              "speech is detected. Keep speaking until this step changes.");
    case Phase::pause:
        return QStringLiteral(
            "Pause naturally. We’ll wait for 3 seconds of observed quiet; processing should stay on.");
    case Phase::speakAgain:
        return QStringLiteral(
            "Say another sentence. This step waits for 3 seconds of detected speech, not a chat cue.");
    // A required quiet of 10.9 seconds reads as "10". A value that is not finite becomes 0 here,
    // since converting it to an integer below would be undefined.
    case Phase::quiet: {
        // The whole seconds of the required quiet, its fraction dropped.
        const double whole = std::isfinite(flow.quietRequired) ? std::trunc(flow.quietRequired) : 0;
        return QStringLiteral("Let the room settle. After %1 seconds of sustained quiet, the processed microphone "
                              "will pause.")
            .arg(static_cast<long long>(whole));
    }
    case Phase::committing:
        return QStringLiteral("The audio worker is checking current speech evidence and queued input before "
                              "stopping capture.");
    default:
        return {};
    }
}

// The order of the tests matters. Committing comes first, because its text must win even when the
// timer is due, and a due timer comes before the question whether one has started.
QString TimerCheckCard::statusLine(const TimerCheckFlow& flow, bool timerDue)
{
    if (flow.phase == Phase::committing)
        return QStringLiteral("A new sound can still veto this pause.");
    if (timerDue)
        return QStringLiteral("Test timer due · processing continues until the final quiet step.");
    if (!flow.timerStartedAt)
        return QStringLiteral("Waiting for detected speech · no test timer running yet.");
    return QStringLiteral("Test timer running · microphone processing stays on.");
}

// The spoken form of the countdown, which on screen is as short as "3s": in a quiet step that
// becomes "3 seconds of observed quiet remaining". Phases other than pause and quiet are worded as
// speech.
QString TimerCheckCard::countdownLabel(const TimerCheckFlow& flow)
{
    const bool quiet = flow.phase == Phase::pause || flow.phase == Phase::quiet;
    return QStringLiteral("%1 seconds of observed %2 remaining")
        .arg(flow.remaining())
        .arg(quiet ? QStringLiteral("quiet") : QStringLiteral("speech"));
}

// Each section is a widget of its own, so that one call shows or hides all it contains. Labels
// made with an empty string get their text from the refresh functions; the others are fixed. The
// last call, refresh(), must come after every member is set, since it reaches into whichever
// section applies.
TimerCheckCard::TimerCheckCard(AudioService& audio, EnergyController& energy, QWidget* parent)
    : Card(false, parent), audio_(audio), energy_(energy)
{
    // Header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(new SymbolTile(QStringLiteral("checkmark.bubble.fill"), 23, 44, 14, header), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(plainLabel(QStringLiteral("Check your quiet stop"), Fonts::rounded(20, QFont::DemiBold), header));
    titles->addWidget(secondary(QStringLiteral("At your pace. Just visual prompts."), 12, header));
    headerRow->addLayout(titles, 1);
    auto* stepLine = new WrappingLabel(QString(), Fonts::system(12, QFont::Medium), Appearance::secondaryText(), header);
    // Keeps the step count on one line beside the titles, which take the free width.
    stepLine->setWrapping(false);
    step_ = stepLine;
    headerRow->addWidget(step_, 0, Qt::AlignTop);
    addWidget(header);

    // Introduction.
    intro_ = new QWidget(this);
    auto* introColumn = sectionColumn(intro_);
    introColumn->addWidget(
        plainLabel(QStringLiteral("Speak → short pause → speak again → quiet"), Fonts::rounded(14, QFont::Medium), intro_));
    introColumn->addWidget(secondary(
        QStringLiteral("A successful check temporarily stops your processed microphone in other apps. Choose a "
                       "moment when that’s okay. Afterward, press Resume; Orvane cannot hear you while fully paused."),
        13, intro_));
    introColumn->addWidget(secondary(
        QStringLiteral("Your sound and devices stay the same. Test timing stays in memory; saved automation "
                       "settings are restored. No recording, upload, spoken prompts or test sounds. Listen Live "
                       "stays off."),
        12, intro_));
    start_ = new MintButton(QStringLiteral("Start guided check"), intro_);
    start_->setIcon(SymbolIcons::icon(QStringLiteral("play.fill")));
    start_->setAccessibleDescription(QStringLiteral("Only this button starts the live check. A successful final "
                                                    "quiet step pauses microphone delivery until Resume."));
    introColumn->addWidget(start_, 0, Qt::AlignLeading);
    // Tells why the start button is disabled; refresh() hides it when there is no reason.
    introReason_ = secondary(QString(), 12, intro_);
    introColumn->addWidget(introReason_);
    addWidget(intro_);

    // Active section.
    active_ = new QWidget(this);
    auto* activeColumn = sectionColumn(active_);
    auto* titleRow = new QHBoxLayout;
    title_ = plainLabel(QString(), Fonts::rounded(23, QFont::DemiBold), active_);
    countdown_ = plainLabel(QString(), Fonts::rounded(25, QFont::DemiBold), active_);
    // The title and the countdown differ in size, so they are aligned on the baseline and not by
    // their boxes.
    titleRow->addWidget(title_, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    titleRow->addSpacing(8);
    titleRow->addWidget(countdown_, 0, Qt::AlignBaseline);
    activeColumn->addLayout(titleRow);
    progress_ = new QProgressBar(active_);
    // The countdown already gives the seconds, so the bar prints no percentage.
    progress_->setTextVisible(false);
    progress_->setAccessibleName(QStringLiteral("Observed step progress"));
    progress_->setFixedHeight(6);
    activeColumn->addWidget(progress_);
    caption_ = secondary(QString(), 11, active_);
    activeColumn->addWidget(caption_);
    instruction_ = new WrappingLabel(QString(), Fonts::system(14), Appearance::primaryText(), active_);
    activeColumn->addWidget(instruction_);
    status_ = new WrappingLabel(QString(), Fonts::system(12, QFont::Medium), Brand::accent(), active_);
    activeColumn->addWidget(status_);
    message_ = secondary(QString(), 12, active_);
    activeColumn->addWidget(message_);
    help_ = new SymbolLabel(QStringLiteral("info.circle"), QString(), Fonts::system(12), Appearance::secondaryText(),
                            active_);
    help_->setWrapping(true);
    activeColumn->addWidget(help_);
    auto* activeButtons = new QHBoxLayout;
    retry_ = new QPushButton(QStringLiteral("Retry check"), active_);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), active_);
    // Neither button may become the default one of a dialog, so Enter does not restart or end a
    // check by accident.
    for (QPushButton* b : {retry_, cancel_}) {
        b->setFont(Fonts::system(12));
        b->setAutoDefault(false);
        activeButtons->addWidget(b);
    }
    activeButtons->addStretch();
    activeColumn->addLayout(activeButtons);
    activeColumn->addWidget(secondary(QStringLiteral("Speech detection isn’t voice identity. Background voices or "
                                                     "media may count as speech. This guide never increases detector "
                                                     "sensitivity."),
                                      11, active_));
    // Escape cancels while the step shows: the shortcut lives on the
    // section, and a hidden widget's shortcuts do not fire.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), active_);
    // With window context the key works wherever the focus is in the window, not just inside this
    // section.
    escape->setContext(Qt::WindowShortcut);
    // Goes through the button's click, so that Escape and the mouse take the same path, and a
    // disabled button would also stop the key.
    connect(escape, &QShortcut::activated, cancel_, &QPushButton::click);
    addWidget(active_);

    // Result section.
    result_ = new QWidget(this);
    auto* resultColumn = sectionColumn(result_);
    // Symbol and text here are placeholders; refreshResult() sets both for the outcome.
    resultTitle_ = new SymbolLabel(QStringLiteral("info.circle"), QString(), Fonts::rounded(19, QFont::DemiBold),
                                   Brand::accent(), result_);
    resultTitle_->setWrapping(true);
    resultColumn->addWidget(resultTitle_);
    resultMessage_ = new WrappingLabel(QString(), Fonts::system(13), Appearance::primaryText(), result_);
    resultColumn->addWidget(resultMessage_);
    observed_ = secondary(QStringLiteral("Observed: timer due during detected speech, short quiet pause, more "
                                         "detected speech, then a worker-confirmed quiet stop."),
                          12, result_);
    resultColumn->addWidget(observed_);
    delivery_ = secondary(QString(), 12, result_);
    resultColumn->addWidget(delivery_);
    resultColumn->addWidget(secondary(QStringLiteral("Clicks, natural sound and the first or last word still need "
                                                     "listening judgment. No voice-triggered resume exists. "
                                                     "Next-login execution remains unverified."),
                                      12, result_));
    auto* resultRow = new QHBoxLayout;
    processing_ = new SymbolLabel(QStringLiteral("waveform"), QString(), Fonts::system(12), Appearance::primaryText(),
                                  result_);
    processing_->setWrapping(false);
    // Groups the paused text with the resume button. This group and `processing_` take turns in
    // the row, depending on whether processing is requested.
    paused_ = new QWidget(result_);
    auto* pausedRow = new QHBoxLayout(paused_);
    pausedRow->setContentsMargins(0, 0, 0, 0);
    auto* pausedText = secondary(QStringLiteral("Microphone fully paused"), 12, paused_);
    pausedText->setWrapping(false);
    pausedText->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    resume_ = new MintButton(QStringLiteral("Resume processing"), paused_);
    resume_->setIcon(SymbolIcons::icon(QStringLiteral("play.fill")));
    pausedRow->addWidget(pausedText);
    pausedRow->addWidget(resume_);
    // The result needs a retry button of its own, as the other one is hidden along with the active
    // section.
    resultRetry_ = new QPushButton(QStringLiteral("Retry check"), result_);
    resultRetry_->setAutoDefault(false);
    resultRow->addWidget(processing_);
    resultRow->addWidget(paused_);
    resultRow->addWidget(resultRetry_);
    resultRow->addStretch();
    resultColumn->addLayout(resultRow);
    resultReason_ = secondary(QString(), 12, result_);
    resultColumn->addWidget(resultReason_);
    addWidget(result_);

    connect(start_, &QAbstractButton::clicked, this, [this] {
        audio_.beginGuidedCheck();
        refresh();
    });
    // Shared by the retry buttons of the active and the result section, so both restart the check
    // in the same way.
    const auto retry = [this] {
        audio_.retryGuidedCheck();
        refresh();
    };
    connect(retry_, &QPushButton::clicked, this, retry);
    connect(resultRetry_, &QPushButton::clicked, this, retry);
    // The message goes to the energy controller along with the request, and no label is written
    // here. What the card then shows comes from the flow.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        energy_.cancelTimerCheck(cancelMessage.toStdString());
        refresh();
    });
    // Starts processing through the service; the refresh after it decides between the paused group
    // and the processing line from what the service then reports.
    connect(resume_, &QAbstractButton::clicked, this, [this] {
        audio_.start();
        refresh();
    });
    refresh();
}

// Exactly one section shows: the active one while the flow runs, the introduction when it is
// ready, the result for every other phase. Just the section that shows is filled, so the hidden
// ones may hold old texts until their turn comes.
void TimerCheckCard::refresh()
{
    const TimerCheckFlow& flow = energy_.timerCheck();
    const bool running = flow.active();
    setShown(step_, running);
    if (running) {
        // This local name hides the helper text() inside the block; the helper is in reach again
        // further down.
        const QString text = QStringLiteral("Step %1 of 4").arg(step(flow.phase));
        if (step_->text() != text)
            step_->setText(text);
    }
    setShown(active_, running);
    setShown(intro_, !running && flow.phase == Phase::ready);
    setShown(result_, !running && flow.phase != Phase::ready);
    if (running) {
        refreshActive(flow);
    } else if (flow.phase == Phase::ready) {
        // One value drives both widgets: no reason means an enabled button and no line, a reason
        // disables the button and is shown below it.
        const std::optional<std::string> reason = audio_.timerCheckUnavailable();
        start_->setEnabled(!reason);
        setShown(introReason_, reason.has_value());
        if (reason)
            introReason_->setTextIfChanged(text(*reason));
    } else {
        refreshResult(flow);
    }
}

// Runs while a step is active. Most texts are written just when they differ, because reports
// arrive several times a second and rewriting equal text would be wasted work.
void TimerCheckCard::refreshActive(const TimerCheckFlow& flow)
{
    const bool committing = flow.phase == Phase::committing;
    const QString heading = title(flow.phase);
    if (title_->text() != heading)
        title_->setText(heading);
    // While the stop is being confirmed there are no seconds left to count, so the countdown, the
    // bar and the caption all go.
    setShown(countdown_, !committing);
    if (!committing) {
        const QString left = QStringLiteral("%1s").arg(flow.remaining());
        if (countdown_->text() != left)
            countdown_->setText(left);
        // The visible "3s" says little when read aloud, so the full sentence is given as the name.
        countdown_->setAccessibleName(countdownLabel(flow));
    }
    const std::optional<double> bar = total(flow);
    setShown(progress_, bar.has_value());
    if (bar) {
        // A step of 3 seconds gives a maximum of 3000, and progress of 1.234 seconds then sets the
        // bar to 1234.
        const int maximum = int(std::lround(*bar * progressScale));
        // The range has to be set before the value, as the bar checks a new value against the
        // range in force.
        if (progress_->maximum() != maximum)
            progress_->setRange(0, maximum);
        // QProgressBar ignores a value outside its range, so progress beyond the step's length is
        // clamped to show a full bar and not the last accepted position.
        progress_->setValue(std::clamp(int(std::lround(flow.progress * progressScale)), 0, maximum));
    }
    setShown(caption_, !committing);
    caption_->setTextIfChanged(caption(flow.phase));
    instruction_->setTextIfChanged(instruction(flow));
    status_->setTextIfChanged(statusLine(flow, energy_.timerDue()));
    // An empty message hides its label, so that no blank row is left in the column.
    setShown(message_, !flow.message.empty());
    message_->setTextIfChanged(text(flow.message));
    // The help comes from the energy controller and not from the flow, so it can appear or go
    // independently of the flow's message.
    const std::optional<std::string>& help = energy_.timerCheckHelp();
    setShown(help_, help.has_value());
    if (help)
        help_->setText(text(*help));
    // A running check can be retried as soon as the service is not busy; the retry button of the
    // result also asks whether a check is available at all. Cancel is left alone here, so the user
    // can leave the check while the service is busy.
    retry_->setEnabled(!audio_.busy());
}

// Serves every phase that is neither active nor ready. Completed and needsRetry have titles of
// their own, and whatever else arrives here is titled as canceled.
void TimerCheckCard::refreshResult(const TimerCheckFlow& flow)
{
    const bool completed = flow.phase == Phase::completed;
    if (completed) {
        resultTitle_->setSymbol(QStringLiteral("checkmark.circle.fill"));
        resultTitle_->setText(QStringLiteral("Quiet stop observed"));
    } else {
        resultTitle_->setSymbol(QStringLiteral("info.circle"));
        resultTitle_->setText(flow.phase == Phase::needsRetry ? QStringLiteral("Check incomplete")
                                                              : QStringLiteral("Check canceled"));
    }
    resultMessage_->setTextIfChanged(text(flow.message));
    // The line states that the full sequence was observed, which holds just for a completed check.
    setShown(observed_, completed);
    // Depends on the callbacks alone and not on the outcome, so an incomplete check can still
    // report that output was observed.
    delivery_->setTextIfChanged(flow.outputCallbacksObserved
                                    ? QStringLiteral("Processed-output callbacks were observed. This is not "
                                                     "independent receiving-app or listening verification.")
                                    : QStringLiteral("Audio delivery was not verified by this check."));
    // Requested and running are two things: processing may be requested and not run yet, which
    // reads "Waiting for processing". The paused group shows just when processing is not
    // requested.
    const bool requested = audio_.requested();
    setShown(processing_, requested);
    setShown(paused_, !requested);
    // Each branch updates just the widget that it leaves visible; the resume button keeps its last
    // state while its group is hidden.
    if (requested)
        processing_->setText(audio_.isRunning() ? QStringLiteral("Processing is running")
                                                : QStringLiteral("Waiting for processing"));
    else
        // Read now: the lock and sleep inputs change without a published value.
        resume_->setEnabled(!audio_.busy() && audio_.canStart() && !energy_.resumeBlocked());
    // The same question as in the introduction, asked again because a new check needs the same
    // conditions. The answer applies after a completed check too, which may be repeated.
    const std::optional<std::string> reason = audio_.timerCheckUnavailable();
    resultRetry_->setEnabled(!reason);
    setShown(resultReason_, reason.has_value());
    if (reason)
        resultReason_->setTextIfChanged(text(*reason));
}

} // namespace ov
