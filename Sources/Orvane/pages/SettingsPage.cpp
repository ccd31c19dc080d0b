/*
 * Builds the settings page as one column of cards and keeps it in step with the audio service and
 * the coordinator. The constructor creates the widgets once; after that refresh() copies the
 * owners' current values into them. A user action calls a setter on the service or the coordinator
 * and then refresh(), so the page shows what the owner holds rather than what was clicked. Change
 * signals from both owners lead to the same refresh() through the scheduler. The nickname field is
 * the exception: it is written only at construction and after a save. The card builders must run
 * before the first refresh(), which uses the pointers they set without checking them.
 */
#include "SettingsPage.h"

#include "AppCoordinator.h"
#include "AppUpdates.h"
#include "Appearance.h"
#include "AudioService.h"
#include "Card.h"
#include "ChangeSignals.h"
#include "DisclosureGroup.h"
#include "Fonts.h"
#include "ProcessedInputIdentity.h"
#include "ProcessingModeSettings.h"
#include "SettingsCards.h"
#include "TechnicalDetailsView.h"
#include "VoiceSwitchStyle.h"
#include "WrappingLabel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace ov {

namespace {

// Reads the bytes as UTF-8, so names with accents or other scripts arrive intact. toStdString() in
// the handlers below is the way back.
QString text(const std::string& value) { return QString::fromStdString(value); }

// Makes a label for fixed titles and for outside text alike.
QLabel* plainLabel(const QString& title, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    // By default a QLabel guesses whether its text is rich text. Forcing plain text shows a name
    // such as "<b>Mic</b>" literally instead of rendering it.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Sets the visibility only when it differs from the widget's own hidden flag, so repeated
// refreshes cause no needless layout work.
void showIf(QWidget* widget, bool shown)
{
    // isHidden() is asked rather than isVisible(), because isVisible() is also false while an
    // ancestor is not shown, such as during construction or inside a closed group.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

// The choices of a picker as (title, tag) pairs; rebuilt only when they
// differ and never while its list is open, then the current tag selected.
using Choices = std::vector<std::pair<QString, QString>>;

// Brings a picker in line with a list of choices and a current tag. Selection goes by tag and not
// by position, so it stays right when entries are added or reordered.
void showChoices(QComboBox* picker, const Choices& choices, const QString& current)
{
    // Counts are compared first, so the loop never indexes past the end of choices. It then stops
    // at the first differing title or tag.
    bool same = picker->count() == static_cast<int>(choices.size());
    for (int i = 0; same && i < picker->count(); ++i)
        same = picker->itemText(i) == choices[std::size_t(i)].first
            && picker->itemData(i).toString() == choices[std::size_t(i)].second;
    // With the list open, a changed set of choices is left for a later refresh; clearing now would
    // take the entries away from under the user's pointer.
    const bool open = picker->view() && picker->view()->isVisible();
    if (!same && !open) {
        // clear() and the first addItem() both move the current index. Blocking signals keeps
        // those intermediate states from reaching listeners.
        const QSignalBlocker blocker(picker);
        picker->clear();
        for (const auto& [title, tag] : choices)
            picker->addItem(title, tag);
    }
    // findData() returns -1 for an unknown tag, and the picker then keeps the entry it has. For
    // example, with the tag "dark" in System, Light, Dark the index is 2, and it is set only if
    // the picker is not already there.
    const int index = picker->findData(current);
    if (index >= 0 && index != picker->currentIndex()) {
        const QSignalBlocker blocker(picker);
        picker->setCurrentIndex(index);
    }
}

} // namespace

// Assembles the cards from top to bottom, then connects the change signals, and only then fills in
// values. When `info` is given it supplies the footer's version; otherwise the running bundle's
// values do.
SettingsPage::SettingsPage(AudioService& audio, AppCoordinator& windows, QWidget* parent,
                           std::optional<PlistDictionary> info)
    : QWidget(parent), audio_(audio), windows_(windows), scheduler_(this, [this] { refresh(); })
{
    setObjectName(QStringLiteral("SettingsPageContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    QFont titleFont = Fonts::rounded(30, QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    column->addWidget(plainLabel(QStringLiteral("Make yourself at home."), titleFont, this));
    column->addWidget(makeNicknameCard());
    // The update card exists only if the coordinator's updates object really is an AppUpdates.
    // Otherwise, also for a null pointer, the cast gives null, no card is added and updates_ stays
    // null, so callers of updatesCard() must check it.
    if (auto* updates = dynamic_cast<AppUpdates*>(windows_.updates())) {
        updates_ = new UpdatesSettingsView(*updates, audio_, this);
        column->addWidget(updates_);
    }
    processing_ = new ProcessingModeSettings(audio_, this);
    column->addWidget(processing_);
    priority_ = new SmartMicSettingsView(audio_, this);
    column->addWidget(priority_);
    column->addWidget(makeAppearanceCard());
    column->addWidget(makeAdvancedCard());
    footer_ = new WrappingLabel(footerText(info ? *info : AppIdentity::main().info), Fonts::system(12),
                                Appearance::secondaryText(), this);
    footer_->setObjectName(QStringLiteral("SettingsFooter"));
    column->addWidget(footer_);
    // Takes up spare height below the footer, so the cards are not stretched in a tall window.
    column->addStretch(1);

    // Signals go through scheduler_ instead of calling refresh() directly. The handlers in the
    // cards do call it directly, so the result of a click shows at once.
    auto* relay = new ChangeRelay(this, [this] { scheduler_.schedule(); });
    relay->follow(&audio_);
    relay->follow(&windows_);

    // The page appears: the saved name in the field, the login item read again.
    nickname_->setText(text(audio_.processedName()));
    // Comes before refresh(), which reads the login state and its message from the coordinator.
    windows_.refreshLoginItem();
    refresh();
}

// Builds the two footer lines. A version entry that is absent and one that is not a string are
// treated alike: with the string "2.1" the text starts "Orvane 2.1", in both other cases "Orvane
// development".
QString SettingsPage::footerText(const PlistDictionary& info)
{
    const auto found = info.find("CFBundleShortVersionString");
    const auto* version = found == info.end() ? nullptr : std::get_if<std::string>(&found->second);
    return QStringLiteral("Orvane ") + (version ? text(*version) : QStringLiteral("development"))
        + QStringLiteral(" \u00B7 RNNoise \u00B7 BlackHole installed separately\nNo recording, analytics or cloud "
                         "processing.");
}

// Builds the nickname row and, below the divider, the name of the system input. The lower label
// and its note start empty and get their text from refresh().
Card* SettingsPage::makeNicknameCard()
{
    auto* card = new Card(false, this);
    card->addWidget(plainLabel(QStringLiteral("Name inside Orvane"), Fonts::rounded(18, QFont::DemiBold), card));
    auto* row = new QHBoxLayout;
    nickname_ = new QLineEdit(card);
    nickname_->setPlaceholderText(QStringLiteral("In-app nickname"));
    nickname_->setAccessibleName(QStringLiteral("In-app microphone nickname"));
    nickname_->setFont(Fonts::system(15));
    nickname_->setMinimumHeight(30);
    saveNickname_ = new QPushButton(QStringLiteral("Save nickname"), card);
    saveNickname_->setMinimumHeight(30);
    row->addWidget(nickname_, 1);
    row->addWidget(saveNickname_);
    card->content()->addLayout(row);
    card->addWidget(new WrappingLabel(QStringLiteral("This nickname appears only inside Orvane."), Fonts::system(13),
                                      Appearance::secondaryText(), card));
    card->addWidget(divider(card));
    auto* system = new QHBoxLayout;
    system->addWidget(plainLabel(QStringLiteral("Actual system input"), Fonts::system(14), card));
    system->addStretch(1);
    systemInput_ = plainLabel(QString(), Fonts::system(14, QFont::DemiBold), card);
    // Lets the user select and copy the exact name to look for in another app.
    systemInput_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    system->addWidget(systemInput_);
    card->content()->addLayout(system);
    systemInputNote_ = new WrappingLabel(QString(), Fonts::system(13), Appearance::secondaryText(), card);
    card->addWidget(systemInputNote_);

    // Return in the field and the button share one path, so both read back the stored name.
    connect(nickname_, &QLineEdit::returnPressed, this, &SettingsPage::saveNickname);
    connect(saveNickname_, &QPushButton::clicked, this, &SettingsPage::saveNickname);
    return card;
}

// Builds the appearance picker, the login and launch switches and their messages. The texts left
// empty here, and whether the message widgets show at all, are decided in refresh().
Card* SettingsPage::makeAppearanceCard()
{
    auto* card = new Card(false, this);
    card->addWidget(plainLabel(QStringLiteral("Feels like your Mac"), Fonts::rounded(18, QFont::DemiBold), card));
    auto* row = new QHBoxLayout;
    row->addWidget(plainLabel(QStringLiteral("Appearance"), Fonts::system(13), card));
    appearance_ = new QComboBox(card);
    appearance_->setAccessibleName(QStringLiteral("Orvane appearance"));
    appearance_->setMinimumHeight(30);
    // The same three pairs stand in refresh(). While they match, showChoices() only moves the
    // selection; if the two lists differ, the first refresh replaces these entries with its own.
    for (const auto& [title, tag] : Choices{{QStringLiteral("System"), QStringLiteral("system")},
                                            {QStringLiteral("Light"), QStringLiteral("light")},
                                            {QStringLiteral("Dark"), QStringLiteral("dark")}})
        appearance_->addItem(title, tag);
    row->addWidget(appearance_);
    row->addStretch(1);
    card->content()->addLayout(row);
    card->addWidget(divider(card));
    login_ = new VoiceSwitch(QStringLiteral("Open Orvane at login"), card);
    card->addWidget(login_);
    loginMessage_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::secondaryText(), card);
    card->addWidget(loginMessage_);
    openLoginItems_ = new QPushButton(QStringLiteral("Open Login Items"), card);
    card->content()->addWidget(openLoginItems_, 0, Qt::AlignLeft);
    launch_ = new VoiceSwitch(QStringLiteral("Start processing when Orvane opens"), card);
    card->addWidget(launch_);
    card->addWidget(new WrappingLabel(
        QStringLiteral("Uses your saved microphone mode, output and processing settings on a fresh launch, including "
                       "login. Listen Live stays off. Stop stays stopped until you Resume or quit and open Orvane "
                       "again."),
        Fonts::system(12), Appearance::secondaryText(), card));
    startupNotice_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::orange(), card);
    card->addWidget(startupNotice_);

    // activated fires only when the user picks an entry, not on setCurrentIndex(), so a refresh
    // cannot send a value back to the service as if it were a new choice.
    connect(appearance_, &QComboBox::activated, this, [this](int index) {
        audio_.setAppearance(appearance_->itemData(index).toString().toStdString());
        refresh();
    });
    // The switch position is set again from loginEnabled() in refresh(), so a login item that
    // could not be changed shows its actual state.
    connect(login_, &VoiceSwitch::toggleRequested, this, [this](bool on) {
        windows_.setLoginItem(on);
        refresh();
    });
    connect(openLoginItems_, &QPushButton::clicked, this, [this] {
        windows_.openLoginItems();
        refresh();
    });
    connect(launch_, &VoiceSwitch::toggleRequested, this, [this](bool on) {
        windows_.setStartProcessingOnLaunch(on);
        refresh();
    });
    return card;
}

// Fills the disclosure group with the delivery picker, input headroom, technical details and the
// receiver check, followed by the simulation buttons if the service offers them. Widgets are
// parented to the group's content, not to the card, so they fold away with it.
Card* SettingsPage::makeAdvancedCard()
{
    auto* card = new Card(false, this);
    advanced_ = new DisclosureGroup(QStringLiteral("Advanced"), card);
    advanced_->titleButton()->setFont(Fonts::system(14, QFont::DemiBold));
    card->addWidget(advanced_);
    QWidget* content = advanced_->content();
    QVBoxLayout* column = advanced_->contentLayout();
    column->setSpacing(18);
    column->setContentsMargins(0, 18, 0, 0);
    const auto add = [column](QWidget* widget) {
        column->addWidget(widget);
        return widget;
    };
    // Left alignment keeps a button at its natural width; without it the column would stretch the
    // button across the card.
    const auto addButton = [column](QPushButton* button) {
        column->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };

    add(plainLabel(QStringLiteral("Delivery to other apps"), Fonts::system(14, QFont::DemiBold), content));
    auto* row = new QHBoxLayout;
    row->addWidget(plainLabel(QStringLiteral("Delivery device"), Fonts::system(13), content));
    delivery_ = new QComboBox(content);
    delivery_->setAccessibleName(QStringLiteral("Delivery device"));
    // The picker grows with its longest device name, while the minimum of 18 characters keeps it
    // from becoming very narrow when the names are short.
    delivery_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    delivery_->setMinimumContentsLength(18);
    row->addWidget(delivery_);
    row->addStretch(1);
    column->addLayout(row);
    add(new WrappingLabel(QStringLiteral("Stop processing before changing delivery. Keep playback on your headphones, "
                                         "never the virtual microphone."),
                          Fonts::system(12), Appearance::secondaryText(), content));
    add(divider(content));
    inputGain_ = new InputGainControls(audio_, content);
    add(inputGain_);
    add(divider(content));
    add(plainLabel(QStringLiteral("Technical details"), Fonts::system(14, QFont::DemiBold), content));
    // Receives the telemetry object instead of the service, and refresh() does not update it.
    technical_ = new TechnicalDetailsView(audio_.telemetry(), content);
    add(technical_);
    add(new WrappingLabel(QStringLiteral("Queue figures are not end-to-end latency. Built-in checks keep temporary "
                                         "audio in memory only."),
                          Fonts::system(12), Appearance::secondaryText(), content));
    receiverCheck_ = addButton(new QPushButton(QStringLiteral("Check receiver \u00B7 8 seconds"), content));
    verification_ = new WrappingLabel(QString(), Fonts::system(12), Appearance::primaryText(), content);
    verification_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    add(verification_);

    // The item's tag is the device's uid, or empty for the preview entry, so choosing that entry
    // passes an empty uid to the service.
    connect(delivery_, &QComboBox::activated, this, [this](int index) {
        audio_.chooseOutput(delivery_->itemData(index).toString().toStdString());
        refresh();
    });
    connect(receiverCheck_, &QPushButton::clicked, this, [this] {
        // The 8 has to agree with the "8 seconds" in the button's title, which is written both
        // above and in refresh().
        audio_.verifyRoute(8);
        refresh();
    });

    // Which buttons exist is settled once, here, from the selection mode at construction: three
    // for the priority mode or two otherwise, then three common ones, so six or five in total.
    // refresh() enables them by position, so adding, removing or moving a button means changing
    // its list in the same way.
    if (audio_.faultSimulationsOffered()) {
        using Call = std::function<void(AudioService&)>;
        std::vector<std::pair<QString, Call>> buttons;
        if (audio_.selectionMode() == CaptureSelectionMode::priority) {
            buttons.emplace_back(QStringLiteral("Simulate EarPods mic unavailable \u00B7 8 seconds"),
                                 [](AudioService& a) { a.simulatePriorityLoss(false); });
            buttons.emplace_back(QStringLiteral("Simulate external mics unavailable \u00B7 8 seconds"),
                                 [](AudioService& a) { a.simulatePriorityLoss(true); });
            buttons.emplace_back(QStringLiteral("Restore actual input availability"),
                                 [](AudioService& a) { a.restorePriorityAvailability(); });
        } else {
            buttons.emplace_back(QStringLiteral("Simulate preferred loss \u00B7 8 seconds"),
                                 [](AudioService& a) { a.simulateConfiguredLoss(false); });
            buttons.emplace_back(QStringLiteral("Simulate both mics absent \u00B7 8 seconds"),
                                 [](AudioService& a) { a.simulateConfiguredLoss(true); });
        }
        buttons.emplace_back(QStringLiteral("Simulate sleep / wake \u00B7 3 seconds"),
                             [](AudioService& a) { a.simulateSleepWake(); });
        buttons.emplace_back(QStringLiteral("Simulate device loss \u00B7 3 seconds"),
                             [](AudioService& a) { a.simulateRouteLoss(); });
        buttons.emplace_back(QStringLiteral("Simulate headphones absent \u00B7 3 seconds"),
                             [](AudioService& a) { a.simulateHeadphoneLoss(); });
        for (auto& [title, call] : buttons) {
            QPushButton* button = addButton(new QPushButton(title, content));
            // The local vector is gone when the button is clicked, so the lambda takes ownership
            // of the call by moving it into its own capture.
            connect(button, &QPushButton::clicked, this, [this, call = std::move(call)] {
                call(audio_);
                refresh();
            });
            simulations_.push_back(button);
        }
    }
    return card;
}

// Stores the typed name, then puts the service's version back in the field, since the stored name
// may differ from what was typed. refresh() does not write the field, so this has to happen here.
void SettingsPage::saveNickname()
{
    audio_.renameProcessed(nickname_->text().toStdString());
    nickname_->setText(text(audio_.processedName()));
    refresh();
}

void SettingsPage::refreshDelivery()
{
    const std::string& output = audio_.outputUID();
    const auto selected = audio_.selectedOutput();
    Choices choices{{QStringLiteral("Preview only \u00B7 no delivery"), QString()}};
    // A saved device that is not present still gets an entry under its own uid. With "A" saved and
    // unplugged, "A" is found at index 1, so the picker shows it as disconnected instead of
    // falling back to the preview entry, which would suggest that the choice was lost.
    if (!output.empty() && !selected)
        choices.emplace_back(QStringLiteral("Selected device disconnected"), text(output));
    for (const AudioDevice& device : audio_.inventory().outputs)
        if (device.canRoute())
            choices.emplace_back(text(device.name), text(device.uid));
    showChoices(delivery_, choices, text(output));
    // Locked while processing is requested or the service is busy, in line with the note under the
    // picker.
    delivery_->setEnabled(!audio_.requested() && !audio_.busy());
}

// Copies the owners' state into the page's own widgets and can be called at any time after
// construction. It does not call the update, processing, priority and input headroom views, and it
// leaves the Advanced group open or closed as it is.
void SettingsPage::refresh()
{
    // The nickname card; the field keeps what the user types.
    const std::string& output = audio_.outputUID();
    const auto selected = audio_.selectedOutput();
    const ProcessedInputIdentity identity{audio_.processedName(), output, selected};
    systemInput_->setText(text(identity.systemSelectionLabel()));
    // The instructions for other apps appear only if an output is saved, the device found for it
    // has that same uid, and it can be routed to. If any of these fails, the note points to
    // Advanced instead.
    const bool routed = !output.empty() && selected && selected->uid == output && selected->canRoute();
    systemInputNote_->setTextIfChanged(
        routed ? QStringLiteral("Select this input in Discord, QuickTime and voice apps. Its system name is supplied "
                                "by the audio driver; saving a nickname does not rename it.")
               : QStringLiteral("Choose a processed output in Advanced. No system device is renamed by this setting."));

    // Appearance and start.
    showChoices(appearance_,
                Choices{{QStringLiteral("System"), QStringLiteral("system")},
                        {QStringLiteral("Light"), QStringLiteral("light")},
                        {QStringLiteral("Dark"), QStringLiteral("dark")}},
                text(audio_.appearance()));
    login_->setOn(windows_.loginEnabled());
    loginMessage_->setTextIfChanged(text(windows_.loginMessage()));
    // The button's visibility hangs on the lowercase word "approval" in the coordinator's message.
    // Rewording or translating that message without it would hide the button.
    showIf(openLoginItems_, windows_.loginMessage().find("approval") != std::string::npos);
    launch_->setOn(windows_.startProcessingOnLaunch());
    const auto& notice = audio_.startupNotice();
    // Without a notice the old text stays in the label, which the next step hides, so it is not
    // seen.
    if (notice)
        startupNotice_->setTextIfChanged(text(*notice));
    showIf(startupNotice_, notice.has_value());

    // Advanced.
    refreshDelivery();
    receiverCheck_->setText(audio_.isVerifying() ? QStringLiteral("Checking delivery\u2026")
                                                 : QStringLiteral("Check receiver \u00B7 8 seconds"));
    // The check needs running processing, no check already under way, and the built-in loopback as
    // output; another delivery device leaves the button disabled.
    receiverCheck_->setEnabled(audio_.isRunning() && !audio_.isVerifying()
                               && output == AudioService::builtInLoopbackUID);
    verification_->setTextIfChanged(text(audio_.verificationStatus()));
    showIf(verification_, !audio_.verificationStatus().empty());
    if (!simulations_.empty()) {
        // One flag per button, in the order makeAdvancedCard() created them. In priority mode with
        // processing neither requested nor running, the two loss buttons and the sleep and
        // device-loss buttons are disabled, while the restore button stays enabled because its
        // flag is always false.
        std::vector<bool> disabled;
        if (audio_.selectionMode() == CaptureSelectionMode::priority)
            disabled = {!audio_.requested(), !audio_.requested(), false};
        else
            disabled = {!audio_.isRunning() || !audio_.smart().enabled, !audio_.isRunning() || !audio_.smart().enabled};
        disabled.push_back(!audio_.isRunning());
        disabled.push_back(!audio_.isRunning() || audio_.isVerifying());
        // Simulating absent headphones needs listening to be requested on a device other than the
        // current input.
        disabled.push_back(!audio_.monitorRequested() || audio_.monitorUID() == audio_.inputUID());
        // Stops at the shorter of the two lists, so neither is read past its end.
        for (std::size_t i = 0; i < simulations_.size() && i < disabled.size(); ++i)
            simulations_[i]->setEnabled(!disabled[i]);
    }
}

} // namespace ov
