// The shared controls' behaviour on the offscreen platform: the controlled
// switch, focus rings, the device menu title, accessibility, the icon
// registry and scheme switching. Their pixels are checked by the gallery.

#include "AccessibilityOptions.h"
#include "Appearance.h"
#include "Brand.h"
#include "BrandMark.h"
#include "Card.h"
#include "DeviceMenuLabel.h"
#include "LookApplication.h"
#include "MintButtonStyle.h"
#include "SymbolIcons.h"
#include "VoiceSwitchStyle.h"

#include <QAccessible>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace ov {
namespace {

// Builds the shared widgets, drives them with real clicks, focus changes and settings, and reads
// back their state, accessibility data and grabbed pixels. Most tests walk a table of cases and
// name the current one with a scoped trace. The application is set up once, before the first
// widget. Appearance and AccessibilityOptions are shared by the whole process, so a test starts in
// the light scheme and TearDown puts back whatever it changed. Tests that read pixels after a
// change of scheme or option first let the event loop run, then grab the window.
class LookControlsTest : public ::testing::Test {
protected:
    // Qt cannot construct a widget without an application object, so this runs once before the
    // first test body.
    static void SetUpTestSuite() { lookApplication(); }
    void SetUp() override { Appearance::apply(ColorScheme::light); }
    // The reset sits here and not at the end of the tests because a failed ASSERT leaves the test
    // body early, while TearDown still runs.
    void TearDown() override
    {
        AccessibilityOptions::shared().setReduceMotion(false);
        AccessibilityOptions::shared().setReduceTransparency(false);
        AccessibilityOptions::shared().setIncreaseContrast(false);
        Appearance::apply(ColorScheme::light);
    }
};

// A model that owns the switch's value and may refuse a change.
struct SwitchModel {
    bool value = false;
    // When true, the handler below leaves value as it was, so the setOn that follows hands the
    // switch its old state again.
    bool refuses = false;
};

// The switch only asks for a change; the handler decides and calls setOn. Traced for "on,
// refused": the click requests false, the model stays true, setOn(true) follows, and the switch
// must still show on.
TEST_F(LookControlsTest, SwitchShowsTheModelValueAndSnapsBackWhenRefused)
{
    struct Case {
        const char* name;
        bool initial;
        bool refuses;
        // The argument expected with toggleRequested, which is the opposite of initial whether or
        // not the model accepts.
        bool wanted;
        bool shown;
    };
    const Case cases[] = {
        {"off, accepted", false, false, true, true},
        {"off, refused", false, true, true, false},
        {"on, accepted", true, false, false, false},
        {"on, refused", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        // The window owns the switch and deletes it at the end of each round, so no state passes
        // from one case to the next.
        auto* sw = new VoiceSwitch(QStringLiteral("Noise reduction"), &window);
        // No layout manages the switch here, so it gets its size by hand; the click position below
        // depends on that height.
        sw->resize(sw->sizeHint());
        SwitchModel model{c.initial, c.refuses};
        // The starting value is set before the connection exists, so nothing from this call can be
        // taken for a request.
        sw->setOn(model.value);
        // Empty means that no signal came, which a plain bool could not tell apart from a request
        // for false.
        std::optional<bool> requested;
        QObject::connect(sw, &VoiceSwitch::toggleRequested, sw, [&](bool on) {
            requested = on;
            if (!model.refuses)
                model.value = on;
            sw->setOn(model.value); // the view's refresh after the action
        });
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // The click lands on the label, far from the body: the row is the hit area.
        QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(4, sw->height() / 2));
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(requested.has_value());
        EXPECT_EQ(*requested, c.wanted);
        EXPECT_EQ(sw->isOn(), c.shown);
        // Assistive technology must be told the state that is shown, not the one that was asked
        // for; the two differ in the refused cases.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(sw);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(QAccessible::Value), c.shown ? QStringLiteral("On") : QStringLiteral("Off"));
        EXPECT_EQ(a->state().checked, c.shown);
    }
}

// The same change from off to on runs twice. With motion the knob must still be under way right
// after setOn and arrive within a second; with reduced motion it must be at 1.0 with no wait at
// all.
TEST_F(LookControlsTest, SwitchAnimatesOnlyWithoutReduceMotion)
{
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "motion");
        AccessibilityOptions::shared().setReduceMotion(reduce);
        VoiceSwitch sw(QStringLiteral("Listen live"));
        sw.resize(sw.sizeHint());
        sw.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sw));
        // Taken while the switch is off, since knobRect moves with the knob; it is compared with
        // the leading inset at the end.
        const QRectF leading = sw.knobRect();
        sw.setOn(true);
        EXPECT_EQ(sw.animating(), !reduce);
        if (!reduce) {
            EXPECT_LT(sw.knobPosition(), 1.0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !sw.animating(); }, 1000));
        }
        EXPECT_DOUBLE_EQ(sw.knobPosition(), 1.0);
        // The knob ends at the trailing end of the body, inset 3.
        EXPECT_DOUBLE_EQ(sw.knobRect().right(), sw.bodyRect().right() - 3);
        EXPECT_DOUBLE_EQ(leading.left(), sw.bodyRect().left() + 3);
        EXPECT_DOUBLE_EQ(sw.knobRect().width(), 17);
    }
}

