#pragma once
// A text of the views that keeps the width it is offered and grows to as
// many lines as it needs. The text is always plain (`Qt::PlainText`):
// labels, device names and driver texts come from outside, and markup in
// them shows as typed. Its colour is an adaptive tone (secondary text by
// default, or orange, the accent...), resolved when painting so that a
// change of the colour scheme recolours it at once. A label made not to
// wrap (`setWrapping(false)`) stays on one line. Main thread only.

#include "Brand.h"

#include <QLabel>

namespace ov {

class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    // The tone defaults to the secondary text colour.
    explicit WrappingLabel(const QString& text = {}, QWidget* parent = nullptr);
    WrappingLabel(const QString& text, const QFont& font, const AdaptiveColor& tone, QWidget* parent = nullptr);

    const AdaptiveColor& tone() const { return tone_; }
    // Repaints only; the size does not depend on the colour.
    void setTone(const AdaptiveColor& tone);
    // Sets the text only when it differs, so an unchanged refresh costs no
    // relayout.
    void setTextIfChanged(const QString& text);
    void setWrapping(bool on);

    // The text fits the label's rectangle at its current size.
    bool textFits() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AdaptiveColor tone_;
};

} // namespace ov
