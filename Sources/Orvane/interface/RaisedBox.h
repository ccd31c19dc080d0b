#pragma once
// The rounded box around a device menu in the dashboard's route and
// listening panels: `Brand.raised` in a rounded rectangle of radius 11,
// resolved when painting. Main thread only.

#include <QWidget>

namespace ov {

class RaisedBox final : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 11;

    explicit RaisedBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace ov
