/*
 * Mirrors the audio service's monitoring state in a switch and turns the user's toggles into
 * requests to that service. Signals from the service and its energy controller lead to `refresh`,
 * which copies the state into the switch. When a request returns a consent, a window-modal alert
 * is opened, and its result goes back to the service together with that same consent. The alert
 * belongs to the window rather than to this view, so its handlers hold no pointer to the view.
 */
#include "ListenLiveToggle.h"

#include "Fonts.h"
#include "MonitoringPolicy.h"
#include "VoiceSwitchStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace ov {

namespace {

// Rejects `alert` (as Cancel) when the window it belongs to hides: a closed
// popover or window takes its question with it.
class HideWatcher final : public QObject {
public:
    // Being a child of the alert, the watcher is deleted with it, and Qt then drops the event
    // filter from the window.
    HideWatcher(QWidget* window, QMessageBox* alert) : QObject(alert), alert_(alert) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && alert_ && alert_->isVisible())
            alert_->reject();
        // The event is only observed; returning true would keep the window from handling its own
        // hide.
        return false;
    }

private:
    QPointer<QMessageBox> alert_;
};

// The window an alert belongs to: the view's window, or the first window
// above it that is not a popup (a popup closes as soon as its alert takes
// the focus).
QWidget* alertParent(QWidget* view)
{
    QWidget* window = view->window();
    // From a view in a popup opened over a main window, the walk goes view, popup, main window. It
    // also stops at a window without a parent widget.
    while (window && window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

} // namespace

QString ListenLiveToggle::consentTitle(const MonitoringConsent& consent)
{
    return consent.explainsFullLevel ? QStringLiteral("Listen at full app level?")
                                     : QStringLiteral("Are headphones connected?");
}

QString ListenLiveToggle::consentMessage(const MonitoringConsent& consent)
{
    // Up to two parts: the full-level explanation, if the consent asks for it, then one of two
    // sentences chosen by how the device is classified.
    QString message;
    if (consent.explainsFullLevel)
        message = QStringLiteral("Listening starts at 100% Orvane volume: unity gain, with no extra amplification. "
                                 "Keep your headphone hardware or Mac volume comfortable before continuing. You can "
                                 "lower the app slider immediately. This does not change system volume or the "
                                 "microphone level sent to your apps.\n\n");
    const QString name = QString::fromStdString(consent.device.name);
    if (MonitoringPolicy::classify(consent.device) == MonitorEligibility::needsConfirmation)
        message += QStringLiteral("Orvane cannot identify ") + name +
                   QStringLiteral(" as headphones. Continue only if headphones, not speakers, are connected to that "
                                  "output.");
    else
        message += QStringLiteral("Listening through ") + name +
                   QStringLiteral(", with a short fade-in. Nothing is recorded.");
    return message;
}

ListenLiveToggle::ListenLiveToggle(AudioService& audio, QWidget* parent) : QWidget(parent), audio_(audio)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    switch_ = new VoiceSwitch(QString::fromUtf8(label), this);
    switch_->setSymbol(QStringLiteral("headphones"));
    switch_->setFont(Fonts::system(13, QFont::DemiBold));
    switch_->setToolTip(QString::fromUtf8(helpText));
    row->addWidget(switch_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(switch_, &VoiceSwitch::toggleRequested, this, &ListenLiveToggle::requested);

    // Everything that decides `canMonitor` and `monitorRequested`.
    for (auto signal : {&AudioService::monitorRequestedChanged, &AudioService::monitorBusyChanged,
                        &AudioService::isRunningChanged, &AudioService::busyChanged})
        connect(&audio_, signal, this, &ListenLiveToggle::refresh);
    for (auto signal : {&AudioService::monitorUIDChanged, &AudioService::outputUIDChanged})
        connect(&audio_, signal, this, &ListenLiveToggle::refresh);
    connect(&audio_, &AudioService::devicesChanged, this, &ListenLiveToggle::refresh);
    connect(&audio_.energy(), &EnergyController::timerCheckChanged, this, &ListenLiveToggle::refresh);
    refresh();
}

void ListenLiveToggle::refresh()
{
    const bool on = audio_.monitorRequested();
    switch_->setOn(on);
    // While monitoring is requested the switch stays enabled even if `canMonitor` is false, so the
    // user can still turn it off.
    switch_->setEnabled(on || audio_.canMonitor());
}

void ListenLiveToggle::requested(bool on)
{
    if (on) {
        if (const std::optional<MonitoringConsent> consent = audio_.requestMonitoring())
            showConsent(*consent);
    } else {
        audio_.stopMonitoring(offMessage);
    }
    // Brings the switch back to the service's state, which is still off if the request was refused
    // or waits for consent.
    refresh();
}

void ListenLiveToggle::showConsent(const MonitoringConsent& consent)
{
    // Rejecting the earlier alert runs its `finished` handler, which cancels the consent that
    // alert was opened for, not the new one.
    if (alert_)
        alert_->reject();
    QWidget* owner = alertParent(this);
    auto* alert = new QMessageBox(owner);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("ListenLiveConsent"));
    alert->setIcon(QMessageBox::Question);
    alert->setWindowTitle(consentTitle(consent));
    // Device names come from outside: both texts are plain.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(consentTitle(consent));
    alert->setInformativeText(consentMessage(consent));
    // Qt creates this label inside `setInformativeText`, so the search has to come after that
    // call. If it finds nothing, the step is skipped.
    if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* listen = alert->addButton(QString::fromUtf8(confirmTitle), QMessageBox::AcceptRole);
    alert->addButton(QMessageBox::Cancel);
    alert->setDefaultButton(listen);
    alert->setEscapeButton(QMessageBox::Cancel);

    // The alert can outlive both this view and the service, so the handler captures guarded
    // pointers and its own copy of the consent.
    const QPointer<AudioService> service(&audio_);
    const QPointer<QPushButton> confirm(listen);
    connect(alert, &QMessageBox::finished, alert, [service, alert, confirm, consent] {
        if (!service)
            return;
        // `reject()` called from code leaves no clicked button, so it ends in the cancel branch.
        // Without the null test, a missing button would equal a missing `confirm` and count as
        // agreement.
        if (confirm && alert->clickedButton() == confirm)
            service->confirmMonitoring(consent);
        else
            service->cancelMonitoringConsent(consent);
    });
    // Another consent, or none (Listen Live stopped, a new request): this
    // question no longer stands.
    connect(&audio_, &AudioService::pendingMonitoringConsentChanged, alert,
            [alert, id = consent.id](const std::optional<MonitoringConsent>& pending) {
                // An alert for id 4 stays while 4 is pending and closes on id 5 or on none. The
                // visibility test keeps an alert that has already closed from finishing a second
                // time.
                if ((!pending || pending->id != id) && alert->isVisible())
                    alert->reject();
            });
    if (owner)
        new HideWatcher(owner, alert);
    alert_ = alert;
    // Returns at once; the answer arrives later through `finished`.
    alert->open();
}

} // namespace ov
