/*
 * Shows the current microphone on a button and opens a popup list to change it. MicrophonePicker
 * keeps the open state: setShowingInputs() creates or discards a PickerPopup holding a
 * MicrophonePickerContent. A chosen entry calls the service and then the dismiss callback, which
 * returns to setShowingInputs(false); a popup closed from outside reports through its hide
 * callback. The selection itself stays in the service: button and list read it again when its
 * signals arrive, and the list reuses its rows across those refreshes.
 */
#include "MicrophonePicker.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "ContainerButton.h"
#include "DeviceMenuButton.h"
#include "Fonts.h"
#include "LookAccessibility.h"
#include "SymbolView.h"
#include "WrappingLabel.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace ov {

namespace {

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// A 16-wide frame for the row symbols, so that names line up.
constexpr qreal symbolFrame = 16;

SymbolView* rowSymbol(QWidget* parent)
{
    return new SymbolView(QStringLiteral("mic"), 14, symbolFrame, Appearance::secondaryText(), parent);
}

QHBoxLayout* rowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(9);
    return layout;
}

// The list's frameless window. A Qt::Popup: the window system closes it on
// a click outside, Escape closes it, and while it is up the keyboard stays
// in it. Its parent is the picker's window, so a status popover that owns
// the picker counts the popup as its own window.
class PickerPopup final : public QFrame {
public:
    PickerPopup(QWidget* parent, QWidget* anchor, std::function<void()> hidden)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor), hidden_(std::move(hidden))
    {
        setObjectName(QStringLiteral("MicrophonePickerPopup"));
        // Closing just hides the window. closePopup() deletes it later, because the hide can come
        // from inside one of the popup's own event handlers.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        // Leaves room for the one-pixel border that paintEvent() draws.
        layout->setContentsMargins(1, 1, 1, 1);
        // Ties the window to the size hint of its content, so it grows and shrinks when rows come
        // and go or a text wraps differently.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Brand::card().resolve());
        painter.setPen(Brand::border().resolve());
        // Half a pixel inwards puts the one-pixel line on pixel centres. At a width of 300 the
        // sides lie at 0.5 and 299.5 and fill whole pixels instead of being cut at the edge.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    void hideEvent(QHideEvent* event) override
    {
        QFrame::hideEvent(event);
        // Runs for a hide by closePopup() too; the callback tells the cases apart by
        // showingInputs_.
        if (hidden_)
            hidden_();
    }
    // A press outside closes the popup and is then handed on to what lies
    // under it, except on the picker's own button: that press only closes
    // the list, instead of closing and reopening it.
    void mousePressEvent(QMouseEvent* event) override
    {
        // An open popup also receives presses made outside it, with positions beyond its own
        // rectangle.
        if (!rect().contains(event->position().toPoint()) && anchor_) {
            const QRect button(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
            // Set or cleared at each outside press, so that an earlier press on the button leaves
            // nothing behind. If a press on the button were replayed, the click would find
            // showingInputs_ already false and open the list again.
            setAttribute(Qt::WA_NoMouseReplay, button.contains(event->globalPosition().toPoint()));
        }
        QFrame::mousePressEvent(event);
    }

private:
    // Reads null once the button is destroyed, and the press is then treated like any other.
    QPointer<QWidget> anchor_;
    std::function<void()> hidden_;
};

} // namespace

// One microphone: its symbol (the accent checkmark while it is the live
// capture, "mic" otherwise), its name, and the "Manual" badge for the
// override.
class MicrophonePickerContent::Row final {
public:
    // A Row is not a widget itself. Its widgets belong to `parent` through Qt, so destroying a Row
    // leaves the button alive and refresh() has to delete it separately.
    Row(QWidget* parent, std::function<void()> pressed)
    {
        button = new ContainerButton(parent);
        // As high as the wrapped name needs at the list's width.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        QHBoxLayout* layout = rowLayout(button);
        symbol = rowSymbol(button);
        name = new WrappingLabel(QString(), Fonts::system(12), Appearance::primaryText(), button);
        // Mouse events pass through to the button; otherwise a press on the name would not count
        // as a press on the row.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        badge = new QLabel(QStringLiteral("Manual"), button);
        badge->setTextFormat(Qt::PlainText);
        badge->setFont(Fonts::system(10, QFont::Medium));
        badge->setForegroundRole(QPalette::PlaceholderText);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(symbol, 0, Qt::AlignVCenter);
        layout->addWidget(name, 1, Qt::AlignVCenter);
        layout->addSpacing(2);
        layout->addWidget(badge, 0, Qt::AlignVCenter);
        // With the button as context, the connection ends when the button does. `pressed` runs
        // inside the button's own click signal, so nothing it leads to may delete the button
        // directly.
        QObject::connect(button, &QAbstractButton::clicked, button, std::move(pressed));
    }

