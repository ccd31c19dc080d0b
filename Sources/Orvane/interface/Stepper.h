#pragma once
// A number the user changes in steps, never by typing: the value's text
// beside a pair of small up and down buttons. The model owns the value: a
// press asks for the next value (`valueRequested`, clamped to the range)
// and the view's refresh sets what the model kept, so a refused step snaps
// back. Assistive technology sees one spin box named by its accessibility
// label, with the value text as its value and increase and decrease
// actions. Main thread only.

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace ov {

class Stepper : public QWidget {
    Q_OBJECT

public:
    using Format = std::function<QString(int value)>;

    // `accessibleLabel` names the control for assistive technology.
    explicit Stepper(const QString& accessibleLabel, QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    void setStep(int step);
    // The value text; the default shows the number.
    void setFormat(Format format);
    // Shows `value` (clamped to the range); emits nothing.
    void setValue(int value);

    int value() const { return value_; }
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int step() const { return step_; }
    QString valueText() const;

    // One step up or down, as the buttons and assistive technology do.
    void stepUp();
    void stepDown();

    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    // The user asked for `value` (already within the range).
    void valueRequested(int value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void request(int value);
    void sync();

    int minimum_ = 0;
    int maximum_ = 100;
    int step_ = 1;
    int value_ = 0;
    Format format_;
    QLabel* text_;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace ov
