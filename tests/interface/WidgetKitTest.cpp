// The small controls the pages are built from, on the offscreen platform:
// what they show, what they ask the model for, and what assistive
// technology sees of them.

#include "Card.h"
#include "DisclosureGroup.h"
#include "LinkButton.h"
#include "LookApplication.h"
#include "PullDownButton.h"
#include "Stepper.h"
#include "WidthFitRow.h"
#include "WrappingLabel.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

// Qt needs an application object before the first widget is made, so that is arranged once for the
// whole suite.
class WidgetKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { lookApplication(); }
};

// textFits() is tested on both sides of the limit: in height for wrapped text, in width for a
// single line.
TEST_F(WidgetKitTest, WrappingLabelShowsMarkupAsTypedAndGrowsToItsLines)
{
    WrappingLabel label(QStringLiteral("<b>Desk</b> & Mic one two three four five six seven eight nine ten"));
    // Plain text is what makes the tags and the ampersand appear as typed instead of being read as
    // markup.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    const int wide = label.heightForWidth(400);
    const int narrow = label.heightForWidth(90);
    EXPECT_GT(narrow, wide * 2) << "a narrow width takes more lines";

    label.resize(90, narrow);
    EXPECT_TRUE(label.textFits());
    // The width is unchanged and 4 pixels of the needed height are missing, which is enough to cut
    // the last line.
    label.resize(90, narrow - 4);
    EXPECT_FALSE(label.textFits()) << "a cut last line";

    WrappingLabel line(QStringLiteral("Check needed"));
    line.setWrapping(false);
    // The size hint is exactly what one unwrapped line needs, so taking 3 pixels off its width
    // below must make the check fail.
    line.resize(line.sizeHint());
    EXPECT_TRUE(line.textFits());
    line.resize(line.sizeHint().width() - 3, line.sizeHint().height());
    EXPECT_FALSE(line.textFits());
}

// The height of the note depends on its width, and the card has to pass that on to the layout
// around it. Going back to a narrow width catches a height kept from the wide one.
TEST_F(WidgetKitTest, CardIsAsHighAsItsWrappedTextNeedsAtEveryWidth)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* card = new Card;
    auto* note = new WrappingLabel(QStringLiteral(
        "Standby still uses the microphone and sends silence, never raw audio. Nothing is recorded or uploaded. "
        "Voice Activated remains unavailable. Select Orvane Mic in receiving apps."));
    card->addWidget(note);
    column->addWidget(card);
    // Takes up the spare height of the tall window. Without it the layout could stretch the card
    // beyond its text.
    column->addStretch();
    window.show();
    // Narrow first, then wide, then narrow again: each time the whole text
    // shows and the card ends right below it.
    for (int width : {260, 900, 320}) {
        SCOPED_TRACE(width);
        window.resize(width, 900);
        // Handling the resize can post further layout requests; the second call delivers those
        // before anything is measured.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(note->textFits()) << note->width() << "x" << note->height();
        // Padding above and below is all the card may add; any leftover space fails the check.
        EXPECT_EQ(card->height(), note->height() + 2 * Card::padding);
    }
}

// The stepper only asks and never changes its own value. Steps are cut to the range: 118 + 5 would
// be 123 and asks for 120, 7 - 5 would be 2 and asks for 5. At a limit the button is disabled and
// nothing is asked.
TEST_F(WidgetKitTest, StepperAsksForTheNextValueWithinItsRange)
{
    struct Case {
        const char* name;
        int value;
        bool up;
        int expected; // -1: nothing asked
    };
    // Range 5...120, step 5.
    const Case cases[] = {
        {"up", 30, true, 35},
        {"down", 30, false, 25},
        {"up to the maximum", 118, true, 120},
        {"down to the minimum", 7, false, 5},
        {"at the maximum", 120, true, -1},
        {"at the minimum", 5, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stepper stepper(QStringLiteral("Quiet seconds"));
        stepper.setRange(5, 120);
        stepper.setStep(5);
        stepper.setFormat([](int v) { return QStringLiteral("%1 s").arg(v); });
        stepper.setValue(c.value);
        std::vector<int> asked;
        // Collects every request instead of the last one, so a click that asks twice is noticed as
        // well.
        QObject::connect(&stepper, &Stepper::valueRequested, &stepper, [&](int v) { asked.push_back(v); });
        QToolButton* button = c.up ? stepper.upButton() : stepper.downButton();
        EXPECT_EQ(button->isEnabled(), c.expected >= 0);
        // Clicked even when disabled, to show that no request gets through.
        QTest::mouseClick(button, Qt::LeftButton);
        if (c.expected < 0) {
            EXPECT_TRUE(asked.empty());
        } else {
            // Has to stop the test on a wrong count, because the next line reads the first
            // element.
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0], c.expected);
        }
        // The model did not take it yet: the shown value stays.
        EXPECT_EQ(stepper.value(), c.value);
        EXPECT_EQ(stepper.valueText(), QStringLiteral("%1 s").arg(c.value));
    }
}