    // Used for new and for kept rows, so whatever depends on the choice must be set in both
    // directions here; a value set just for the active row would stick after the capture moves on.
    void show(const MicrophoneInputChoice& choice, bool busy)
    {
        symbol->setSymbol(choice.active ? QStringLiteral("checkmark") : QStringLiteral("mic"));
        symbol->setTone(choice.active ? Brand::accent() : Appearance::secondaryText());
        name->setTextIfChanged(fromStd(choice.name));
        button->setAccessibleName(fromStd(choice.name));
        button->setAccessibleValue(rowValue(choice));
        badge->setVisible(choice.manual);
        button->setEnabled(!busy);
    }

    ContainerButton* button;
    SymbolView* symbol;
    WrappingLabel* name;
    QLabel* badge;
};

// Grows by rowHeight per choice up to maximumListHeight, beyond which the list scrolls. A negative
// count is read as 0.
int MicrophonePickerContent::listHeight(int choices)
{
    return std::min(rowHeight * std::max(choices, 0), maximumListHeight);
}

// Busy comes first: during a switch the footer tells about the switch, whichever mode is selected.
QString MicrophonePickerContent::footerText(bool busy, bool automatic)
{
    if (busy)
        return QStringLiteral("Switching microphone…");
    if (automatic)
        return QStringLiteral("Choose a mic for a manual override. The checkmark marks live capture.");
    return QStringLiteral("Manual override saved. If disconnected, use your saved priority fallback and return after "
                          "readiness and a speech pause. Automatic clears the override.");
}

// Capture and override are independent. A manual choice that is not live reads "Not capturing,
// Manual override".
QString MicrophonePickerContent::rowValue(const MicrophoneInputChoice& choice)
{
    QString value = choice.active ? QStringLiteral("Active input") : QStringLiteral("Not capturing");
    if (choice.manual)
        value += QStringLiteral(", Manual override");
    return value;
}

QString MicrophonePickerContent::automaticValue(bool automatic)
{
    return automatic ? QStringLiteral("Selected") : QStringLiteral("Not selected");
}

