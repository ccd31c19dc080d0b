#pragma once
// A group of widgets laid out by the first of several arrangements that
// fits the offered width, such as all buttons in one row, else the first
// two in a row with the third beneath. An arrangement is a list of rows,
// each a list of indices into the widgets; rows stack with `spacing`
// between them, widgets in a row with `spacing` between them, aligned to
// the leading edge at their size hints.
//
// A switch changes the height, which can make a scroll bar come or go and
// so change the width offered again. To keep that from oscillating, going
// back to a wider arrangement needs `hysteresis` pixels more than it
// strictly takes (24 px, more than a scroll bar's width); going to a
// narrower one happens as soon as the current one does not fit. Main
// thread only.

#include <QWidget>

#include <vector>

namespace ov {

class WidthFitRow : public QWidget {
    Q_OBJECT

public:
    using Row = std::vector<int>;
    using Arrangement = std::vector<Row>;

    static constexpr int defaultSpacing = 8;
    static constexpr int hysteresis = 24;

    // Takes the widgets as children. `arrangements` from the widest to the
    // narrowest; the last one is used when none fits.
    WidthFitRow(std::vector<QWidget*> widgets, std::vector<Arrangement> arrangements, QWidget* parent = nullptr);

    void setSpacing(int spacing);
    int spacing() const { return spacing_; }
    // The index of the arrangement in use.
    int current() const { return current_; }
    // The width arrangement `index` needs: its widest row.
    int neededWidth(int index) const;
    // The arrangement chosen for `width`, starting from the one in use.
    int choose(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void arrangementChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSize rowSize(const Row& row) const;
    int height(int index) const;
    void place();

    std::vector<QWidget*> widgets_;
    std::vector<Arrangement> arrangements_;
    int spacing_ = defaultSpacing;
    int current_ = 0;
};

} // namespace ov
