// The shared controls in a real window on the X server, grabbed from the
// screen in both colour schemes and checked pixel by pixel against the
// design's colours (within 3 levels per channel). The screenshots stay in
// build/screenshots/ to be looked at.

#include "Appearance.h"
#include "BrandMark.h"
#include "Card.h"
#include "DeviceMenuLabel.h"
#include "LookApplication.h"
#include "MintButtonStyle.h"
#include "PixelChecks.h"
#include "VoiceSwitchStyle.h"

#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace ov {
namespace {

// Lays out the shared controls in one window, each in a fixed state, and compares chosen pixels of
// the captured screen with colours worked out from the design's values. Gallery builds the window
// and turns a point inside a control into a point of the window; the test puts hover and keyboard
// focus in place, then restyles the same window for each scheme and captures it through grab.
// Translucent fills are expected as blend results over the canvas, which is why the sampled
// buttons and switches stand directly on it and not in a card. The colour scheme is shared by the
// program and goes back to light after each test.
QString screenshotDir() { return QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots"); }

// A mark of four coloured quarters, written as the bundle's PNG would be.
QImage quarteredMark()
{
    // A new QImage holds undefined pixels; the four 32 px squares together cover all 64 x 64, so
    // none stays unset.
    QImage image(64, 64, QImage::Format_ARGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 32, 32, QColor(0xFF, 0x00, 0x00));
    p.fillRect(32, 0, 32, 32, QColor(0x00, 0xFF, 0x00));
    p.fillRect(0, 32, 32, 32, QColor(0x00, 0x00, 0xFF));
    p.fillRect(32, 32, 32, 32, QColor(0xFF, 0xFF, 0x00));
    return image;
}

// The colour of a translucent layer on an opaque ground, channel by channel. Mint at 94 % on the
// light canvas has red 64 * 0.94 + 240 * 0.06 = 74.56, so 75.
QColor blend(const QColor& over, const QColor& under, double alpha)
{
    auto mixc = [alpha](int a, int b) { return int(std::lround(a * alpha + b * (1 - alpha))); };
    return QColor(mixc(over.red(), under.red()), mixc(over.green(), under.green()), mixc(over.blue(), under.blue()));
}

using testing::near;

// The controls start without a parent; the layouts and cards take them into the window's widget
// tree, so they are freed with the window and need no delete here. The named ones are mostly those
// the test samples.
struct Gallery {
    QWidget window;
    MintButton* enabled = new MintButton(QStringLiteral("Start processing"));
    MintButton* hovered = new MintButton(QStringLiteral("Hovered"));
    MintButton* pressed = new MintButton(QStringLiteral("Pressed"));
    MintButton* disabled = new MintButton(QStringLiteral("Disabled"));
    VoiceSwitch* on = new VoiceSwitch(QStringLiteral("Noise reduction"));
    VoiceSwitch* off = new VoiceSwitch(QStringLiteral("Smart switching"));
    VoiceSwitch* disabledOn = new VoiceSwitch(QStringLiteral("Disabled, on"));
    VoiceSwitch* disabledOff = new VoiceSwitch(QStringLiteral("Disabled, off"));
    VoiceSwitch* focused = new VoiceSwitch(QStringLiteral("Focused"));
    BrandMark* fallbackMark = new BrandMark(48, std::nullopt);
    BrandMark* imageMark = new BrandMark(48, quarteredMark());
    // A name far wider than the 200 px it gets below; it is there to be seen in the screenshot,
    // and no pixel of it is checked.
    DeviceMenuLabel* longName = new DeviceMenuLabel(
        QStringLiteral("USB Audio Interface with a Very Long Product Name (Rear Line In 3/4)"));
    Card* card = new Card(false);
    Card* tallCard = new Card(true);

    Gallery()
    {
        window.setWindowTitle(QStringLiteral("Orvane gallery"));
        window.setAutoFillBackground(true);
        auto* grid = new QGridLayout(&window);
        grid->setContentsMargins(24, 24, 24, 24);
        grid->setHorizontalSpacing(24);
        grid->setVerticalSpacing(18);

        // On the canvas, where blends are exact.
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(16);
        for (MintButton* b : {enabled, hovered, pressed, disabled})
            buttons->addWidget(b);
        // The stretch takes the spare width, so the buttons are not pulled wider.
        buttons->addStretch();
        disabled->setEnabled(false);
        // Holds the pressed look without a mouse and without emitting a click.
        pressed->setDown(true);
        grid->addLayout(buttons, 0, 0, 1, 2);

        auto* switches = new QVBoxLayout;
        switches->setSpacing(10);
        for (VoiceSwitch* s : {on, off, disabledOn, disabledOff, focused}) {
            s->setFixedWidth(220);
            switches->addWidget(s);
        }
        on->setOn(true);
        disabledOn->setOn(true);
        disabledOn->setEnabled(false);
        disabledOff->setEnabled(false);
        grid->addLayout(switches, 1, 0);

        auto* marks = new QHBoxLayout;
        marks->setSpacing(16);
        marks->addWidget(fallbackMark);
        marks->addWidget(imageMark);
        marks->addStretch();
        grid->addLayout(marks, 2, 0);

        // In cards.
        auto* title = new QLabel(QStringLiteral("Microphone"));
        title->setTextFormat(Qt::PlainText);
        card->addWidget(title);
        longName->setFixedWidth(200);
        card->addWidget(longName);
        auto* inCard = new VoiceSwitch(QStringLiteral("Listen live"));
        inCard->setOn(true);
        card->addWidget(inCard);
        card->addWidget(new MintButton(QStringLiteral("Test My Mic")));
        grid->addWidget(card, 1, 1);

        auto* note = new QLabel(QStringLiteral("A card that fills its height."));
        note->setTextFormat(Qt::PlainText);
        tallCard->addWidget(note);
        grid->addWidget(tallCard, 2, 1, 2, 1);
        // Row 3 holds nothing but the lower part of the tall card and takes the spare height, so
        // that card has room to fill while the rows above keep their size.
        grid->setRowStretch(3, 1);

        window.resize(640, 520);
    }

    // The pixel that holds `local` (truncated, not rounded: 1.5 lies in pixel 1).
    QPoint at(QWidget* w, QPointF local) const
    {
        // The result is used directly as an index into the captured image, which fits a device
        // pixel ratio of 1.
        return w->mapTo(&window, QPoint(int(std::floor(local.x())), int(std::floor(local.y()))));
    }
};

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without an X server the xcb platform would abort the program.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the gallery needs an X server (scripts/test starts one)";
        lookApplication();
        Appearance::apply(ColorScheme::light);
    }
    void TearDown() override
    {
        // This also runs after a skipped SetUp, when there may be no application to restyle.
        if (QCoreApplication::instance())
            Appearance::apply(ColorScheme::light);
    }

