/*
 * Switches one row between a menu that starts an override and a label with a link that ends it.
 * Both actions call the energy controller and then refresh(), which reads the remaining time back
 * and decides what to show. No timer or subscription runs here, so the host has to call refresh()
 * for the time to move on.
 */
#include "KeepProcessingControls.h"

#include "Appearance.h"
#include "AudioService.h"
#include "EnergyController.h"
#include "Fonts.h"
#include "LinkButton.h"
#include "PullDownButton.h"
#include "SymbolIcons.h"
#include "SymbolLabel.h"
#include "WrappingLabel.h"

#include <QHBoxLayout>

namespace ov {

namespace {

constexpr int symbolSide = 15; // px, beside the 13 pt menu title

} // namespace

KeepProcessingControls::KeepProcessingControls(AudioService& audio, EnergyController& energy, QWidget* parent)
    : QWidget(parent), audio_(audio), energy_(energy)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    menu_ = new PullDownButton(QStringLiteral("Keep Processing…"), this);
    menu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    SymbolIcons::attach(menu_, QStringLiteral("cup.and.saucer"), symbolSide);
    // The key of each item is its length in seconds as text: "For 1 hour" carries "3600", which
    // the handler below turns back into the number 3600 for the controller.
    menu_->setItems({{QString::number(oneHour), QStringLiteral("For 1 hour"), true, false, false},
                     {QString::number(twoHours), QStringLiteral("For 2 hours"), true, false, false}});
    keeping_ = new SymbolLabel(QStringLiteral("cup.and.saucer"), QString(), Fonts::system(12),
                               Appearance::primaryText(), this);
    keeping_->setWrapping(false);
    end_ = new LinkButton(QStringLiteral("End override"), this);
    end_->setFont(Fonts::system(12));
    row->addWidget(menu_);
    row->addWidget(keeping_);
    row->addStretch(1);
    row->addSpacing(6);
    row->addWidget(end_);

    connect(menu_, &PullDownButton::itemTriggered, this, [this](const QString& key) {
        energy_.keepProcessing(key.toDouble());
        refresh();
    });
    connect(end_, &LinkButton::clicked, this, [this] {
        energy_.endKeepProcessing();
        refresh();
    });
    refresh();
}

void KeepProcessingControls::refresh()
{
    const bool busy = audio_.busy();
    if (isEnabled() == busy)
        setEnabled(!busy);
    // No value means no override is running. The menu and the label with its link test the same
    // result, so one or the other is shown.
    const std::optional<int> left = energy_.keepRemaining();
    menu_->setVisible(!left);
    keeping_->setVisible(left.has_value());
    end_->setVisible(left.has_value());
    // Unavailable while processing is not requested, as an override does not start a stopped
    // microphone.
    menu_->setEnabled(audio_.requested() && !busy);
    if (left)
        keeping_->setText(QStringLiteral("Keeping on · %1")
                              .arg(QString::fromStdString(EnergyController::remainingLabel(*left))));
}

} // namespace ov