// Tab, backtab and shortcut count as keyboard focus and show the ring; mouse and other reasons
// give focus without it.
TEST_F(LookControlsTest, FocusRingOnlyForKeyboardFocus)
{
    struct Case {
        Qt::FocusReason reason;
        bool ring;
    };
    const Case cases[] = {{Qt::TabFocusReason, true}, {Qt::BacktabFocusReason, true},
        {Qt::ShortcutFocusReason, true}, {Qt::MouseFocusReason, false}, {Qt::OtherFocusReason, false}};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new MintButton(QStringLiteral("Start"));
    auto* sw = new VoiceSwitch(QStringLiteral("Listen live"));
    layout->addWidget(button);
    layout->addWidget(sw);
    window.show();
    window.activateWindow();
    // A widget reports hasFocus only while its window is the active one, so the checks below need
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (PaintedButton* control : std::initializer_list<PaintedButton*>{button, sw}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.reason));
            // Setting focus on a widget that already has it delivers no new focus event, so the
            // focus is dropped first to let each reason arrive.
            control->clearFocus();
            control->setFocus(c.reason);
            ASSERT_TRUE(control->hasFocus());
            EXPECT_EQ(control->focusRingVisible(), c.ring);
        }
        // A click after keyboard focus hides the ring; the focus stays.
        control->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        EXPECT_TRUE(control->hasFocus());
        EXPECT_FALSE(control->focusRingVisible());
    }
}

// Checks that the label shortens only what it draws. The full title is kept, both ends of the name
// survive, and markup or line breaks in a device name are not acted on as formatting.
TEST_F(LookControlsTest, DeviceMenuLabelLosesItsMiddleAndStaysPlain)
{
    const QString longName = QStringLiteral("USB Audio Interface with a Very Long Name (Rear Line In 3/4)");
    DeviceMenuLabel label(longName);
    EXPECT_EQ(label.font().pixelSize(), 12);
    EXPECT_EQ(label.font().weight(), QFont::Medium);
    // Measured with the label's own font, so the widths computed here match the ones the label
    // works with.
    const QFontMetrics fm(label.font());

    struct Case {
        int width;
        bool elided;
    };
    // The wide case comes back after 160 and 60 on purpose: the whole name must return, which
    // fails if the label shortens text that it has already shortened.
    for (const Case& c : {Case{fm.horizontalAdvance(longName) + 10, false}, Case{160, true}, Case{60, true},
             Case{fm.horizontalAdvance(longName) + 10, false}}) {
        SCOPED_TRACE(c.width);
        label.resize(c.width, label.sizeHint().height());
        const QString shown = label.shownText();
        EXPECT_LE(fm.horizontalAdvance(shown), c.width);
        EXPECT_EQ(label.title(), longName);
        if (!c.elided) {
            EXPECT_EQ(shown, longName);
            continue;
        }
        // U+2026 is the ellipsis. indexOf gives -1 when it is absent and 0 when nothing stands
        // before it, so a cut above 0 proves that the start of the name was kept.
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        ASSERT_GT(cut, 0) << shown.toStdString();
        EXPECT_TRUE(longName.startsWith(shown.left(cut)));
        EXPECT_TRUE(longName.endsWith(shown.mid(cut + 1))) << "the end of the name is kept";
        EXPECT_FALSE(shown.mid(cut + 1).isEmpty());
    }

    struct Text {
        QString given;
        QString shown;
    };
    // Tags and entities must come through letter for letter, and a line break becomes a single
    // space so the title stays on one line.
    const Text texts[] = {
        {QStringLiteral("<b>Desk</b> &amp; <i>Mic</i>"), QStringLiteral("<b>Desk</b> &amp; <i>Mic</i>")},
        {QStringLiteral("Line 1\nLine 2"), QStringLiteral("Line 1 Line 2")},
    };
    for (const Text& t : texts) {
        label.setTitle(t.given);
        // Sized to the new title, so that shortening cannot disturb the exact comparison.
        label.resize(label.sizeHint());
        EXPECT_EQ(label.shownText(), t.shown);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&label)->text(QAccessible::Name), t.shown);
    }
}

