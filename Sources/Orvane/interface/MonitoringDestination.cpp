/*
 * Lets the user choose the headphone output and the app's listening volume, and shows the
 * service's status text. User input goes to the service, and the service's change signals lead
 * back to one refresh that sets the widgets from its current values. Refresh moves the slider with
 * signals blocked, so showing a value does not write it back. The menu's actions are replaced only
 * when the entries differ from the cached ones, and not while the menu is open. The static
 * functions turn service values into texts and entries without touching a widget.
 */
#include "MonitoringDestination.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "DeviceMenuButton.h"
#include "Fonts.h"
#include "LookAccessibility.h"
#include "MonitoringPolicy.h"
#include "PullDownButton.h"
#include "RaisedBox.h"
#include "SymbolView.h"
#include "WrappingLabel.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace ov {

namespace {

// Compared as whole strings with the service's message, so a rewording on either side would make
// the compact layout treat the resting text as one worth showing.
constexpr const char* offMessages[] = {
    "Listening is off. Your other apps are unchanged.",
    "Listening is off. Choose headphones to test your mic.",
};

// Plain text format keeps Qt from reading a caption as markup. The secondary colour is a palette
// role, so it follows palette changes.
QLabel* caption(const QString& text, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::system(12, QFont::Medium));
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Rounds rather than truncates, so a slider step survives the trip through a float: 29 becomes
// 0.29f, which is slightly below 0.29, and truncating would bring back 28.
int MonitoringDestination::percentage(float volume)
{
    return int(std::lround(double(volume) * 100.0));
}

QString MonitoringDestination::readout(float volume)
{
    return QString::number(percentage(volume)) + QLatin1Char('%');
}

QString MonitoringDestination::volumeValue(float volume)
{
    return QString::number(percentage(volume)) + QStringLiteral(" percent, app volume only");
}

bool MonitoringDestination::compactShowsStatus(const std::string& message, bool monitorRequested,
                                               bool monitorSelected)
{
    for (const char* off : offMessages)
        if (message == off)
            return false;
    // With listening requested the line stays hidden whatever the message says; otherwise it needs
    // a selected monitor, since the menu title already tells the user when there is none.
    return !monitorRequested && monitorSelected;
}

// A saved uid without a selected monitor is told apart from no uid at all, so the title shows that
// a choice exists although its device is absent.
QString MonitoringDestination::menuTitle(const AudioService& audio)
{
    if (const auto monitor = audio.selectedMonitor())
        return QString::fromStdString(monitor->name);
    return audio.monitorUID().empty() ? QString::fromUtf8(chooseTitle) : QString::fromUtf8(disconnectedTitle);
}

std::vector<MonitoringDestination::Entry> MonitoringDestination::menuEntries(const AudioService& audio)
{
    // The first entry carries an empty uid, so picking it hands the service an empty choice.
    std::vector<Entry> entries{{"", QString::fromUtf8(chooseTitle)}};
    const std::string& saved = audio.monitorUID();
    const auto& outputs = audio.inventory().monitorOutputs;
    // A saved device that is absent still gets a row, so the check mark has somewhere to go. With
    // "x" saved and outputs "a" and "b", the uids are "", "x", "a", "b".
    if (!saved.empty() &&
        std::none_of(outputs.begin(), outputs.end(), [&saved](const AudioDevice& d) { return d.uid == saved; }))
        entries.push_back({saved, QString::fromUtf8(disconnectedTitle)});
    for (const AudioDevice& device : outputs) {
        QString title = QString::fromStdString(device.name);
        if (MonitoringPolicy::classify(device) == MonitorEligibility::needsConfirmation)
            title += QStringLiteral(" · confirm headphones");
        entries.push_back({device.uid, title});
    }
    return entries;
}

MonitoringDestination::MonitoringDestination(AudioService& audio, bool compact, bool stacked, QWidget* parent)
    : QWidget(parent), audio_(audio), compact_(compact), stacked_(stacked)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 6 : 10);

    menuButton_ = new DeviceMenuButton(this);
    menuButton_->setAccessibleName(QStringLiteral("Headphone output"));
    menu_ = new QMenu(menuButton_);
    menu_->setTitle(QStringLiteral("Headphone output"));
    menuButton_->setMenu(menu_);
    group_ = new QActionGroup(menu_);
    group_->setExclusive(true);
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        // Queued, because the refresh may delete the menu's actions, and that should happen from
        // the event loop and not inside the menu's own closing signal.
        if (menuRebuildPending_)
            QMetaObject::invokeMethod(this, &MonitoringDestination::refresh, Qt::QueuedConnection);
    });

    auto* headphoneSymbol = new SymbolView(QStringLiteral("headphones"), 14, 14, Appearance::secondaryText(), this);
    // Stacked puts the caption above a raised box that holds the symbol and the menu button;
    // otherwise caption and button share one row.
    if (stacked) {
        auto* group = new QWidget(this);
        auto* groupColumn = new QVBoxLayout(group);
        groupColumn->setContentsMargins(0, 0, 0, 0);
        groupColumn->setSpacing(8);
        groupColumn->addWidget(caption(QStringLiteral("Headphones"), false, group));
        auto* box = new RaisedBox(group);
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(10, 8, 10, 8);
        boxRow->setSpacing(9);
        headphoneSymbol->setParent(box);
        menuButton_->setParent(box);
        boxRow->addWidget(headphoneSymbol, 0, Qt::AlignVCenter);
        boxRow->addWidget(menuButton_, 1);
        groupColumn->addWidget(box);
        column->addWidget(group);
    } else {
        // The symbol already exists as a child of this widget but joins no layout here, so unless
        // hidden it would be drawn over the top left corner.
        headphoneSymbol->hide();
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(caption(QStringLiteral("Headphones"), true, this), 0, Qt::AlignVCenter);
        row->addWidget(menuButton_, 1);
        column->addLayout(row);
    }

    auto* volume = new QWidget(this);
    volume->setToolTip(QString::fromUtf8(volumeHelp));
    auto* volumeRow = new QHBoxLayout(volume);
    volumeRow->setContentsMargins(0, 0, 0, 0);
    volumeRow->setSpacing(8);
    volumeRow->addWidget(caption(QStringLiteral("App volume"), true, volume), 0, Qt::AlignVCenter);
    speaker_ = new SymbolView(QStringLiteral("speaker.slash.fill"), 14, 18, Brand::accent(), volume);
    volumeRow->addWidget(speaker_, 0, Qt::AlignVCenter);
    slider_ = new QSlider(Qt::Horizontal, volume);
    slider_->setProperty(LookAccessibility::valueProperty, QString());
    // One step is one percent, the unit that sliderMoved divides by 100 and percentage() restores.
    slider_->setRange(0, 100);
    slider_->setSingleStep(1);
    slider_->setPageStep(10);
    slider_->setAccessibleName(QStringLiteral("Headphone monitoring volume"));
    slider_->setToolTip(QString::fromUtf8(volumeHelp));
    volumeRow->addWidget(slider_, 1, Qt::AlignVCenter);
    percent_ = new QLabel(volume);
    percent_->setTextFormat(Qt::PlainText);
    percent_->setFont(Fonts::system(12, QFont::Medium));
    // A fixed width keeps the slider from changing length as the text goes from "5%" to "100%".
    percent_->setFixedWidth(37);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeRow->addWidget(percent_, 0, Qt::AlignVCenter);
    column->addWidget(volume);

    status_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), this);
    column->addWidget(status_);

    connect(slider_, &QSlider::valueChanged, this, &MonitoringDestination::sliderMoved);
    // Refresh leaves the handle alone during a drag, so the release needs one more pass to bring
    // it to the volume the service holds.
    connect(slider_, &QSlider::sliderReleased, this, &MonitoringDestination::refresh);
    // The group emits this for a user's pick, not for setChecked, so refresh can move the check
    // mark without choosing again. The refresh afterwards puts the mark back on the service's uid
    // if the service did not take the choice.
    connect(group_, &QActionGroup::triggered, this, [this](QAction* action) {
        audio_.chooseMonitor(action->data().toString().toStdString());
        refresh();
    });

    // A braced list deduces a single element type, so signals sharing a loop must have the same
    // signature.
    for (auto signal : {&AudioService::monitorRequestedChanged, &AudioService::monitorBusyChanged})
        connect(&audio_, signal, this, &MonitoringDestination::refresh);
    for (auto signal : {&AudioService::monitorUIDChanged, &AudioService::monitorMessageChanged})
        connect(&audio_, signal, this, &MonitoringDestination::refresh);
    connect(&audio_, &AudioService::monitorVolumeChanged, this, &MonitoringDestination::refresh);
    connect(&audio_, &AudioService::devicesChanged, this, &MonitoringDestination::refresh);
    // Comes last because it uses the widgets created above; it also fills in their first values.
    refresh();
}