MicrophonePickerContent::MicrophonePickerContent(AudioService& audio, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), audio_(audio), dismiss_(std::move(dismiss))
{
    // A fixed width settles how the labels wrap, and the height of the popup follows from that.
    setFixedWidth(contentWidth);
    setFont(Fonts::system(12));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);

    auto* heading = new QLabel(QString::fromUtf8(title), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Fonts::system(14, QFont::DemiBold));
    column->addWidget(heading);

    auto* automaticButton = new ContainerButton(this);
    automatic_ = automaticButton;
    automaticButton->setAccessibleName(QStringLiteral("Automatic microphone selection"));
    automaticButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    QHBoxLayout* automaticLayout = rowLayout(automaticButton);
    automaticSymbol_ = rowSymbol(automaticButton);
    automaticSymbol_->setTone(Brand::accent());
    auto* automaticText = new QWidget(automaticButton);
    // The attribute also covers the two labels inside, so a press anywhere on the text reaches the
    // button.
    automaticText->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* automaticLines = new QVBoxLayout(automaticText);
    automaticLines->setContentsMargins(0, 0, 0, 0);
    automaticLines->setSpacing(3);
    auto* automaticTitle = new QLabel(QStringLiteral("Automatic"), automaticText);
    automaticTitle->setTextFormat(Qt::PlainText);
    automaticTitle->setFont(Fonts::system(12, QFont::DemiBold));
    orderSummary_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), automaticText);
    automaticLines->addWidget(automaticTitle);
    automaticLines->addWidget(orderSummary_);
    automaticLayout->addWidget(automaticSymbol_, 0, Qt::AlignVCenter);
    automaticLayout->addWidget(automaticText, 1);
    connect(automaticButton, &QAbstractButton::clicked, this, [this] {
        audio_.chooseAutomaticMicrophone();
        if (dismiss_)
            dismiss_();
    });
    column->addWidget(automaticButton);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    list_ = new QScrollArea(this);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->viewport()->setAutoFillBackground(false);
    listBody_ = new QWidget(list_);
    listBody_->setAutoFillBackground(false);
    listColumn_ = new QVBoxLayout(listBody_);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(3);
    // Keeps a short list at the top. refresh() inserts rows at lower indexes, so the stretch has
    // to remain the last item.
    listColumn_->addStretch(1);
    list_->setWidget(listBody_);
    // The scroll area makes its widget opaque; the popup's own fill shows.
    listBody_->setAutoFillBackground(false);
    column->addWidget(list_);

    empty_ = new WrappingLabel(QString::fromUtf8(emptyText), Fonts::system(12), Appearance::secondaryText(), this);
    empty_->setContentsMargins(0, 8, 0, 8);
    column->addWidget(empty_);

    footer_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), this);
    column->addWidget(footer_);

    // All these signals lead to the same full refresh. One change may raise several of them; the
    // repeats update the same rows in place and do not rebuild the list.
    connect(&audio_, &AudioService::devicesChanged, this, &MicrophonePickerContent::refresh);
    for (auto signal : {&AudioService::inputUIDChanged, &AudioService::outputUIDChanged,
                        &AudioService::manualInputOverrideUIDChanged, &AudioService::statusChanged,
                        &AudioService::switchingStatusChanged}) {
        connect(&audio_, signal, this, &MicrophonePickerContent::refresh);
    }
    for (auto signal : {&AudioService::busyChanged, &AudioService::captureIsLiveChanged,
                        &AudioService::isRunningChanged}) {
        connect(&audio_, signal, this, &MicrophonePickerContent::refresh);
    }
    connect(&audio_, &AudioService::priorityProfileChanged, this, &MicrophonePickerContent::refresh);
    refresh();
}

// Defined here because rows_ owns its Row objects through unique_ptr, and Row is a complete type
// only in this file.
MicrophonePickerContent::~MicrophonePickerContent() = default;

// In display order, taken from order_ rather than from the map. at() relies on what refresh()
// ensures: each uid in order_ has a row.
std::vector<QAbstractButton*> MicrophonePickerContent::rows() const
{
    std::vector<QAbstractButton*> out;
    for (const std::string& uid : order_)
        out.push_back(rows_.at(uid)->button);
    return out;
}

QLabel* MicrophonePickerContent::emptyLabel() const
{
    return empty_;
}

// The service is told first, because dismiss_ takes the popup down. The clicked row and this
// object still exist when dismiss_ returns, as closePopup() defers the deletion.
void MicrophonePickerContent::choose(const std::string& uid)
{
    audio_.chooseMicrophone(uid);
    if (dismiss_)
        dismiss_();
}

