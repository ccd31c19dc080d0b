#pragma once
// The "Settings" section of the main window, top to bottom: the title, the
// nickname card (the in-app name and the name the system lists), the update
// card, the processing-mode card, the microphone priority list, the
// appearance and start card, the Advanced card (delivery output, input
// headroom, technical details, the receiver check and, in diagnostic runs,
// the simulated device losses) and the footer. The main view makes it anew
// each time the section is entered, so the typed nickname and the open
// Advanced group start fresh then; every refresh leaves both alone. Every
// change goes to the service or the coordinator, which validate and
// publish; a refused choice snaps back at the next refresh. Main thread
// only.

#include "AppIdentity.h"
#include "RefreshScheduler.h"

#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ov {

class AppCoordinator;
class AudioService;
class Card;
class DisclosureGroup;
class InputGainControls;
class ProcessingModeSettings;
class SmartMicSettingsView;
class TechnicalDetailsView;
class UpdatesSettingsView;
class VoiceSwitch;
class WrappingLabel;

class SettingsPage final : public QWidget {
    Q_OBJECT

public:
    // `info`: the bundle's Info.plist values; none: the running bundle's.
    SettingsPage(AudioService& audio, AppCoordinator& windows, QWidget* parent = nullptr,
                 std::optional<PlistDictionary> info = std::nullopt);

    void refresh();

    // "Orvane <version> · RNNoise · BlackHole installed separately" and the
    // privacy line; the version is the bundle's short version string, else
    // "development".
    static QString footerText(const PlistDictionary& info);

    QLineEdit* nicknameField() const { return nickname_; }
    QPushButton* saveNicknameButton() const { return saveNickname_; }
    QLabel* systemInput() const { return systemInput_; }
    WrappingLabel* systemInputNote() const { return systemInputNote_; }
    UpdatesSettingsView* updatesCard() const { return updates_; }
    ProcessingModeSettings* processingCard() const { return processing_; }
    SmartMicSettingsView* priorityCard() const { return priority_; }
    QComboBox* appearancePicker() const { return appearance_; }
    VoiceSwitch* loginSwitch() const { return login_; }
    WrappingLabel* loginMessage() const { return loginMessage_; }
    QPushButton* openLoginItemsButton() const { return openLoginItems_; }
    VoiceSwitch* launchSwitch() const { return launch_; }
    WrappingLabel* startupNotice() const { return startupNotice_; }
    DisclosureGroup* advanced() const { return advanced_; }
    QComboBox* deliveryPicker() const { return delivery_; }
    InputGainControls* inputGain() const { return inputGain_; }
    TechnicalDetailsView* technicalDetails() const { return technical_; }
    QPushButton* receiverCheckButton() const { return receiverCheck_; }
    WrappingLabel* verificationStatus() const { return verification_; }
    // The simulation buttons in order; none unless the run offers them.
    const std::vector<QPushButton*>& simulationButtons() const { return simulations_; }
    QLabel* footer() const { return footer_; }

private:
    Card* makeNicknameCard();
    Card* makeAppearanceCard();
    Card* makeAdvancedCard();
    void saveNickname();
    void refreshDelivery();

    AudioService& audio_;
    AppCoordinator& windows_;
    RefreshScheduler scheduler_;
    QLineEdit* nickname_ = nullptr;
    QPushButton* saveNickname_ = nullptr;
    QLabel* systemInput_ = nullptr;
    WrappingLabel* systemInputNote_ = nullptr;
    UpdatesSettingsView* updates_ = nullptr;
    ProcessingModeSettings* processing_ = nullptr;
    SmartMicSettingsView* priority_ = nullptr;
    QComboBox* appearance_ = nullptr;
    VoiceSwitch* login_ = nullptr;
    WrappingLabel* loginMessage_ = nullptr;
    QPushButton* openLoginItems_ = nullptr;
    VoiceSwitch* launch_ = nullptr;
    WrappingLabel* startupNotice_ = nullptr;
    DisclosureGroup* advanced_ = nullptr;
    QComboBox* delivery_ = nullptr;
    InputGainControls* inputGain_ = nullptr;
    TechnicalDetailsView* technical_ = nullptr;
    QPushButton* receiverCheck_ = nullptr;
    WrappingLabel* verification_ = nullptr;
    std::vector<QPushButton*> simulations_;
    QLabel* footer_ = nullptr;
};

} // namespace ov
