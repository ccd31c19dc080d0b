#pragma once
// A button that reads as a link: its title in the accent colour, no frame
// and no fill, underlined while hovered, dimmed when disabled, with a
// pointing-hand cursor and a focus underline for keyboard focus. The title
// is plain text. Main thread only.

#include <QAbstractButton>

namespace ov {

class LinkButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit LinkButton(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

} // namespace ov
