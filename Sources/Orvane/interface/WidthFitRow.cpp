/*
 * Measures each arrangement from the size hints of its shown widgets and places them by the first
 * arrangement that fits. Size hints and placement both measure through rowSize(), so the height
 * reported for a width agrees with the rows set there. Resizes, layout requests from children and
 * spacing changes all end in place(), which stores the choice in current_. Because choose() reads
 * current_, the same width can give different answers depending on the arrangement in use.
 */
#include "WidthFitRow.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace ov {

WidthFitRow::WidthFitRow(std::vector<QWidget*> widgets, std::vector<Arrangement> arrangements, QWidget* parent)
    : QWidget(parent), widgets_(std::move(widgets)), arrangements_(std::move(arrangements))
{
    // The list must never be empty: choose() and minimumSizeHint() index its last element.
    if (arrangements_.empty()) {
        Row all;
        for (int i = 0; i < int(widgets_.size()); ++i)
            all.push_back(i);
        arrangements_.push_back({all});
    }
    for (QWidget* widget : widgets_)
        widget->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WidthFitRow::setSpacing(int spacing)
{
    spacing_ = spacing;
    updateGeometry();
    place();
}

QSize WidthFitRow::rowSize(const Row& row) const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (int index : row) {
        QWidget* widget = widgets_.at(std::size_t(index));
        if (widget->isHidden())
            continue;
        const QSize hint = widget->sizeHint().expandedTo(widget->minimumSizeHint());
        width += hint.width();
        height = std::max(height, hint.height());
        ++shown;
    }
    // Gaps count only between shown widgets: three of width 50 at spacing 8 need 150 + 16 = 166. A
    // row with none shown gives 0 x 0.
    return {width + spacing_ * std::max(0, shown - 1), height};
}

int WidthFitRow::neededWidth(int index) const
{
    int width = 0;
    for (const Row& row : arrangements_.at(std::size_t(index)))
        width = std::max(width, rowSize(row).width());
    return width;
}

int WidthFitRow::height(int index) const
{
    int total = 0;
    int rows = 0;
    for (const Row& row : arrangements_.at(std::size_t(index))) {
        const int h = rowSize(row).height();
        // A row whose widgets are all hidden takes neither height nor a gap; place() skips it
        // likewise.
        if (h == 0)
            continue;
        total += h;
        ++rows;
    }
    return total + spacing_ * std::max(0, rows - 1);
}

int WidthFitRow::choose(int width) const
{
    const int last = int(arrangements_.size()) - 1;
    for (int i = 0; i < last; ++i) {
        // Wider than the one in use: only with the margin.
        const int margin = i < current_ ? hysteresis : 0;
        // If arrangement 0 needs 300 and 1 is in use, a width of 310 stays at 1 and 324 goes back
        // to 0; once 0 is in use it holds down to 300.
        if (neededWidth(i) + margin <= width)
            return i;
    }
    return last;
}

QSize WidthFitRow::sizeHint() const { return {neededWidth(0), height(0)}; }

QSize WidthFitRow::minimumSizeHint() const
{
    const int last = int(arrangements_.size()) - 1;
    return {neededWidth(last), height(last)};
}

int WidthFitRow::heightForWidth(int width) const { return height(choose(width)); }

void WidthFitRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool WidthFitRow::event(QEvent* event)
{
    // A child's size hint changed (a retitled button) or it was shown or
    // hidden: the arrangement may have to change.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
        return true;
    }
    return QWidget::event(event);
}

void WidthFitRow::place()
{
    const int chosen = choose(width());
    if (chosen != current_) {
        // Stored before updateGeometry(), since heightForWidth() chooses relative to current_.
        // Choosing again for the same width then gives the same index.
        current_ = chosen;
        updateGeometry();
        emit arrangementChanged(current_);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int y = 0;
    for (const Row& row : arrangements_[std::size_t(current_)]) {
        const int rowHeight = rowSize(row).height();
        if (rowHeight == 0)
            continue;
        int x = 0;
        for (int index : row) {
            QWidget* widget = widgets_[std::size_t(index)];
            if (widget->isHidden())
                continue;
            const QSize hint = widget->sizeHint().expandedTo(widget->minimumSizeHint());
            // When even the last arrangement is too wide, widgets are cut at the edge: in a width
            // of 100, two of 60 at spacing 8 get 60 and 32, and later ones get 0.
            const int w = std::min(hint.width(), std::max(0, width() - x));
            // x counts from the leading edge, so right to left mirrors it: width 200, x 0, w 60
            // starts at 140.
            const QRect cell(rtl ? width() - x - w : x, y + (rowHeight - hint.height()) / 2, w, hint.height());
            widget->setGeometry(cell);
            x += hint.width() + spacing_;
        }
        y += rowHeight + spacing_;
    }
}

} // namespace ov
