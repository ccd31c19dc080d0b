#pragma once
// The padded container of every dashboard, settings and energy card: its
// contents in a column aligned to the leading edge (spacing 16, padding 20),
// as wide as it is offered, as high as its contents or, with `fillHeight`,
// as high as it is offered, on a `PanelSurface`. Main thread only.

#include "PanelSurface.h"

class QVBoxLayout;

namespace ov {

class Card : public PanelSurface {
    Q_OBJECT

public:
    static constexpr int spacing = 16;
    static constexpr int padding = 20;

    explicit Card(bool fillHeight = false, QWidget* parent = nullptr);

    bool fillHeight() const { return fillHeight_; }
    // The column the card's contents go into.
    QVBoxLayout* content() const { return content_; }
    void addWidget(QWidget* widget);

    // With wrapping text inside, the height its contents need at the
    // current width: a card that is not stretched may grow no higher than
    // its size hint, and a hint taken at another width would cut the last
    // lines of a card made narrower.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fillHeight_;
    QVBoxLayout* content_;
};

} // namespace ov