// Puts one of each control in a window and compares what assistive technology reads: role, name,
// value and whether the element is hidden. It then operates a switch through the same interface.
TEST_F(LookControlsTest, AccessibleRolesNamesValuesAndHiddenMarks)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new MintButton(QStringLiteral("Test My Mic"));
    auto* on = new VoiceSwitch(QStringLiteral("Noise reduction"));
    auto* off = new VoiceSwitch(QStringLiteral("Smart switching"));
    auto* title = new DeviceMenuLabel(QStringLiteral("A Very Long Microphone Name That Will Not Fit Here"));
    auto* mark = new BrandMark(36, std::nullopt);
    auto* card = new Card;
    on->setOn(true);
    // Too narrow for the name, yet the accessible name in the table is still the full one.
    title->setFixedWidth(80);
    for (QWidget* w : std::initializer_list<QWidget*>{button, on, off, title, mark, card})
        layout->addWidget(w);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Case {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
        QString value;
        bool invisible;
    };
    const Case cases[] = {
        {button, QAccessible::Button, QStringLiteral("Test My Mic"), {}, false},
        {on, QAccessible::CheckBox, QStringLiteral("Noise reduction"), QStringLiteral("On"), false},
        {off, QAccessible::CheckBox, QStringLiteral("Smart switching"), QStringLiteral("Off"), false},
        {title, QAccessible::StaticText, QStringLiteral("A Very Long Microphone Name That Will Not Fit Here"), {},
            false},
        {mark, QAccessible::NoRole, {}, {}, true},
    };
    for (const Case& c : cases) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(a, nullptr);
        SCOPED_TRACE(c.widget->metaObject()->className());
        EXPECT_EQ(a->role(), c.role);
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
        EXPECT_EQ(a->text(QAccessible::Value), c.value);
        // The state flags are bit-fields, so the cast gives a plain bool to compare.
        EXPECT_EQ(bool(a->state().invisible), c.invisible);
    }
    // The shadows of the card and of the enabled button are sibling widgets
    // that assistive technology skips.
    int hiddenSiblings = 0;
    // The layout makes its widgets direct children of the window. The mark is hidden too and is
    // left out by name, so what remains is one shadow for the card and one for the button.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (QAccessible::queryAccessibleInterface(child)->state().invisible && child != mark)
            ++hiddenSiblings;
    EXPECT_EQ(hiddenSiblings, 2);

    // Pressing through assistive technology asks the switch, as a click does.
    QSignalSpy requests(off, &VoiceSwitch::toggleRequested);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(off);
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).at(0).toBool(), true);
    // Nothing here answers the request with setOn, so the switch must stay off although it has
    // asked to be turned on.
    EXPECT_FALSE(off->isOn());
}

