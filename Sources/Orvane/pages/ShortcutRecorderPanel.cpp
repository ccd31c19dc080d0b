/*
 * Shows the state of a shortcut recording and passes the user's choice back to the audio service.
 * The service holds the recording; the panel copies from it on refresh() and keeps just the text
 * of the label field. Each button handler calls the service first and then refresh(), so the panel
 * shows the state that call left. A recording that changes by other means appears here at the next
 * refresh() from outside.
 */
#include "ShortcutRecorderPanel.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Fonts.h"
#include "ShortcutValidation.h"
#include "WrappingLabel.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ov {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// An absent value hides the label and leaves its old text in place, unseen. isHidden() reads the
// label's own flag, so the comparison also holds while the panel is not on screen, when
// isVisible() would be false for every label.
void showText(WrappingLabel* label, const std::optional<std::string>& value)
{
    if (value)
        label->setTextIfChanged(text(*value));
    if (label->isHidden() == value.has_value())
        label->setVisible(value.has_value());
}

} // namespace

ShortcutRecorderPanel::ShortcutRecorderPanel(AudioService& audio, QWidget* parent) : QWidget(parent), audio_(audio)
{
    setFont(Fonts::system(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(8);

    const QFont body = Fonts::system(11);
    message_ = new WrappingLabel(QString(), Fonts::system(12, QFont::Medium), Appearance::primaryText(), this);
    issue_ = new WrappingLabel(QString(), body, Appearance::orange(), this);
    draftTitle_ = new WrappingLabel(QString(), Fonts::system(13, QFont::DemiBold), Appearance::primaryText(), this);
    draftError_ = new WrappingLabel(QString(), body, Appearance::orange(), this);
    draftWarning_ = new WrappingLabel(QString(), body, Appearance::secondaryText(), this);
    modifierNote_ = new WrappingLabel(modifierOnlyNote, body, Appearance::secondaryText(), this);
    // The order of this list is the order on screen. The first five labels start empty and are
    // filled by refresh(); the modifier note has its fixed text already and is just shown or
    // hidden.
    for (WrappingLabel* label : {message_, issue_, draftTitle_, draftError_, draftWarning_, modifierNote_})
        column->addWidget(label);

    label_ = new QLineEdit(this);
    label_->setPlaceholderText(QStringLiteral("Optional label, such as Dictation"));
    label_->setAccessibleName(QStringLiteral("Shortcut label"));
    column->addWidget(label_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    save_ = new QPushButton(QStringLiteral("Save shortcut"), this);
    retry_ = new QPushButton(QStringLiteral("Retry"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // The window's cancel action: a button shortcut is live only while the
    // button shows, so Escape cancels exactly while the panel is open.
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    for (QPushButton* b : {save_, retry_, cancel_})
        buttons->addWidget(b);
    buttons->addStretch();
    column->addLayout(buttons);

    connect(save_, &QPushButton::clicked, this, [this] {
        audio_.saveRecordedShortcut(label_->text().toStdString());
        refresh();
    });
    // A retry passes on the id of the draft, or nullopt when nothing was captured yet. The id is
    // copied before the call, so the service may replace the draft meanwhile.
    connect(retry_, &QPushButton::clicked, this, [this] {
        const auto& draft = audio_.shortcutRecording().draft;
        audio_.beginShortcutRecording(draft ? std::optional<Uuid>(draft->id) : std::nullopt, true);
        refresh();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        audio_.cancelShortcutRecording();
        refresh();
    });
    refresh();
}

QString ShortcutRecorderPanel::label() const { return label_->text(); }

void ShortcutRecorderPanel::setLabel(const QString& label)
{
    // Setting equal text again would still move the cursor to the end and clear the undo history.
    if (label_->text() != label)
        label_->setText(label);
}

void ShortcutRecorderPanel::refresh()
{
    const ShortcutRecordingState& recording = audio_.shortcutRecording();
    message_->setTextIfChanged(text(recording.message));
    showText(issue_, audio_.shortcutIssue());

    // The candidate shows once every key is released.
    const bool released = recording.draft.has_value() && !recording.active;
    std::optional<std::string> title;
    // Stays as built while keys are held, so the error and warning lines have nothing to show.
    ShortcutValidation::Result inspection;
    if (released) {
        title = recording.draft->title();
        inspection = ShortcutValidation::inspect(*recording.draft, audio_.holdTriggers());
    }
    showText(draftTitle_, title);
    showText(draftError_, inspection.error);
    showText(draftWarning_, inspection.warning);
    // `released` comes first because it guarantees that the draft exists before it is read.
    const bool modifiersOnly = released && !recording.draft->keyCode;
    if (modifierNote_->isHidden() == modifiersOnly)
        modifierNote_->setVisible(modifiersOnly);

    // An error blocks saving; a warning is shown but leaves the button enabled.
    save_->setEnabled(released && !inspection.error);
}

// The accent colour is resolved on each paint, and its own alpha is replaced by fillOpacity.
void ShortcutRecorderPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Brand::accent().resolve();
    fill.setAlphaF(float(fillOpacity));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, fill);
}

} // namespace ov
