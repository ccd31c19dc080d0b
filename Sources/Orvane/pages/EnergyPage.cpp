/*
 * Shows the energy rules and the pause state, and sends the user's edits to the energy controller.
 * The constructor builds the column of cards, ties each rule control to one settings field through
 * bind(), and then calls refresh(), which copies the current state of the audio service and the
 * controller into the widgets. Edits take the same way back: a control asks for a change, the
 * controller's configure() receives it, and refresh() shows whatever is then stored. Changes from
 * elsewhere reach refresh() through the scheduler. The widgets hold no state of their own that
 * counts, so refresh() can run at any time once the constructor has set the pointers.
 */
#include "EnergyPage.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Card.h"
#include "EnergyController.h"
#include "EnergyObservation.h"
#include "Fonts.h"
#include "KeepProcessingControls.h"
#include "MintButtonStyle.h"
#include "SleepTimerControls.h"
#include "Stepper.h"
#include "SymbolLabel.h"
#include "SymbolTile.h"
#include "TimerCheckCard.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ov {

namespace {

// Shared by the page column and the column inside the rules container, so the rule cards keep the
// same gaps as the cards above them.
constexpr int pageSpacing = 18;

// Calls setVisible() on a mismatch alone: isHidden() equal to the wanted shown state means the two
// disagree. A hidden widget with shown true gives true == true and is shown; a hidden one with
// shown false is left as it is. isHidden() is used and not isVisible(), because the latter is also
// false while a parent is not on screen.
template <typename W>
void setShown(W* widget, bool shown)
{
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

WrappingLabel* note(const QString& text, QWidget* parent)
{
    return new WrappingLabel(text, Fonts::system(12), Appearance::secondaryText(), parent);
}

QLabel* cardTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::rounded(18, QFont::DemiBold));
    return label;
}

// Builds a stepper limited to the range given by the settings type, so the limits are not repeated
// on this page. The format must hold one %1, which takes the value: "%1 minutes" turns 10 into "10
// minutes". The lambda keeps its own copy of the format, since the parameter is gone by the time
// the stepper uses it.
Stepper* stepper(const QString& accessibleLabel, EnergySettings::Range range, int step, const QString& format,
                 QWidget* parent)
{
    auto* control = new Stepper(accessibleLabel, parent);
    control->setRange(range.lowest, range.highest);
    control->setStep(step);
    control->setFont(Fonts::system(13));
    control->setFormat([format](int value) { return format.arg(value); });
    return control;
}

const QString pushNote = QStringLiteral(
    "Holds and their release tail are protected from automatic pauses. Standby skips speech detection too, so "
    "speech-aware timer/Away quiet completion is unavailable there. Use Stop for a full pause; holds do not resume "
    "a fully paused mic.");
const QString alwaysOnNote = QStringLiteral(
    "Always On holds off automatic timer, Away and lock pauses. Your saved rules are unchanged. Choose Push to "
    "Process for DSP standby; Stop always stops capture. The guided check is an explicit temporary test.");
const QString sleepOnNote = QStringLiteral("Automatic resume is optional and only applies to a lock/sleep pause. "
                                           "Manual Stop, Away and Timer Finished always require Resume.");
const QString sleepOffNote = QStringLiteral(
    "With this off, a previously running route can recover after wake, as before. Capture still stops during "
    "system sleep. Manual Stop and the sleep timer always win.");

} // namespace

// The order of the tests is the priority. A stop in progress wins over any reason, then a known
// reason wins even if processing is requested, and the service's own status is used when there is
// no reason and processing is requested. With busy true, requested false and reason timer, the
// line reads "Stopping…" first and turns to the timer text once busy clears.
QString EnergyPage::statusLine(bool busy, bool requested, std::optional<EnergyPauseReason> reason,
                               const std::string& status)
{
    if (busy && !requested)
        return QStringLiteral("Stopping microphone capture and processing…");
    if (!reason) {
        return requested ? QString::fromStdString(status)
                         : QStringLiteral("Microphone and processing are off. Press Resume when you’re ready.");
    }
    // There is no default label, so a compiler with switch warnings on can point here when a new
    // pause reason is added.
    switch (*reason) {
    case EnergyPauseReason::manual:
        return QStringLiteral("Microphone and processing are off. Resume when you’re ready.");
    case EnergyPauseReason::timer:
        return QStringLiteral("Sleep timer finished. Microphone and processing are off until you resume.");
    case EnergyPauseReason::away:
        return QStringLiteral("No activity or detected speech. Microphone and processing are off until you resume.");
    case EnergyPauseReason::lock:
        return QStringLiteral("Paused for screen lock or an inactive login session.");
    case EnergyPauseReason::sleep:
        return QStringLiteral("Paused for system sleep.");
    }
    // Reached when the value matches none of the cases above; the status line is then empty.
    return {};
}

