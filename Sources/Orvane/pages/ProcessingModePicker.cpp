/*
 * Shows the processing mode of the service and passes the user's choices to it. The service holds
 * the truth: a pick in the menu or a press of the button calls the service and then refresh() at
 * once, while changes the service announces go through scheduler_ to the same refresh(). That
 * method reads the service afresh and writes into widgets the constructor has made once, so it
 * must not run before they exist. The status symbol is drawn by showSymbol() and drawn again when
 * the palette changes.
 */
#include "ProcessingModePicker.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Fonts.h"
#include "LookAccessibility.h"
#include "SymbolIcons.h"
#include "WrappingLabel.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace ov {

namespace {

constexpr int symbolSide = 14; // px, beside 12 pt text

QString text(const std::string& s) { return QString::fromStdString(s); }

} // namespace

ProcessingModePicker::ProcessingModePicker(AudioService& audio, bool compact, QWidget* parent)
    : QWidget(parent), audio_(audio), compact_(compact), scheduler_(this, [this] { refresh(); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* menuRow = new QHBoxLayout;
    menuRow->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Processing mode"), this);
    title->setTextFormat(Qt::PlainText);
    mode_ = new QComboBox(this);
    // The order of the items is a contract: index 0 is Always On and index 1 is Push to Process,
    // both in the handler below and in refresh().
    mode_->addItem(QStringLiteral("Always On"));
    mode_->addItem(QStringLiteral("Push to Process"));
    mode_->setAccessibleName(QStringLiteral("Processing mode"));
    mode_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    title->setBuddy(mode_);
    menuRow->addWidget(title);
    menuRow->addWidget(mode_);
    menuRow->addStretch();
    column->addLayout(menuRow);

    description_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::secondaryText(), this);
    column->addWidget(description_);
    // The compact form has the label too, just hidden, so description() never returns null;
    // refresh() leaves its text empty there.
    description_->setVisible(!compact);

    status_ = new QWidget(this);
    auto* statusRow = new QHBoxLayout(status_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    statusIcon_ = new QLabel(status_);
    statusIcon_->setFixedSize(symbolSide, symbolSide);
    statusIcon_->setProperty(LookAccessibility::hiddenProperty, true);
    statusTitle_ = new WrappingLabel(QString(), Fonts::system(12, QFont::Medium), Appearance::primaryText(), status_);
    statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
    statusRow->addWidget(statusTitle_, 1);
    column->addWidget(status_);

    issue_ = new WrappingLabel(QString(), Fonts::system(11), Appearance::orange(), this);
    column->addWidget(issue_);
    enable_ = new QPushButton(enableTitle, this);
    enable_->setToolTip(enableHelp);
    enable_->setAccessibleDescription(enableHelp);
    // Maximum keeps the button from growing beyond its size hint when the column is wide.
    enable_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    column->addWidget(enable_, 0, Qt::AlignLeading);

    // `activated` comes from the user's pick and not from setCurrentIndex(), so refresh() cannot
    // trigger this handler. It also comes when the present item is picked again. The refresh
    // afterwards puts the menu back if the service kept its old mode.
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        audio_.setProcessingMode(index == 1 ? ProcessingMode::pushToProcess : ProcessingMode::alwaysOn);
        refresh();
    });
    connect(enable_, &QPushButton::clicked, this, [this] {
        audio_.rearmShortcutObservation();
        refresh();
    });

    // The status line follows every input of the service's status title.
    const auto later = [this] { scheduler_.schedule(); };
    connect(&audio_, &AudioService::processingModeChanged, this, later);
    connect(&audio_, &AudioService::requestedChanged, this, later);
    connect(&audio_, &AudioService::shortcutIssueChanged, this, later);
    connect(&audio_, &AudioService::shortcutHeldChanged, this, later);
    connect(&audio_, &AudioService::shortcutHealthChanged, this, later);
    connect(&audio_, &AudioService::recordingShortcutChanged, this, later);
    connect(&audio_, &AudioService::processingPresentationChanged, this, later);
    connect(&audio_, &AudioService::statusChanged, this, later);
    connect(&audio_, &AudioService::busyChanged, this, later);
    connect(&audio_, &AudioService::isRunningChanged, this, later);
    connect(&audio_, &AudioService::captureIsLiveChanged, this, later);
    connect(&audio_, &AudioService::workerReportStaleChanged, this, later);
    connect(&audio_, &AudioService::deliveryWarningChanged, this, later);
    connect(&audio_, &AudioService::lastRouteErrorChanged, this, later);
    connect(&audio_.telemetry(), &AudioTelemetry::valueChanged, this, later);
    connect(&audio_.energy(), &EnergyController::reasonChanged, this, later);
    // The texts start out empty and the push-mode parts are not hidden yet; this first pass brings
    // both in line with the service.
    refresh();
}

void ProcessingModePicker::refresh()
{
    const bool push = audio_.processingMode() == ProcessingMode::pushToProcess;
    {
        // Moving the index here is not a choice of the user, so listeners of the menu's signals
        // should not hear of it. The block ends with this scope.
        const QSignalBlocker block(mode_);
        const int index = push ? 1 : 0;
        if (mode_->currentIndex() != index)
            mode_->setCurrentIndex(index);
    }
    if (!compact_)
        description_->setTextIfChanged(text(audio_.processingModeDescription()));

    status_->setVisible(push);
    if (push) {
        // While processing is not requested the fixed stopped text stands in for the service's
        // title.
        statusTitle_->setTextIfChanged(audio_.requested() ? text(audio_.energyStatusTitle()) : stoppedTitle);
        showSymbol(audio_.pushStandby() ? QStringLiteral("pause.circle") : QStringLiteral("waveform"));
    }
    const auto& issue = audio_.shortcutIssue();
    // A reason alone is not enough: in Always On an existing issue stays unshown, together with
    // the button.
    const bool showIssue = push && issue.has_value();
    issue_->setVisible(showIssue);
    enable_->setVisible(showIssue);
    if (showIssue)
        issue_->setTextIfChanged(text(*issue));
}

void ProcessingModePicker::showSymbol(const QString& symbol)
{
    // The same name is skipped only while a picture is there. The second test is what lets
    // changeEvent() force a new drawing by clearing the label first.
    if (symbol == statusSymbol_ && !statusIcon_->pixmap().isNull())
        return;
    statusSymbol_ = symbol;
    statusIcon_->setPixmap(SymbolIcons::pixmap(symbol, QSize(symbolSide, symbolSide), devicePixelRatioF(),
                                               Appearance::primaryText().resolve()));
}

void ProcessingModePicker::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new colour scheme: the symbol is tinted again.
    if (event->type() == QEvent::PaletteChange && !statusSymbol_.isEmpty()) {
        // Without clear() the unchanged name would make showSymbol() return early and the old tint
        // would stay. An empty name means no symbol has been drawn yet, so there is nothing to
        // redo.
        statusIcon_->clear();
        showSymbol(statusSymbol_);
    }
}

} // namespace ov
