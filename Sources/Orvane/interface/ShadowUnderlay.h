#pragma once
// The soft shadow of a widget, drawn by a sibling stacked just below it so
// that it reaches past the widget's rectangle: the widget keeps the size and
// place its layout gives it (no margin reserved for the shadow) and no
// graphics effect re-renders its contents. The sibling follows the widget's
// geometry, visibility, stacking and parent, takes no input, is hidden from
// assistive technology and goes with the widget. Main thread only.

#include "SoftShadow.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace ov {

class ShadowUnderlay final : public QObject {
    Q_OBJECT

public:
    struct Look {
        SoftShadow shadow;
        qreal opacity = 1; // the widget's whole-view opacity, which the shadow shares
    };
    // The shadow to draw now; nothing: none at the moment.
    using LookFunction = std::function<std::optional<Look>()>;

    // Owned by `target`.
    ShadowUnderlay(QWidget* target, LookFunction look);
    ~ShadowUnderlay() override;

    // Follows a change of the look (state, scheme) at once.
    void refresh();
    // The sibling that draws the shadow; null while the target has no parent.
    QWidget* widget() const { return shadow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();

    QWidget* target_;
    LookFunction look_;
    QPointer<QWidget> shadow_;
};

} // namespace ov