// The widget pointers have no value until the body below assigns them, so refresh() must not run
// before its end. The scheduler is created first but merely stores the callback. Widgets are
// parented to the page or to a card in it, and Qt deletes them with the page.
EnergyPage::EnergyPage(AudioService& audio, EnergyController& energy, QWidget* parent)
    : QWidget(parent), audio_(audio), energy_(energy), scheduler_(this, [this] { refresh(); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(pageSpacing);

    // 1. Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(13);
    header->addWidget(new SymbolTile(QStringLiteral("moon.stars.fill"), 24, 55, 18, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    auto* title = new QLabel(QStringLiteral("Energy & Away"), this);
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = Fonts::rounded(29, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(titleFont);
    titles->addWidget(title);
    titles->addWidget(new WrappingLabel(QStringLiteral("A little rest, when you choose."), Fonts::system(13),
                                        Appearance::secondaryText(), this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    // 2. The guided check.
    check_ = new TimerCheckCard(audio_, energy_, this);
    column->addWidget(check_);

    // 3. Summary.
    summary_ = new WrappingLabel(QString(), Fonts::system(12, QFont::Medium), Brand::accent(), this);
    // Starts empty; the refresh() at the end of the constructor fills in the text, as it does for
    // the status title, the status line, the mode note and the sleep note.
    column->addWidget(summary_);

    // 4. Status card.
    auto* statusCard = new Card(false, this);
    auto* statusRow = new QHBoxLayout;
    statusTitle_ = new SymbolLabel(QStringLiteral("waveform"), QString(), Fonts::rounded(18, QFont::DemiBold),
                                   Appearance::primaryText(), statusCard);
    statusTitle_->setWrapping(true);
    resume_ = new MintButton(QStringLiteral("Resume"), statusCard);
    statusRow->addWidget(statusTitle_, 1);
    statusRow->addWidget(resume_, 0, Qt::AlignVCenter);
    statusCard->content()->addLayout(statusRow);
    status_ = new WrappingLabel(QString(), Fonts::system(13), Appearance::secondaryText(), statusCard);
    statusCard->addWidget(status_);
    statusCard->addWidget(note(QStringLiteral("Fully Paused cannot hear you or wake on speech. Listening always stays "
                                              "off after a pause."),
                               statusCard));
    column->addWidget(statusCard);

    // 5. Mode note.
    modeNote_ = note(QString(), this);
    column->addWidget(modeNote_);

    // 6. The rule cards.
    rules_ = new QWidget(this);
    // The four rule cards share this container so that refresh() can disable them with one call
    // during a check. The check card and the status card with Resume sit outside it and are not
    // affected.
    auto* rulesColumn = new QVBoxLayout(rules_);
    rulesColumn->setContentsMargins(0, 0, 0, 0);
    rulesColumn->setSpacing(pageSpacing);

    auto* timerCard = new Card(false, rules_);
    timerCard->addWidget(new SymbolLabel(QStringLiteral("timer"), QStringLiteral("Sleep timer"),
                                         Fonts::rounded(18, QFont::DemiBold), Appearance::primaryText(), timerCard));
    timer_ = new SleepTimerControls(audio_, energy_, false, timerCard);
    timerCard->addWidget(timer_);
    quiet_ = stepper(QStringLiteral("Speech-aware timer quiet interval in seconds"),
                     EnergySettings::timerQuietSecondsRange, 5, QStringLiteral("Wait for %1 seconds of quiet"),
                     timerCard);
    timerCard->addWidget(quiet_);
    timerCard->addWidget(note(QStringLiteral("Speech-aware: when due, keep processing until sustained quiet. Active "
                                             "speech defers the pause. If your Mac sleeps past the deadline, stay "
                                             "stopped on wake. A finished timer always needs Resume."),
                              timerCard));
    rulesColumn->addWidget(timerCard);

    auto* awayCard = new Card(false, rules_);
    away_ = new VoiceSwitch(QStringLiteral("Away Mode"), awayCard);
    away_->setFont(Fonts::rounded(18, QFont::DemiBold));
    awayCard->addWidget(away_);
    // The label and the stepper have a common parent so that both grey out together when Away Mode
    // is off.
    awayRow_ = new QWidget(awayCard);
    auto* awayRow = new QHBoxLayout(awayRow_);
    awayRow->setContentsMargins(0, 0, 0, 0);
    auto* pauseAfter = new QLabel(QStringLiteral("Pause after"), awayRow_);
    pauseAfter->setTextFormat(Qt::PlainText);
    pauseAfter->setFont(Fonts::system(13));
    awayMinutes_ = stepper(QStringLiteral("Away timeout in minutes"), EnergySettings::awayMinutesRange, 1,
                           QStringLiteral("%1 minutes"), awayRow_);
    awayMinutes_->setMaximumWidth(240);
    awayRow->addWidget(pauseAfter);
    awayRow->addWidget(awayMinutes_);
    awayRow->addStretch(1);
    awayCard->addWidget(awayRow_);
    // Shown in the Away card, but lock pauses wait for this cushion too. It therefore stays out of
    // awayRow_, and refresh() enables it by its own condition.
    cushion_ = stepper(QStringLiteral("Post-speech conversation cushion in seconds"),
                       EnergySettings::postSpeechGraceSecondsRange, 5,
                       QStringLiteral("Conversation cushion · %1 seconds"), awayCard);
    awayCard->addWidget(cushion_);
    awayCard->addWidget(note(QStringLiteral("Speech resets the quiet countdown without keyboard or mouse activity. "
                                            "Away waits for the full idle/quiet interval plus the conversation "
                                            "cushion and a final debounce. A fresh worker-side speech check can veto "
                                            "the pause. Resume manually afterward."),
                             awayCard));
    awayCard->addWidget(note(QStringLiteral("Detection is local, not voice recognition. Another person or speech from "
                                            "media can postpone pausing; missed speech can still cause a pause. Use "
                                            "Keep Processing for calls and recordings. No active-call detection is "
                                            "claimed."),
                             awayCard));
    rulesColumn->addWidget(awayCard);

    auto* lockCard = new Card(false, rules_);
    lockCard->addWidget(cardTitle(QStringLiteral("Lock & sleep"), lockCard));
    lock_ = new VoiceSwitch(QStringLiteral("Pause after quiet when the screen locks"), lockCard);
    unlock_ = new VoiceSwitch(QStringLiteral("Resume after unlock"), lockCard);
    unlock_->setFont(Fonts::system(12));
    sleep_ = new VoiceSwitch(QStringLiteral("Stay paused after system sleep"), lockCard);
    wake_ = new VoiceSwitch(QStringLiteral("Resume after wake"), lockCard);
    wake_->setFont(Fonts::system(12));
    // The order of this list is the order on the card: each resume switch comes directly below the
    // pause switch it depends on.
    for (VoiceSwitch* control : {lock_, unlock_, sleep_, wake_})
        lockCard->addWidget(control);
    sleepNote_ = note(QString(), lockCard);
    lockCard->addWidget(sleepNote_);
    lockCard->addWidget(note(QStringLiteral("Lock pauses wait for the conversation cushion too; speaking can keep "
                                            "processing on while locked. System sleep itself stops audio and cannot "
                                            "be deferred by Orvane. Lock detection is best-effort and isn’t a privacy "
                                            "lock or call detector."),
                             lockCard));
    rulesColumn->addWidget(lockCard);

    auto* keepCard = new Card(false, rules_);
    keepCard->addWidget(cardTitle(QStringLiteral("A longer session"), keepCard));
    keep_ = new KeepProcessingControls(audio_, energy_, keepCard);
    keepCard->addWidget(keep_);
    keepCard->addWidget(note(QStringLiteral("Temporarily skips Away and lock pauses, and allows the existing running "
                                            "route to recover after system sleep. It doesn’t prevent Mac sleep, "
                                            "start a stopped mic or override the sleep timer. Expires automatically; "
                                            "never enables listening."),
                             keepCard));
    rulesColumn->addWidget(keepCard);
    column->addWidget(rules_);

    // 7. Footnote.
    column->addWidget(note(footnote, this));
    column->addStretch(1);

    // The controls must exist before they are bound, and the binding must come before the first
    // refresh(), which walks the lists that bind() fills. A control left out here would neither
    // save its edits nor show the stored value.
    bind(quiet_, &EnergySettings::timerQuietSeconds);
    bind(away_, &EnergySettings::awayEnabled);
    bind(awayMinutes_, &EnergySettings::awayMinutes);
    bind(cushion_, &EnergySettings::postSpeechGraceSeconds);
    bind(lock_, &EnergySettings::pauseOnLock);
    bind(unlock_, &EnergySettings::resumeAfterUnlock);
    bind(sleep_, &EnergySettings::pauseOnSleep);
    bind(wake_, &EnergySettings::resumeAfterWake);

    // Refreshes directly after the start request, without waiting for a change notice, so that the
    // button and the status line follow the click at once.
    connect(resume_, &QAbstractButton::clicked, this, [this] {
        audio_.start();
        refresh();
    });
    // Outside changes go through the scheduler and not straight to refresh(), so several changes
    // in a row cost one update.
    observeEnergyViews(audio_, this, [this] { scheduler_.schedule(); });
    refresh();
}

// The member pointer names the field to read and write, so one handler serves all the switches.
// The lambdas capture it by value because the parameter ends with this call. The pair goes into
// switches_ for refresh() to read back.
void EnergyPage::bind(VoiceSwitch* control, bool EnergySettings::*field)
{
    switches_.emplace_back(control, field);
    connect(control, &VoiceSwitch::toggleRequested, this, [this, field](bool on) {
        energy_.configure([field, on](EnergySettings& settings) { settings.*field = on; });
        refresh();
    });
}

// Same path for whole-number fields; the type of the control picks the overload. The value is
// passed on unchanged, so its limits are those set on the control by stepper() and whatever
// configure() applies.
void EnergyPage::bind(Stepper* control, int EnergySettings::*field)
{
    steppers_.emplace_back(control, field);
    connect(control, &Stepper::valueRequested, this, [this, field](int value) {
        energy_.configure([field, value](EnergySettings& settings) { settings.*field = value; });
        refresh();
    });
}

// Copies state to the widgets and never changes a rule. Text setters and visibility changes that
// skip equal values keep repeated calls cheap.
void EnergyPage::refresh()
{
    // Read once, so that the title, the button and the status line below agree with each other.
    const bool busy = audio_.busy();
    const bool requested = audio_.requested();
    const EnergySettings& settings = energy_.settings();

    // Equal values mean a mismatch: enabled while busy, or disabled while idle. This must stay
    // ahead of the rules_ test below, because a child's isEnabled() is also false while its page
    // is disabled. If the page were enabled last, a check running at that moment would find rules_
    // already disabled, skip the call, and leave the rules editable until the next refresh.
    if (isEnabled() == busy)
        setEnabled(!busy);
    check_->refresh();
    summary_->setTextIfChanged(QString::fromStdString(energy_.automationSummary()));

    statusTitle_->setText(QString::fromStdString(audio_.energyStatusTitle()));
    statusTitle_->setSymbol(requested ? QStringLiteral("waveform") : QStringLiteral("moon.zzz.fill"));
    setShown(resume_, !requested);
    // Read at every refresh: lock and sleep change without a published value.
    resume_->setEnabled(!busy && audio_.canStart() && !energy_.resumeBlocked());
    status_->setTextIfChanged(statusLine(busy, requested, energy_.reason(), audio_.status()));
    // Any mode other than Push to Process gets the Always On text.
    modeNote_->setTextIfChanged(audio_.processingMode() == ProcessingMode::pushToProcess ? pushNote : alwaysOnNote);

    // The controller holds a saved policy while the guided check runs, so its presence is the sign
    // to lock the rules.
    const bool checking = energy_.savedCheckPolicy().has_value();
    if (rules_->isEnabled() == checking)
        rules_->setEnabled(!checking);
    // Signals are blocked while the stored value is set, so that a signal from the setter can't
    // come back through the handler into configure() and refresh(). The blocker ends with each
    // pass of the loop, and user input works again.
    for (const auto& [control, field] : switches_) {
        const QSignalBlocker block(control);
        control->setOn(settings.*field);
    }
    for (const auto& [control, field] : steppers_) {
        const QSignalBlocker block(control);
        control->setValue(settings.*field);
    }
    // The cushion serves two rules, the minutes one. With Away off and the lock pause on, the
    // minutes row is disabled and the cushion stays enabled; with both off, both are disabled.
    awayRow_->setEnabled(settings.awayEnabled);
    cushion_->setEnabled(settings.awayEnabled || settings.pauseOnLock);
    // A resume switch has a meaning only with its pause rule on. Hiding it leaves the stored value
    // alone, so it returns with the same setting.
    setShown(unlock_, settings.pauseOnLock);
    setShown(wake_, settings.pauseOnSleep);
    sleepNote_->setTextIfChanged(settings.pauseOnSleep ? sleepOnNote : sleepOffNote);

    timer_->refresh();
    // These controls subscribe to nothing themselves; without this call the time left would stand
    // still.
    keep_->refresh();
}

} // namespace ov
