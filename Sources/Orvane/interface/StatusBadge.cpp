/*
 * Shows the service's processing state as a small painted capsule. A change relay on the service
 * and its energy controller calls refresh(), which derives the title and presentation, stores them
 * and schedules a repaint. Painting, size hint and accessibility read those stored copies, so they
 * agree with each other until the next refresh().
 */
#include "StatusBadge.h"

#include "Appearance.h"
#include "AudioService.h"
#include "Brand.h"
#include "ChangeSignals.h"
#include "EnergyController.h"
#include "Fonts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace ov {
namespace {

constexpr qreal dotSide = 7;
constexpr qreal spacing = 6;
constexpr qreal paddingX = 11;
constexpr qreal paddingY = 8;

QFont titleFont()
{
    return Fonts::system(12, QFont::DemiBold);
}

// One element for assistive technology: "Processing status" with the title
// as its value; the dot and the text inside are not separate elements.
class BadgeAccessible final : public QAccessibleWidget {
public:
    explicit BadgeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override
    {
        // The cast holds because badgeAccessible() creates this interface only for a StatusBadge.
        const auto* badge = static_cast<const StatusBadge*>(widget());
        switch (kind) {
        case QAccessible::Name:
            return QStringLiteral("Processing status");
        case QAccessible::Value:
        case QAccessible::Description:
            return badge->title();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
    int childCount() const override { return 0; }
};

// Qt offers the factory objects of other classes too; returning null leaves them to the other
// factories.
QAccessibleInterface* badgeAccessible(const QString&, QObject* object)
{
    if (auto* badge = qobject_cast<StatusBadge*>(object))
        return new BadgeAccessible(badge);
    return nullptr;
}

} // namespace

StatusBadge::StatusBadge(AudioService& audio, QWidget* parent) : QWidget(parent), audio_(audio)
{
    // Factories are registered for the whole application, so the static initialiser installs this
    // one with the first badge and later badges skip it.
    static const bool installed = [] {
        QAccessible::installFactory(badgeAccessible);
        return true;
    }();
    (void)installed;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* relay = new ChangeRelay(this, [this] { refresh(); });
    relay->follow(&audio_);
    relay->follow(&audio_.energy());
    refresh();
}

// The order matters: with a stale report, a delivery warning and a live bypassed capture all at
// once, the energy title wins. Bypass without a live capture also falls through to the energy
// title.
QString StatusBadge::title(bool workerReportStale, bool deliveryWarning, bool captureIsLive, bool bypass,
                           const std::string& energyStatusTitle)
{
    if (workerReportStale)
        return QString::fromStdString(energyStatusTitle);
    if (deliveryWarning)
        return QStringLiteral("Delivery recovering");
    if (captureIsLive && bypass)
        return QStringLiteral("Bypassed");
    return QString::fromStdString(energyStatusTitle);
}

void StatusBadge::refresh()
{
    // The class name is needed in the call because the local variable being declared already hides
    // the member functions called title.
    const QString title = StatusBadge::title(audio_.workerReportStale(), audio_.deliveryWarning().has_value(),
                                             audio_.captureIsLive(), audio_.bypass(), audio_.energyStatusTitle());
    const ProcessingPresentation presentation = audio_.processingPresentation();
    // Repeated notifications with nothing new end here, without a repaint or an accessibility
    // event.
    if (title == title_ && presentation == presentation_)
        return;
    // The width follows the title, while the dot keeps its size in each presentation, so a colour
    // change alone needs no new layout.
    const bool resized = title != title_;
    title_ = title;
    presentation_ = presentation;
    if (resized)
        updateGeometry();
    update();
    QAccessibleValueChangeEvent event(this, title_);
    QAccessible::updateAccessibility(&event);
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    const qreal width = paddingX + dotSide + spacing + metrics.horizontalAdvance(title_) + paddingX;
    const qreal height = paddingY + std::max(dotSide, metrics.height()) + paddingY;
    // toSize() rounds to nearest and may lose up to half a pixel of text width; the extra pixel
    // covers that. A width of 100.4 becomes 100, then 101.
    return QSizeF(width, height).toSize() + QSize(1, 0);
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    QColor fill = Brand::accent().resolve();
    fill.setAlphaF(0.08f);
    painter.fillPath(capsule, fill);

    const QColor dot = presentation_ == ProcessingPresentation::unavailable ? Appearance::orange().resolve()
                       : presentation_ == ProcessingPresentation::processing ? Brand::accent().resolve()
                                                                              : Appearance::secondaryText().resolve();
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot);
    painter.drawEllipse(QRectF(paddingX, (bounds.height() - dotSide) / 2, dotSide, dotSide));

    painter.setFont(titleFont());
    painter.setPen(Appearance::primaryText().resolve());
    // The text starts at 11 + 7 + 6 = 24 and keeps the right padding free: in a badge 120 wide it
    // gets 120 - 22 - 7 - 6 = 85 and ends at 109.
    const QRectF text(paddingX + dotSide + spacing, 0, bounds.width() - paddingX * 2 - dotSide - spacing,
                      bounds.height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title_);
}

} // namespace ov
