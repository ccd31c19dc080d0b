/*
 * A label that fills itself: each telemetry change runs refresh() directly, which formats the
 * whole report again and hands it to the label.
 */
#include "TechnicalDetailsView.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Fonts.h"
#include "TechnicalDetails.h"

namespace ov {

TechnicalDetailsView::TechnicalDetailsView(AudioTelemetry& telemetry, QWidget* parent)
    : WrappingLabel(QString(), Fonts::monospaced(12), Appearance::secondaryText(), parent), telemetry_(telemetry)
{
    setObjectName(QStringLiteral("TechnicalDetails"));
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connect(&telemetry_, &AudioTelemetry::valueChanged, this, &TechnicalDetailsView::refresh);
    // Shows the report already at hand, without waiting for the next change.
    refresh();
}

void TechnicalDetailsView::refresh()
{
    setTextIfChanged(QString::fromStdString(TechnicalDetails::text(telemetry_.value())));
}

} // namespace ov
