/*
 * Keeps a separate shadow widget behind a target by listening to the target's events. A parent
 * change goes through attach(), which rebuilds the sibling; geometry, visibility, stacking and
 * enabled changes go straight to refresh(). Both refresh() and the sibling's painting call the
 * same look function, so a look change that comes with none of these events needs an explicit
 * refresh().
 */
#include "ShadowUnderlay.h"

#include "LookAccessibility.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace ov {

namespace {

class ShadowWidget final : public QWidget {
public:
    ShadowWidget(QWidget* parent, const ShadowUnderlay::LookFunction& look) : QWidget(parent), look_(look)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setProperty(LookAccessibility::hiddenProperty, true);
    }

    QRect shape; // the target's rectangle in this widget's coordinates

protected:
    void paintEvent(QPaintEvent*) override
    {
        const std::optional<ShadowUnderlay::Look> look = look_();
        if (!look)
            return;
        QPainter p(this);
        p.setOpacity(look->opacity);
        look->shadow.paint(p, QRectF(shape));
    }

private:
    const ShadowUnderlay::LookFunction& look_;
};

} // namespace

ShadowUnderlay::ShadowUnderlay(QWidget* target, LookFunction look)
    : QObject(target), target_(target), look_(std::move(look))
{
    target_->installEventFilter(this);
    attach();
}

// The sibling holds a reference to look_, so it has to go before the members do. The QPointer is
// already null if the shared parent deleted it first.
ShadowUnderlay::~ShadowUnderlay() { delete shadow_.data(); }

bool ShadowUnderlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::ParentChange:
            attach();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::ZOrderChange:
        case QEvent::EnabledChange:
            refresh();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void ShadowUnderlay::attach()
{
    QWidget* parent = target_->isWindow() ? nullptr : target_->parentWidget();
    if (shadow_ && shadow_->parentWidget() == parent)
        return;
    // Deleting clears the QPointer, so without a parent the refresh() below finds no sibling and
    // returns.
    delete shadow_.data();
    if (parent)
        shadow_ = new ShadowWidget(parent, look_);
    refresh();
}

void ShadowUnderlay::refresh()
{
    auto* shadow = static_cast<ShadowWidget*>(shadow_.data());
    if (!shadow)
        return;
    const std::optional<Look> look = look_();
    // Shown with the target, hidden only when the target was hidden by hand
    // or has no shadow now.
    const bool hiddenByHand = target_->isHidden() && target_->testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (!look || hiddenByHand) {
        shadow->hide();
        return;
    }
    const QMargins m = look->shadow.extent();
    // With margins of 10, 6, 10 and 14 (left, top, right, bottom), a 100x40 target at (20, 30)
    // gives a 120x60 sibling at (10, 24), and the shape inside it starts at (10, 6).
    shadow->setGeometry(target_->geometry().marginsAdded(m));
    shadow->shape = QRect(QPoint(m.left(), m.top()), target_->size());
    shadow->stackUnder(target_);
    shadow->show();
    shadow->update();
}

} // namespace ov