// Feeds settings in as namespace, key and value. Animations switched off means reduced motion on,
// so that value is inverted, while high contrast passes straight through.
TEST_F(LookControlsTest, PortalSettingsDriveTheAccessibilityOptions)
{
    struct Case {
        const char* nameSpace;
        const char* key;
        QVariant value;
        // The expected return value: whether the pair of namespace and key is one the options
        // handle, even when the value is then unusable, as with the string "yes".
        bool ours;
        bool reduceMotion;
        bool increaseContrast;
    };
    // D-Bus values can arrive as a variant inside a variant. Both layers must be peeled off: the
    // false within gives reduced motion, just like the plain false.
    const QVariant wrappedFalse = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(false))));
    const Case cases[] = {
        {"org.gnome.desktop.interface", "enable-animations", false, true, true, false},
        {"org.gnome.desktop.interface", "enable-animations", true, true, false, false},
        {"org.gnome.desktop.interface", "enable-animations", wrappedFalse, true, true, false},
        {"org.gnome.desktop.a11y.interface", "high-contrast", true, true, false, true},
        {"org.gnome.desktop.a11y.interface", "high-contrast", QStringLiteral("yes"), true, false, false},
        {"org.gnome.desktop.interface", "high-contrast", true, false, false, false},
        {"org.freedesktop.appearance", "color-scheme", 1u, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nameSpace) + " " + c.key);
        AccessibilityOptions& options = AccessibilityOptions::shared();
        // Both options go back to false before the spy exists, so the reset itself is not counted
        // as a change.
        options.setReduceMotion(false);
        options.setIncreaseContrast(false);
        QSignalSpy changed(&options, &AccessibilityOptions::changed);
        EXPECT_EQ(options.applyPortalSetting(QString::fromLatin1(c.nameSpace), QString::fromLatin1(c.key), c.value),
            c.ours);
        EXPECT_EQ(options.reduceMotion(), c.reduceMotion);
        EXPECT_EQ(options.increaseContrast(), c.increaseContrast);
        // One signal for a real change and none otherwise. Animations set to true leave reduced
        // motion at false, where it already was, so that case must stay silent.
        EXPECT_EQ(changed.size(), (c.reduceMotion || c.increaseContrast) ? 1 : 0);
        EXPECT_FALSE(options.reduceTransparency());
    }
}