void MicrophonePickerContent::refresh()
{
    const bool busy = audio_.busy();
    // An empty override uid stands for automatic selection.
    const bool automatic = audio_.manualInputOverrideUID().empty();

    automatic_->setEnabled(!busy);
    automaticSymbol_->setSymbol(automatic ? QStringLiteral("checkmark") : QStringLiteral("arrow.triangle.branch"));
    // The cast is unchecked; it holds because the constructor stores a ContainerButton in
    // automatic_.
    static_cast<ContainerButton*>(automatic_)->setAccessibleValue(automaticValue(automatic));
    orderSummary_->setTextIfChanged(fromStd(audio_.microphoneOrderSummary()));

    // Rows keyed by uid: kept (and updated) while their microphone stays,
    // made for new ones, dropped for gone ones, then put in the service's
    // order. A row under the pointer is never rebuilt.
    const std::vector<MicrophoneInputChoice> choices = audio_.microphoneChoices();
    std::vector<std::string> order;
    order.reserve(choices.size());
    for (const MicrophoneInputChoice& choice : choices) {
        // Ids have to be unique: two choices with the same id would share one row, which would
        // show the later one.
        order.push_back(choice.id);
        auto found = rows_.find(choice.id);
        if (found == rows_.end()) {
            // The callback outlives `choices`, so it keeps a copy of the uid of its own.
            const std::string uid = choice.id;
            found = rows_.emplace(uid, std::make_unique<Row>(listBody_, [this, uid] { choose(uid); })).first;
        }
        found->second->show(choice, busy);
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            // This can run inside the click of this very button, when choosing makes the service
            // emit a signal, so the deletion waits for the event loop. Hiding the button takes its
            // space out of the layout in the meantime.
            it->second->button->deleteLater();
            it->second->button->hide();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    // Skipped when just names or marks changed, so the layout is left alone. To get from A B C to
    // C A B, step 0 moves C to the front and steps 1 and 2 put A and B back where they are. A
    // dropped button that still awaits deletion ends up behind the live ones. For a new button,
    // removeWidget() does nothing.
    if (order != order_) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            QWidget* button = rows_.at(order[i])->button;
            listColumn_->removeWidget(button);
            listColumn_->insertWidget(int(i), button);
            // A child made after its parent was shown stays hidden until it is shown explicitly.
            button->show();
        }
        order_ = std::move(order);
    }

    const bool none = order_.empty();
    list_->setVisible(!none);
    // Rows can be taller than rowHeight when a name wraps; the scroll area then scrolls.
    list_->setFixedHeight(listHeight(int(order_.size())));
    empty_->setVisible(none);
    footer_->setTextIfChanged(footerText(busy, automatic));
}

// A uid without a matching device means that the selected microphone is gone, while an empty uid
// means that none is selected. The order of the tests matters: a device that is found wins.
QString MicrophonePicker::selectedName(const AudioService& audio)
{
    if (const auto input = audio.selectedInput())
        return fromStd(input->name);
    if (audio.inputUID().empty())
        return QStringLiteral("Connect a microphone");
    return QStringLiteral("Microphone disconnected");
}

// Places the popup to the right of the button, or to the left if it would cross the right edge.
// QRect::right() is the last pixel inside, hence the + 1. With 1280 pixels from 0, a popup 300
// wide and a button at 1000 with width 200, the right side would need 1200 + popupGap + 300, which
// is too far, so x becomes 700 - popupGap.
QPoint MicrophonePicker::popupPlacement(QSize size, const QRect& button, const QRect& available)
{
    int x = button.right() + 1 + popupGap;
    if (x + size.width() > available.right() + 1)
        x = button.left() - popupGap - size.width();
    int y = button.center().y() - size.height() / 2;
    // A popup larger than the available area would give an upper bound below the lower one, which
    // std::clamp does not allow. With max() both bounds meet, and the popup starts at the left or
    // top edge.
    const int maxX = std::max(available.left(), available.right() + 1 - size.width());
    const int maxY = std::max(available.top(), available.bottom() + 1 - size.height());
    return {std::clamp(x, available.left(), maxX), std::clamp(y, available.top(), maxY)};
}

MicrophonePicker::MicrophonePicker(AudioService& audio, bool compact, QWidget* parent)
    : QWidget(parent), audio_(audio), compact_(compact)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both forms end up in button_, which the shared code below uses. name_ and status_ are
    // created only in the compact form and menuButton_ only in the other, so refresh() has to
    // branch the same way.
    if (compact_) {
        auto* card = new ContainerButton(this);
        card->setFill(Brand::accent(), 0.07, 12);
        card->setHoverFill(false);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        auto* mic = new SymbolView(QStringLiteral("mic.fill"), 16, 16, Brand::accent(), card);
        auto* lines = new QWidget(card);
        lines->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* column = new QVBoxLayout(lines);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        name_ = new QLabel(lines);
        name_->setTextFormat(Qt::PlainText);
        name_->setFont(Fonts::system(13, QFont::DemiBold));
        name_->setMinimumWidth(0);
        // Ignored, with a minimum width of 0, lets a long device name be cut off instead of
        // widening the whole card.
        name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        status_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), lines);
        column->addWidget(name_);
        column->addWidget(status_);
        auto* chevron = new SymbolView(QStringLiteral("chevron.up.chevron.down"), 10, 10, Appearance::secondaryText(), card);
        row->addWidget(mic, 0, Qt::AlignVCenter);
        row->addWidget(lines, 1);
        row->addSpacing(4);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        button_ = card;
    } else {
        menuButton_ = new DeviceMenuButton(this);
        button_ = menuButton_;
    }
    button_->setAccessibleName(QString::fromUtf8(accessibleLabel));
    button_->setToolTip(QString::fromUtf8(helpText));
    layout->addWidget(button_);
    // Toggles by the flag, not by the popup's visibility, so each way of closing the list has to
    // reset showingInputs_.
    connect(button_, &QAbstractButton::clicked, this, [this] { setShowingInputs(!showingInputs_); });

    for (auto signal : {&AudioService::inputUIDChanged, &AudioService::switchingStatusChanged}) {
        connect(&audio_, signal, this, &MicrophonePicker::refresh);
    }
    connect(&audio_, &AudioService::devicesChanged, this, &MicrophonePicker::refresh);
    connect(&audio_, &AudioService::outputUIDChanged, this, &MicrophonePicker::refresh);
    refresh();
}

