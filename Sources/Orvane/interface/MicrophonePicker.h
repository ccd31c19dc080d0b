#pragma once
// The microphone picker: a button that shows the current input and opens the
// list of physical microphones beside it, where the user picks one or hands
// the choice back to the automatic order. The popover shows the compact
// card row, the dashboard the device-menu title. The list is a frameless
// popup beside the button's trailing edge (flipped to the leading side or
// clamped where the screen ends), closing on a click outside it; it is a
// child of the button's window, so the status popover counts it as its own
// and stays open. Each opening asks the service for one refresh (the device
// list is the service's cached copy, so this never waits on the sound
// server). The picker changes no system default: it only calls the
// service, and shows what the service publishes. Main thread only.

#include "MicrophoneInputChoice.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace ov {

class AudioService;
class DeviceMenuButton;
class SymbolView;
class WrappingLabel;

// The list inside the picker's popup: title, the "Automatic" row, a divider,
// one row per microphone (or the empty text) and the footer, 300 wide with
// 14 padding. Rows are keyed by uid and updated in place while the list is
// open; every row is disabled while the service is busy.
class MicrophonePickerContent final : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 300;
    static constexpr int padding = 14;
    static constexpr int spacing = 10;
    static constexpr int rowHeight = 48;
    static constexpr int maximumListHeight = 210;

    static constexpr const char* title = "Input microphone";
    static constexpr const char* emptyText = "No physical microphones available.";

    // The list's height for `choices` rows: 48 each, at most 210.
    static int listHeight(int choices);
    // The footer: busy, automatic and manual texts, first match wins.
    static QString footerText(bool busy, bool automatic);
    // The accessible value of a microphone row.
    static QString rowValue(const MicrophoneInputChoice& choice);
    // The accessible value of the "Automatic" row.
    static QString automaticValue(bool automatic);

    // `dismiss` closes the popup; called after each choice.
    MicrophonePickerContent(AudioService& audio, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~MicrophonePickerContent() override;

    // Pushes the service's values into the rows; idempotent.
    void refresh();

    QAbstractButton* automaticRow() const { return automatic_; }
    // The microphone rows in the list's order.
    std::vector<QAbstractButton*> rows() const;
    QScrollArea* list() const { return list_; }
    QLabel* emptyLabel() const;
    WrappingLabel* footer() const { return footer_; }

private:
    class Row;

    void choose(const std::string& uid);

    AudioService& audio_;
    std::function<void()> dismiss_;
    QAbstractButton* automatic_;
    SymbolView* automaticSymbol_;
    WrappingLabel* orderSummary_;
    QScrollArea* list_;
    QWidget* listBody_;
    QVBoxLayout* listColumn_;
    WrappingLabel* empty_;
    WrappingLabel* footer_;
    std::vector<std::string> order_;
    std::map<std::string, std::unique_ptr<Row>> rows_;
};

class MicrophonePicker final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* accessibleLabel = "Choose input microphone";
    static constexpr const char* helpText =
        "Choose a physical microphone or Automatic. System audio defaults stay unchanged.";
    // Between the button's edge and the popup.
    static constexpr int popupGap = 6;

    // The title of the current input: its name, "Connect a microphone" with
    // no uid saved, "Microphone disconnected" for a uid no device has.
    static QString selectedName(const AudioService& audio);
    // Where a popup of `size` opens beside `button` (global coordinates):
    // right of it, left of it when the right side has no room, vertically
    // centred on it; always inside `available`.
    static QPoint popupPlacement(QSize size, const QRect& button, const QRect& available);

    // `audio` must outlive the picker.
    MicrophonePicker(AudioService& audio, bool compact, QWidget* parent = nullptr);
    ~MicrophonePicker() override;

    bool compact() const { return compact_; }
    bool showingInputs() const { return showingInputs_; }
    // Opens or closes the list, as a press of the button does.
    void setShowingInputs(bool showing);
    // Pushes the service's values into the button (and the open list).
    void refresh();

    QAbstractButton* button() const { return button_; }
    // The open popup and its content; null while closed.
    QWidget* popup() const { return popup_; }
    MicrophonePickerContent* content() const;
    QString title() const;
    QString accessibleValue() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void openPopup();
    void closePopup();

    AudioService& audio_;
    bool compact_;
    bool showingInputs_ = false;
    QAbstractButton* button_ = nullptr;
    // Compact: the two lines of the card row; otherwise the menu button.
    QLabel* name_ = nullptr;
    WrappingLabel* status_ = nullptr;
    DeviceMenuButton* menuButton_ = nullptr;
    QPointer<QWidget> popup_;
};

} // namespace ov