TEST_F(LookControlsTest, EverySymbolHasAnIcon)
{
    // The list comes from the registry itself, so a newly added symbol is covered without a change
    // here.
    for (const QString& symbol : SymbolIcons::symbols()) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_FALSE(SymbolIcons::icon(symbol).isNull());
        const QImage image = SymbolIcons::pixmap(symbol, QSize(16, 16), 1.0, QColor(0x12, 0x34, 0x56)).toImage();
        ASSERT_FALSE(image.isNull());
        // Drawn, and every drawn pixel carries the tint.
        int drawn = 0;
        bool tinted = true;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Soft edges are skipped, since the colour read back from a faint pixel is too
                // coarse to compare.
                if (c.alpha() < 200)
                    continue;
                ++drawn;
                tinted = tinted && std::abs(c.red() - 0x12) <= 2 && std::abs(c.blue() - 0x56) <= 2;
            }
        // Needed beside the tint check, because tinted starts as true and an empty drawing would
        // otherwise pass.
        EXPECT_GT(drawn, 4);
        EXPECT_TRUE(tinted);
    }
    EXPECT_FALSE(SymbolIcons::themeName(QStringLiteral("mic")).isEmpty());
    EXPECT_TRUE(SymbolIcons::themeName(QStringLiteral("waveform")).isEmpty()) << "our own drawing";
    // An unknown name gives a null icon that callers can test for.
    EXPECT_TRUE(SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST_F(LookControlsTest, BrandMarkImageLoadsOnlyFromAReadablePng)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(QColor(0x40, 0xE8, 0xC4));
    ASSERT_TRUE(square.save(QString::fromStdString((folder / "BrandMark.png").string())));
    {
        // The file starts with the correct eight-byte PNG signature but holds no image data, so a
        // loader that looks only at the signature would wrongly accept it.
        std::FILE* f = std::fopen((folder / "broken.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("\x89PNG\r\n\x1a\n not really", f);
        // Closed before loading, so the buffered bytes are in the file by then.
        std::fclose(f);
    }
    EXPECT_TRUE(BrandMark::loadImage(folder / "BrandMark.png").has_value());
    EXPECT_FALSE(BrandMark::loadImage(folder / "broken.png").has_value());
    EXPECT_FALSE(BrandMark::loadImage(folder / "missing.png").has_value());
    // The tests run outside any bundle: no approved image, the symbol instead.
    EXPECT_FALSE(BrandMark::approvedImage().has_value());
    EXPECT_FALSE(BrandMark(36).showsImage());
}

TEST_F(LookControlsTest, ReduceTransparencyMakesPanelsSolid)
{
    QWidget window;
    // Paints the canvas behind the card; a translucent card is judged by how that canvas shows
    // through.
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    auto* card = new Card;
    card->setMinimumSize(160, 120);
    layout->addWidget(card);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Appearance::apply(scheme);
        for (bool solid : {false, true}) {
            SCOPED_TRACE(std::string(scheme == ColorScheme::dark ? "dark" : "light") + (solid ? " solid" : ""));
            AccessibilityOptions::shared().setReduceTransparency(solid);
            // Lets the updates queued by the scheme and option changes run before the grab.
            QApplication::processEvents();
            const QImage image = window.grab().toImage();
            const QRect r = card->geometry();
            // Near the top-leading corner the gradient starts: raised over the
            // canvas when translucent, the card colour when solid.
            const QColor top = image.pixelColor(r.topLeft() + QPoint(24, 24));
            const QColor cardColour = Brand::card().resolve(scheme);
            // The differences of the three channels are added up. Up to 3 allows for rounding when
            // solid, and more than 6 is needed when translucent, so values in between fail either
            // way.
            const int off = std::abs(top.red() - cardColour.red()) + std::abs(top.green() - cardColour.green()) +
                            std::abs(top.blue() - cardColour.blue());
            if (solid)
                EXPECT_LE(off, 3) << top.name().toStdString();
            else
                EXPECT_GT(off, 6) << top.name().toStdString();
            // The border: fully opaque when solid, 60 % otherwise (against the canvas).
            const QColor edge = image.pixelColor(r.left(), r.center().y());
            const QColor border = Brand::border().resolve(scheme);
            const int edgeOff = std::abs(edge.red() - border.red()) + std::abs(edge.blue() - border.blue());
            // One check for both directions: the edge must match the border colour when solid and
            // must miss it when translucent.
            EXPECT_EQ(edgeOff <= 3, solid) << edge.name().toStdString();
        }
    }
}

// Two windows are open at once to show that the change is not limited to one of them. SetUp leaves
// the light scheme, so dark, light, dark makes each step a real change.
TEST_F(LookControlsTest, ChangingTheSchemeRecoloursEveryOpenWindowAtOnce)
{
    auto makeWindow = [] {
        auto w = std::make_unique<QWidget>();
        w->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(w.get());
        layout->addWidget(new Card);
        w->resize(200, 160);
        w->show();
        return w;
    };
    auto first = makeWindow();
    auto second = makeWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.get()));
    for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
        Appearance::apply(scheme);
        QApplication::processEvents(); // the palette change reaches widgets as events
        // Written out as numbers instead of being read from Brand, so a change to the palette
        // itself shows up here.
        const QColor canvas = scheme == ColorScheme::dark ? QColor(0x0B, 0x11, 0x16) : QColor(0xF0, 0xF5, 0xF7);
        const QColor card = scheme == ColorScheme::dark ? QColor(0x13, 0x1A, 0x21) : QColor(0xFF, 0xFF, 0xFF);
        for (QWidget* w : {first.get(), second.get()}) {
            const QImage image = w->grab().toImage();
            // Pixel (2, 2) lies in the layout margin outside the card. Comparing names makes a
            // failure print readable hex colours.
            EXPECT_EQ(image.pixelColor(2, 2).name(), canvas.name());
            // Near the card's bottom-right corner the gradient has reached `Brand.card`.
            const QWidget* c = w->findChild<Card*>();
            const QPoint inside = c->geometry().bottomRight() - QPoint(24, 24);
            const QColor got = image.pixelColor(inside);
            // The tolerance covers the small rest of the gradient that may remain at this point.
            EXPECT_LE(std::abs(got.red() - card.red()) + std::abs(got.blue() - card.blue()), 6)
                << got.name().toStdString();
        }
    }
}

} // namespace
} // namespace ov