// Runs for drags, keys and the wheel. A position of 37 is sent as 0.37; outside a drag the widgets
// are then synchronised at once, even if the service emits nothing.
void MonitoringDestination::sliderMoved(int value)
{
    audio_.setMonitorVolume(float(value) / 100.0f);
    if (!slider_->isSliderDown())
        refresh();
}

void MonitoringDestination::rebuildMenu(const std::vector<Entry>& entries)
{
    menuRebuildPending_ = false;
    // actions() returns a copy of the list, so removing from the group inside the loop is fine.
    // Deleting an action also takes it out of the menu.
    for (QAction* action : group_->actions()) {
        group_->removeAction(action);
        delete action;
    }
    for (const Entry& entry : entries) {
        // QAction reads an ampersand as a mnemonic mark, and device names may contain one, hence
        // the escaping.
        auto* action = new QAction(PullDownButton::escaped(entry.title), menu_);
        action->setCheckable(true);
        // The uid identifies the row, so two devices with the same name stay distinct.
        action->setData(QString::fromStdString(entry.uid));
        group_->addAction(action);
        menu_->addAction(action);
    }
    // Updated only here, so the cache describes the actions really in the menu. A postponed
    // rebuild leaves it untouched, and a later comparison can still see the difference.
    entries_ = entries;
}

