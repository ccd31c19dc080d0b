#pragma once
// The title of every device menu: one line of the device's name in the
// system font at 12 points, medium weight, primary colour, losing its middle
// (not its end, where names differ least) when the width is short; the
// elision is redone on every resize. Device names come from outside, so the
// text is always plain: markup in a name shows as typed. Main thread only.

#include <QWidget>

namespace ov {

class DeviceMenuLabel : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal fontSize = 12;

    explicit DeviceMenuLabel(const QString& title = {}, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    void setTitle(const QString& title);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString title_;
};

} // namespace ov