TEST_F(WidgetKitTest, StepperIsOneSpinBoxForAssistiveTechnology)
{
    QWidget window;
    auto* stepper = new Stepper(QStringLiteral("Away minutes"), &window);
    stepper->setRange(1, 480);
    stepper->setValue(10);
    stepper->setFormat([](int v) { return QStringLiteral("%1 min").arg(v); });
    int model = 10;
    // Plays the part of the model: it accepts the request and writes the value back. Without that
    // the stepper would go on showing 10.
    QObject::connect(stepper, &Stepper::valueRequested, stepper, [&](int v) {
        model = v;
        stepper->setValue(model);
    });
    window.show();
    // Qt owns the interface, so it is not deleted here. The one pointer is used to the end and
    // reports the current state of the stepper each time.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(stepper);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::SpinBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Away minutes"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("10 min"));
    ASSERT_NE(a->actionInterface(), nullptr);
    // No step was set in this test, so going from 10 to 11 also fixes the default step at 1.
    a->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(model, 11);
    ASSERT_NE(a->valueInterface(), nullptr);
    // A value set by assistive technology takes the same way through the model as a click, and 900
    // is cut to the maximum of 480 before it is asked for.
    a->valueInterface()->setCurrentValue(900);
    EXPECT_EQ(model, 480) << "clamped to the range";
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("480 min"));
    // A disabled stepper offers no actions at all, rather than actions that do nothing.
    stepper->setEnabled(false);
    EXPECT_TRUE(a->actionInterface()->actionNames().isEmpty());
}

TEST_F(WidgetKitTest, DisclosureGroupShowsItsContentOnlyWhileOpen)
{
    QWidget window;
    auto* group = new DisclosureGroup(QStringLiteral("Enter a modifier-only hold without pressing it"), &window);
    auto* inside = new QPushButton(QStringLiteral("Add"));
    group->contentLayout()->addWidget(inside);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(group);
    window.show();
    // Attached after the group is set up and shown, so it counts nothing but the changes made by
    // the two clicks below.
    QSignalSpy changed(group, &DisclosureGroup::expandedChanged);

    EXPECT_FALSE(group->expanded());
    // The window is already shown, so the button is hidden by the closed group and not by its
    // parent window.
    EXPECT_FALSE(inside->isVisible());
    EXPECT_EQ(group->titleButton()->arrowType(), Qt::RightArrow);
    QTest::mouseClick(group->titleButton(), Qt::LeftButton);
    EXPECT_TRUE(group->expanded());
    EXPECT_TRUE(inside->isVisible());
    EXPECT_EQ(group->titleButton()->arrowType(), Qt::DownArrow);
    // The open state is also exposed as the checked state of the title button, since the arrow
    // alone says nothing to a screen reader.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(group->titleButton());
    EXPECT_TRUE(a->state().checked);
    QTest::mouseClick(group->titleButton(), Qt::LeftButton);
    EXPECT_FALSE(inside->isVisible());
    EXPECT_EQ(changed.size(), 2);
}