void MonitoringDestination::refresh()
{
    const bool on = audio_.monitorRequested();
    const float volume = audio_.monitorVolume();

    const QString title = menuTitle(audio_);
    menuButton_->setTitle(title);
    menuButton_->setAccessibleValue(audio_.selectedMonitor() ? title : QString::fromUtf8(chooseTitle));
    menuButton_->setEnabled(!audio_.monitorBusy());
    // Refresh runs for volume changes too, so the entries are compared first and an unchanged list
    // keeps its actions.
    const std::vector<Entry> entries = menuEntries(audio_);
    if (entries != entries_) {
        // An open menu is never rebuilt under the pointer: it is redone when
        // it closes.
        if (menu_->isVisible())
            menuRebuildPending_ = true;
        else
            rebuildMenu(entries);
    }
    if (!menuRebuildPending_) {
        const QString selected = QString::fromStdString(audio_.monitorUID());
        for (QAction* action : group_->actions()) {
            const QSignalBlocker quiet(action);
            // With no uid saved, the empty string matches the first entry, which then carries the
            // check mark.
            action->setChecked(action->data().toString() == selected);
        }
    }

    speaker_->setSymbol(volume == 0 ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"));
    slider_->setEnabled(on);
    // A held handle belongs to the user and must not jump. Without the blocker, setValue would
    // reach sliderMoved and store the rounded position: a volume of 0.374 would show as 37 and be
    // written back as 0.37.
    if (!slider_->isSliderDown()) {
        const QSignalBlocker quiet(slider_);
        slider_->setValue(percentage(volume));
    }
    slider_->setProperty(LookAccessibility::valueProperty, volumeValue(volume));
    percent_->setText(readout(volume));

    const std::string& message = audio_.monitorMessage();
    status_->setTextIfChanged(QString::fromStdString(message));
    status_->setVisible(!compact_ ||
                        compactShowsStatus(message, on, audio_.selectedMonitor().has_value()));
}

} // namespace ov
