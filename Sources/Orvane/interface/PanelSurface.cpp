#include "PanelSurface.h"

#include "AccessibilityOptions.h"
#include "Appearance.h"
#include "Brand.h"
#include "LookAccessibility.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ov {

namespace {

// The shadow below one panel: follows the panel's geometry, visibility and
// stacking, takes no input and is invisible to assistive technology.
class PanelShadow final : public QWidget {
public:
    explicit PanelShadow(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setProperty(LookAccessibility::hiddenProperty, true);
    }

    QRect panel; // the panel's rectangle in this widget's coordinates

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        PanelSurface::shadow(Appearance::current()).paint(p, QRectF(panel));
    }
};

} // namespace

PanelSurface::PanelSurface(QWidget* parent) : QWidget(parent)
{
    attachShadow();
    connect(&AccessibilityOptions::shared(), &AccessibilityOptions::changed, this, qOverload<>(&QWidget::update));
}

PanelSurface::~PanelSurface() { delete shadow_.data(); }

SoftShadow PanelSurface::shadow(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    return SoftShadow{cornerRadius, 9, QPointF(0, 4), QColor::fromRgbF(0, 0, 0, dark ? 0.08f : 0.025f)};
}

void PanelSurface::paint(QPainter& painter, const QRectF& rect, bool opaque, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QColor card = Brand::card().resolve(scheme);
    QColor top = Brand::raised().resolve(scheme);
    if (opaque)
        top = card;
    else
        top.setAlphaF(dark ? 0.56f : 0.55f);
    QColor border = Brand::border().resolve(scheme);
    border.setAlphaF(opaque ? 1.0f : 0.6f);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    fill.setColorAt(0, top);
    fill.setColorAt(1, card);
    painter.fillPath(shape, fill);
    // A 1 px line along the inside edge: its centre half a pixel in.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
    painter.restore();
}

void PanelSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), AccessibilityOptions::shared().reduceTransparency(), Appearance::current());
}

bool PanelSurface::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        attachShadow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::ZOrderChange:
        syncShadow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void PanelSurface::attachShadow()
{
    QWidget* parent = isWindow() ? nullptr : parentWidget();
    if (shadow_ && shadow_->parentWidget() == parent)
        return;
    delete shadow_.data();
    if (parent)
        shadow_ = new PanelShadow(parent);
    syncShadow();
}

void PanelSurface::syncShadow()
{
    auto* shadow = static_cast<PanelShadow*>(shadow_.data());
    if (!shadow)
        return;
    const QMargins m = PanelSurface::shadow(Appearance::current()).extent();
    shadow->setGeometry(geometry().marginsAdded(m));
    shadow->panel = QRect(QPoint(m.left(), m.top()), size());
    shadow->stackUnder(this);
    // Shown with the panel: hidden only when the panel was hidden by hand.
    shadow->setVisible(!(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)));
    shadow->update();
}

} // namespace ov
