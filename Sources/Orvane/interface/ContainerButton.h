#pragma once
// A button made of child widgets laid out inside it (a symbol, a name, a
// badge): the whole padded rectangle is the hit area, the children only
// paint. It paints an optional rounded fill (a card row's tint), a faint
// raised fill while hovered and an accent ring with keyboard focus, and
// dims itself with its children to 45 % when disabled. Its accessible value
// is the text its owner keeps through `setAccessibleValue`. Main thread
// only.

#include "Brand.h"

#include <QAbstractButton>
#include <optional>

namespace ov {

class ContainerButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ContainerButton(QWidget* parent = nullptr);

    // A fill of `color` at `opacity` in a rounded rectangle of `radius`.
    void setFill(const AdaptiveColor& color, qreal opacity, qreal radius);
    void setHoverFill(bool on) { hoverFill_ = on; }
    void setAccessibleValue(const QString& value);
    QString accessibleValue() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Dims `widget` and everything in it to 45 % while it is disabled; for
    // the `changeEvent` of widgets whose children paint themselves.
    static void dimWhenDisabled(QWidget& widget, QEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Fill {
        AdaptiveColor color;
        qreal opacity = 1;
        qreal radius = 0;
    };
    std::optional<Fill> fill_;
    bool hoverFill_ = true;
    bool keyboardFocus_ = false;
};

} // namespace ov