    // Captures the window from the screen once the animations have ended, and saves the picture
    // before any check, so a failing run leaves it to look at.
    QImage grab(Gallery& g, const QString& name)
    {
        QApplication::processEvents();
        QTest::qWait(80); // the switch animations of the start are 0.12 s
        QApplication::processEvents();
        const QImage shot = g.window.screen()->grabWindow(g.window.winId()).toImage();
        QDir().mkpath(screenshotDir());
        shot.save(screenshotDir() + QStringLiteral("/") + name);
        return shot;
    }
};

TEST_F(GalleryTest, ControlsShowTheDesignColoursInBothSchemes)
{
    Gallery g;
    g.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g.window));
    g.window.activateWindow();
    // Only an active window gives its child real keyboard focus, so setFocus has to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g.window));
    // The tab reason makes this count as keyboard focus, which the ring needs.
    g.focused->setFocus(Qt::TabFocusReason);
    // The hover is sent as an event, so it does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(g.hovered, &enter);
    // Both states are confirmed first, so that a wrong colour later points to the painting and not
    // to the setup.
    ASSERT_TRUE(g.hovered->hovered());
    ASSERT_TRUE(g.focused->focusRingVisible());
    QTest::qWait(200);

    // accent is the body of a switch that is on, raised the body of one that is off.
    struct Scheme {
        ColorScheme scheme;
        const char* file;
        QColor canvas, accent, raised;
    };
    const Scheme schemes[] = {
        {ColorScheme::light, "gallery-light.png", QColor(0xF0, 0xF5, 0xF7), QColor(0x00, 0x66, 0x5C),
            QColor(0xF0, 0xF7, 0xF7)},
        {ColorScheme::dark, "gallery-dark.png", QColor(0x0B, 0x11, 0x16), QColor(0x38, 0xE0, 0xC4),
            QColor(0x1F, 0x29, 0x33)},
    };
    // The same in both schemes. It differs from the dark accent by 8 levels in red and green,
    // enough for the 3-level tolerance to tell them apart.
    const QColor mint(0x40, 0xE8, 0xC4);
    const QColor offKnob(0xC7, 0xC7, 0xC7);
    for (const Scheme& s : schemes) {
        SCOPED_TRACE(s.file);
        // The window is restyled, not rebuilt, so the dark round also shows that living controls
        // follow a change of scheme.
        Appearance::apply(s.scheme);
        const QImage shot = grab(g, QString::fromLatin1(s.file));
        auto pixel = [&](QWidget* w, QPointF p) { return shot.pixelColor(g.at(w, p)); };

        EXPECT_TRUE(near(shot.pixelColor(4, 4), s.canvas));

        // Switches: body colour away from the knob, knob colour and side.
        for (VoiceSwitch* sw : {g.on, g.off}) {
            const bool isOn = sw == g.on;
            const QRectF body = sw->bodyRect();
            // Both points lie 11.5 px in from their end of the body. The knob rests at the
            // trailing one when on and at the leading one when off, so the other point shows the
            // bare body.
            const QPointF leading(body.left() + 3 + 8.5, body.center().y());
            const QPointF trailing(body.right() - 3 - 8.5, body.center().y());
            const QColor fill = isOn ? s.accent : s.raised;
            EXPECT_TRUE(near(pixel(sw, isOn ? leading : trailing), fill)) << (isOn ? "on body" : "off body");
            EXPECT_TRUE(near(pixel(sw, isOn ? trailing : leading), isOn ? QColor(Qt::white) : offKnob))
                << (isOn ? "on knob" : "off knob");
        }
        {
            // The knob is at the trailing end, so this point is body. In light, accent (0, 102,
            // 92) at 45 % over the canvas gives (132, 181, 177).
            const QRectF body = g.disabledOn->bodyRect();
            EXPECT_TRUE(near(pixel(g.disabledOn, QPointF(body.left() + 3 + 8.5, body.center().y())),
                blend(s.accent, s.canvas, 0.45)))
                << "disabled switch at 45 %";
        }
        {
            // Keyboard focus: a 2 px accent ring; the second pixel in is ring, not body.
            const QRectF body = g.focused->bodyRect();
            EXPECT_TRUE(near(pixel(g.focused, QPointF(body.left() + 1.5, body.center().y())), s.accent));
            // The counter-check: an unfocused switch shows its plain body at the same spot.
            const QRectF plain = g.off->bodyRect();
            EXPECT_TRUE(near(pixel(g.off, QPointF(plain.left() + 1.5, plain.center().y())), s.raised));
        }

        // Primary buttons: fill at 94 %, 100 % hovered; the whole button at 78 %
        // pressed and 45 % disabled.
        auto fillAt = [&](MintButton* b) {
            // Close to the left edge at mid-height, to stay clear of the centred label.
            const QRectF f = b->faceRect();
            return pixel(b, QPointF(f.left() + 6.5, f.center().y()));
        };
        EXPECT_TRUE(near(fillAt(g.enabled), blend(mint, s.canvas, 0.94)));
        EXPECT_TRUE(near(fillAt(g.hovered), mint));
        // The two opacities multiply: 0.94 * 0.78 = 0.7332, which makes red 111 on the light
        // canvas.
        EXPECT_TRUE(near(fillAt(g.pressed), blend(mint, s.canvas, 0.94 * 0.78)));
        EXPECT_TRUE(near(fillAt(g.disabled), blend(mint, s.canvas, 0.94 * 0.45)));
        // The disabled button has no shadow; the enabled one darkens the canvas below it.
        auto below = [&](MintButton* b) {
            const QRectF f = b->faceRect();
            return pixel(b, QPointF(f.center().x(), f.bottom() + 1.5));
        };
        // A tolerance of 1 instead of the usual 3, since a faint shadow could hide within 3
        // levels.
        EXPECT_TRUE(near(below(g.disabled), s.canvas, 1));
        // Checked in light only: the dark canvas has a red of just 11, which leaves a shadow
        // little room to darken it.
        if (s.scheme == ColorScheme::light) {
            const QColor shade = below(g.enabled);
            EXPECT_LE(shade.red(), s.canvas.red() - 3) << shade.name().toStdString();
        }

        // Marks: the fallback symbol in the text colour with nothing behind it,
        // the image stretched into the square, both clipped at the corners.
        EXPECT_TRUE(near(pixel(g.fallbackMark, QPointF(24.5, 24.5)), Appearance::primaryText().resolve(s.scheme)));
        EXPECT_TRUE(near(pixel(g.fallbackMark, QPointF(10.5, 6.5)), s.canvas)) << "no fill behind the symbol";
        EXPECT_TRUE(near(pixel(g.fallbackMark, QPointF(0.5, 0.5)), s.canvas));
        // The 64 px image is drawn at 48 px, so each quarter is 24 px wide: 12.5 falls in the red
        // one and 36.5 in the yellow one.
        EXPECT_TRUE(near(pixel(g.imageMark, QPointF(12.5, 12.5)), QColor(0xFF, 0x00, 0x00)));
        EXPECT_TRUE(near(pixel(g.imageMark, QPointF(36.5, 36.5)), QColor(0xFF, 0xFF, 0x00)));
        // Without the clipping this pixel would be red, and the opposite corner yellow.
        EXPECT_TRUE(near(pixel(g.imageMark, QPointF(0.5, 0.5)), s.canvas)) << "corner clipped";
        EXPECT_TRUE(near(pixel(g.imageMark, QPointF(47.5, 47.5)), s.canvas)) << "corner clipped";
    }
}

} // namespace
} // namespace ov