MicrophonePicker::~MicrophonePicker()
{
    // The popup is a child of the window, not of the picker.
    delete popup_.data();
}

// Null while the list is closed.
MicrophonePickerContent* MicrophonePicker::content() const
{
    return popup_ ? popup_->findChild<MicrophonePickerContent*>() : nullptr;
}

QString MicrophonePicker::title() const
{
    return selectedName(audio_);
}

QString MicrophonePicker::accessibleValue() const
{
    return button_->property(LookAccessibility::valueProperty).toString();
}

// The compact form shows the status as text. The menu form has no line for it and carries it in
// the accessible value alone.
void MicrophonePicker::refresh()
{
    const QString name = selectedName(audio_);
    const QString status = fromStd(audio_.switchingStatus());
    if (compact_) {
        if (name_->text() != name)
            name_->setText(name);
        status_->setTextIfChanged(status);
        // button_ is a ContainerButton in the compact form only, so this cast must stay in this
        // branch.
        static_cast<ContainerButton*>(button_)->setAccessibleValue(name + QStringLiteral(". ") + status);
    } else {
        menuButton_->setTitle(name);
        menuButton_->setAccessibleValue(name + QStringLiteral(". ") + status);
    }
}

void MicrophonePicker::setShowingInputs(bool showing)
{
    if (showing == showingInputs_)
        return;
    // Changed before anything else is called, so that a call coming back from the popup or the
    // service sees the new state and does not open or close the list twice.
    showingInputs_ = showing;
    if (showing) {
        // Devices connected since the last periodic refresh show at once.
        audio_.refresh();
        openPopup();
    } else {
        closePopup();
    }
}

void MicrophonePicker::openPopup()
{
    // The popup belongs to the window, so its callbacks must not assume that the picker still
    // exists.
    const QPointer<MicrophonePicker> self(this);
    auto* popup = new PickerPopup(window(), button_, [self] {
        // The flag is still set when the hide came from outside, such as Escape or a click
        // elsewhere; the state is then reset and the popup discarded. When setShowingInputs(false)
        // caused the hide, the flag is already false and nothing happens.
        if (self && self->showingInputs_) {
            self->showingInputs_ = false;
            self->closePopup();
        }
    });
    auto* content = new MicrophonePickerContent(
        audio_,
        [self] {
            if (self)
                self->setShowingInputs(false);
        },
        popup);
    popup->layout()->addWidget(content);
    // The placement needs the final size, so the popup is sized before it is moved and shown.
    popup->adjustSize();
    const QRect anchor(button_->mapToGlobal(QPoint(0, 0)), button_->size());
    // Null if the button's centre lies on no screen. The picker's own screen is used then, and a
    // fixed 1280 x 800 area if there is none either.
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    popup->move(popupPlacement(popup->size(), anchor, available));
    // Stored before show(), so that a hide arriving right away finds the popup to discard.
    popup_ = popup;
    popup->show();
}

void MicrophonePicker::closePopup()
{
    QWidget* popup = popup_.data();
    // Cleared before hide(), which runs the hide callback: a nested call finds null and returns.
    popup_ = nullptr;
    if (!popup)
        return;
    if (popup->isVisible())
        popup->hide();
    // A choice closes the list from inside one of its own rows.
    popup->deleteLater();
}

// The popup is a window of its own and would stay on screen when the picker disappears, so it is
// closed here.
void MicrophonePicker::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    setShowingInputs(false);
}

} // namespace ov