// An open menu must not change its entries under the pointer. New items with the same keys update
// the existing actions; other keys wait until the menu is hidden.
TEST_F(WidgetKitTest, PullDownButtonUpdatesItsOpenMenuInPlace)
{
    QWidget window;
    auto* button = new PullDownButton(QStringLiteral("Rock & Roll Mic"), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Qt reads a single ampersand in button and menu texts as a shortcut mark; doubled, it shows
    // as one character.
    EXPECT_EQ(button->text(), QStringLiteral("Rock && Roll Mic"));
    EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    // An item is a key, a title, whether it is enabled and whether it is checked.
    button->setItems({{"a", "Desk & Co", true, true}, {"b", "Headset", false, false}});
    const QList<QAction*> before = button->pullDownMenu()->actions();
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[0]->text(), QStringLiteral("Desk && Co"));
    EXPECT_TRUE(before[0]->isChecked());
    EXPECT_FALSE(before[1]->isEnabled());

    QStringList chosen;
    QObject::connect(button, &PullDownButton::itemTriggered, button, [&](const QString& key) { chosen << key; });
    // Unlike exec(), popup() returns at once, so the test can go on while the menu is open.
    button->pullDownMenu()->popup(QPoint(0, 0));
    ASSERT_TRUE(button->pullDownMenu()->isVisible());

    // Same keys while open: the same actions, retitled and re-enabled.
    button->setItems({{"a", "Desk", true, false}, {"b", "Headset (USB)", true, false}});
    const QList<QAction*> during = button->pullDownMenu()->actions();
    // Compares the action pointers, so replaced actions fail here even if their texts are right.
    EXPECT_EQ(during, before);
    EXPECT_EQ(during[1]->text(), QStringLiteral("Headset (USB)"));
    EXPECT_TRUE(during[1]->isEnabled());
    // Other keys while open: waits until the menu closes.
    button->setItems({{"c", "Built-in", true, false}});
    EXPECT_EQ(button->pullDownMenu()->actions(), before);
    // Hiding applies the waiting items. From here the actions are fetched afresh, because the
    // pointers in the old list may no longer be valid.
    button->pullDownMenu()->hide();
    ASSERT_EQ(button->pullDownMenu()->actions().size(), 1);
    EXPECT_EQ(button->pullDownMenu()->actions()[0]->text(), QStringLiteral("Built-in"));
    button->pullDownMenu()->actions()[0]->trigger();
    // The signal carries the key, not the title. One entry also shows that none of the updates
    // above triggered anything.
    EXPECT_EQ(chosen, QStringList{QStringLiteral("c")});
}

TEST_F(WidgetKitTest, LinkButtonPressesOnlyWhenEnabled)
{
    QWidget window;
    auto* link = new LinkButton(QStringLiteral("Open Sound Settings"), &window);
    window.show();
    int clicks = 0;
    QObject::connect(link, &LinkButton::clicked, link, [&] { ++clicks; });
    QTest::mouseClick(link, Qt::LeftButton);
    link->setEnabled(false);
    QTest::mouseClick(link, Qt::LeftButton);
    // Just the first click counts; the second one came after the link was disabled.
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(link->sizeHint().width(), link->fontMetrics().horizontalAdvance(link->text()));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Name), link->text());
}

TEST_F(WidgetKitTest, WidthFitRowTakesTheFirstArrangementThatFits)
{
    QWidget window;
    auto* a = new QPushButton(QStringLiteral("Record shortcut…"));
    auto* b = new QPushButton(QStringLiteral("Reset suggested shortcuts"));
    auto* c = new QPushButton(QStringLiteral("Re-arm observation"));
    // The arrangements are listed by preference, each as rows of indexes into the buttons: first
    // all three side by side, then the third below the other two.
    auto* row = new WidthFitRow({a, b, c}, {{{0, 1, 2}}, {{0, 1}, {2}}}, &window);
    window.show();
    const int oneRow = row->neededWidth(0);
    const int twoRows = row->neededWidth(1);
    // The steps below rely on this: one pixel less than the single row needs must still leave room
    // for two rows.
    ASSERT_LT(twoRows, oneRow);
    EXPECT_GT(row->heightForWidth(twoRows), row->heightForWidth(oneRow));

    // Switching to two rows happens as soon as the single row no longer fits, but going back takes
    // the extra hysteresis width. This keeps the layout from flipping to and fro while the width
    // hovers around the limit. If nothing fits, the last arrangement is used.
    struct Step {
        const char* name;
        int width;
        int arrangement;
    };
    // In order: each step starts from the arrangement the one before left.
    const Step steps[] = {
        {"wide: one row", oneRow + 50, 0},
        {"exactly wide enough", oneRow, 0},
        {"one pixel short: two rows", oneRow - 1, 1},
        {"wide enough again, inside the margin: stays", oneRow + WidthFitRow::hysteresis - 1, 1},
        {"past the margin: one row", oneRow + WidthFitRow::hysteresis, 0},
        {"narrower than every arrangement: the last", twoRows - 30, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        row->resize(s.width, row->heightForWidth(s.width));
        EXPECT_EQ(row->current(), s.arrangement);
        if (s.arrangement == 0) {
            EXPECT_EQ(c->y(), a->y());
            EXPECT_GT(c->x(), b->x());
        } else {
            // The top of the third button must lie at or below the bottom edge of the first: with
            // the first at 0 and 30 high, 29 fails and 30 passes.
            EXPECT_GT(c->y(), a->y() + a->height() - 1) << "beneath";
            EXPECT_EQ(c->x(), a->x());
        }
    }
}

} // namespace
} // namespace ov
