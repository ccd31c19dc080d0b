#pragma once
// Checks a whole window for text that the user could not read: a label, a
// button or a field whose text needs more room than its rectangle gives
// (a cut line, a clipped word), and visible text widgets that overlap.
// Each finding is one readable line naming the widget and its text.

#include "Appearance.h"
#include "WrappingLabel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov::testing {

// Where the view tests save their pictures: build/screenshots/ of the source tree.
// A window `width` × `height` whose whole content is a frameless scroll area
// holding what `make` builds in the given page widget (24 px around it), shown.
inline std::unique_ptr<QWidget> scrollingWindow(const std::function<QWidget*(QWidget* page)>& make, int width,
                                                int height)
{
    auto window = std::make_unique<QWidget>();
    window->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(window.get());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(24, 24, 24, 24);
    pageColumn->addWidget(make(page));
    pageColumn->addStretch();
    scroll->setWidget(page);
    column->addWidget(scroll);
    window->resize(width, height);
    window->show();
    return window;
}

inline QString screenshotFolder() { return QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots"); }

// A pixel within `tolerance` of `expected` in each channel.
inline ::testing::AssertionResult pixelNear(const QColor& actual, const QColor& expected, int tolerance)
{
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}


inline std::string describeWidget(const QWidget* w)
{
    QString text;
    if (auto* l = qobject_cast<const QLabel*>(w))
        text = l->text();
    else if (auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text().isEmpty() ? b->accessibleName() : b->text();
    else if (auto* c = qobject_cast<const QComboBox*>(w))
        text = c->currentText();
    else if (auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->placeholderText();
    return std::string(w->metaObject()->className()) + " \"" + text.left(60).toStdString() + "\"";
}

// The text widgets that are visible in `root` (not inside a combo box,
// whose parts it draws itself).
inline std::vector<QWidget*> visibleTextWidgets(QWidget* root)
{
    std::vector<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0)
            continue;
        const bool text = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                          qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w);
        bool insideCombo = false;
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            insideCombo = insideCombo || qobject_cast<QComboBox*>(p);
        if (text && !insideCombo)
            out.push_back(w);
    }
    return out;
}

inline std::vector<std::string> clippedTexts(QWidget* root)
{
    std::vector<std::string> found;
    for (QWidget* w : visibleTextWidgets(root)) {
        bool fits = true;
        if (auto* wl = qobject_cast<WrappingLabel*>(w)) {
            fits = wl->textFits();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->pixmap().isNull())
                continue;
            fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                 : l->sizeHint().width() <= l->width() && l->sizeHint().height() <= l->height();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text().isEmpty()) {
            continue; // a symbol alone (a stepper's arrows): no text to cut
        } else if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w)) {
            fits = w->minimumSizeHint().width() <= w->width() && w->minimumSizeHint().height() <= w->height();
        }
        if (!fits)
            found.push_back(describeWidget(w) + " " + std::to_string(w->width()) + "x" +
                            std::to_string(w->height()));
    }
    return found;
}

inline std::vector<std::string> overlappingTexts(QWidget* root)
{
    std::vector<std::string> found;
    const std::vector<QWidget*> widgets = visibleTextWidgets(root);
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        const QRect a(widgets[i]->mapTo(root, QPoint(0, 0)), widgets[i]->size());
        for (std::size_t j = i + 1; j < widgets.size(); ++j) {
            if (widgets[i]->isAncestorOf(widgets[j]) || widgets[j]->isAncestorOf(widgets[i]))
                continue;
            const QRect b(widgets[j]->mapTo(root, QPoint(0, 0)), widgets[j]->size());
            if (a.intersects(b))
                found.push_back(describeWidget(widgets[i]) + " overlaps " + describeWidget(widgets[j]));
        }
    }
    return found;
}

// Saves `window` in the light and the dark scheme as
// build/screenshots/<stem>-light.png and -dark.png, laid out again by `fit`
// after each switch, and checks each picture: `colour` looks at its pixels,
// and no text is cut or lies on another.
inline void shootBothSchemes(QWidget* window, const QString& stem, const std::function<void()>& fit,
                             const std::function<void(ColorScheme, const QImage&)>& colour)
{
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QString file =
            stem + (scheme == ColorScheme::dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
        SCOPED_TRACE(file.toStdString());
        Appearance::apply(scheme);
        fit();
        const QImage shot = window->grab().toImage();
        QDir().mkpath(screenshotFolder());
        shot.save(screenshotFolder() + QStringLiteral("/") + file);
        colour(scheme, shot);
        EXPECT_EQ(clippedTexts(window), std::vector<std::string>{});
        EXPECT_EQ(overlappingTexts(window), std::vector<std::string>{});
    }
}

} // namespace ov::testing
