/*
 * Builds a column of an optional header, the meter pair and an overload warning, with sizes chosen
 * by the compact, embedded and dense flags. The meter view is handed the telemetry's meters
 * directly, while the warning listens to the telemetry's change signal and shows or hides itself.
 * The flags are applied once, in the constructor; changing the form means building a new block.
 */
#include "LiveMeters.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "Fonts.h"
#include "MeterPairView.h"
#include "SymbolLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <functional>

namespace ov {
namespace {

QLabel* secondaryLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Keeps Qt from guessing the format and reading a text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // The look's palette keeps the secondary text colour in this role.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

MeterOverloadWarning::MeterOverloadWarning(AudioTelemetry& telemetry, bool compact, QWidget* parent)
    : QWidget(parent), telemetry_(telemetry)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 12 : 10);
    auto* line = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QString::fromUtf8(label),
                                 Fonts::system(12, QFont::DemiBold), Appearance::orange(), this);
    line->setAccessibleName(QString::fromUtf8(accessibleLabel));
    column->addWidget(line);
    if (!compact) {
        // Created only in the full form; in the compact one the pointer stays null, which is what
        // `showsAdvice` reports.
        advice_ = secondaryLabel(QString::fromUtf8(advice), Fonts::system(12), this);
        advice_->setWordWrap(true);
        advice_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        column->addWidget(advice_);
    }
    connect(&telemetry_, &AudioTelemetry::valueChanged, this, &MeterOverloadWarning::refresh);
    // The signal tells only of later changes, so the current value is applied here.
    refresh();
}

void MeterOverloadWarning::refresh()
{
    setVisible(telemetry_.value().inputOverload);
}

int LiveMeters::meterHeight(bool compact, bool dense)
{
    // Compact wins over dense: with both set the height is 52.
    return compact ? 52 : dense ? 106 : 126;
}

LiveMeters::LiveMeters(AudioTelemetry& telemetry, bool compact, bool embedded, bool dense, QWidget* parent)
    : QWidget(parent), backed_(!compact && !embedded)
{
    auto* column = new QVBoxLayout(this);
    const int padding = compact || embedded ? 0 : 20;
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(compact ? 12 : 10);
    column->setAlignment(Qt::AlignTop);

    if (!compact) {
        header_ = new QWidget(this);
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SymbolLabel(QStringLiteral("waveform"), QStringLiteral("Live levels"),
                                       Fonts::rounded(dense ? 17 : 19, QFont::DemiBold), Appearance::primaryText(),
                                       header_),
                       0, Qt::AlignVCenter);
        row->addStretch(1);
        QFont caption = Fonts::system(9, QFont::Medium);
        caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        row->addWidget(secondaryLabel(QStringLiteral("RMS \u00b7 PEAK HOLD"), caption, header_), 0, Qt::AlignVCenter);
        column->addWidget(header_);
    }

    meters_ = new MeterPairView(telemetry.meters(), compact, this);
    meters_->setFixedHeight(meterHeight(compact, dense));
    meters_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    meters_->setToolTip(QString::fromUtf8(helpText));
    column->addWidget(meters_);

    warning_ = new MeterOverloadWarning(telemetry, compact, this);
    column->addWidget(warning_);
    // Vertically the size hint is the upper limit, so spare height goes to the neighbours and the
    // block grows only when the warning appears.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void LiveMeters::paintEvent(QPaintEvent*)
{
    // Without its own card the block leaves the host's background visible.
    if (!backed_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 22, 22);
    painter.fillPath(background, Brand::card().resolve());
}

} // namespace ov
