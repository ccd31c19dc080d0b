// The settings page on a real X server, with its Advanced card open, in
// both colour schemes, stopped and running: each picture is saved in
// build/screenshots/ to be looked at, and checked for cut, clipped or
// overlapping text.

#include "SettingsPageFixture.h"

#include "Appearance.h"
#include "DisclosureGroup.h"
#include "ViewChecks.h"

#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace ov::testing {
namespace {

// ORVANE_SOURCE_DIR has to expand to a string literal, because it is joined to the rest of the
// path at compile time inside QStringLiteral.
QString screenshotDir() { return QStringLiteral(ORVANE_SOURCE_DIR "/build/screenshots"); }

// A test calls openPage once and then shoot for each state of the service, so the later pictures
// show the same page after it has followed the change.
class SettingsScreens : public SettingsPageTest {
public:
    void SetUp() override
    {
        // The skip returns before the base SetUp has run, but GoogleTest still calls TearDown
        // afterwards.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "the screenshots need an X server (scripts/test starts one)";
        SettingsPageTest::SetUp();
    }
    void TearDown() override
    {
        // The page lives inside the canvas and was built on the service and the coordinator, so it
        // is destroyed before the base class clears up.
        canvas.reset();
        // After a skipped SetUp there may be no application to apply a scheme to. Otherwise light
        // is put back here, because shoot ends in dark and the scheme would carry over to the next
        // test.
        if (QCoreApplication::instance())
            Appearance::apply(ColorScheme::light);
        SettingsPageTest::TearDown();
    }

    // The whole page on a canvas `width` wide and as high as it needs.
    void openPage(int width)
    {
        canvas = std::make_unique<QWidget>();
        canvas->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(canvas.get());
        column->setContentsMargins(22, 22, 22, 22);
        PlistDictionary info;
        info["CFBundleShortVersionString"] = std::string("0.4.1");
        // The canvas is the parent and deletes the page, so `page` is a plain pointer that is
        // valid only as long as `canvas` is.
        page = new SettingsPage(audio(), *coordinator, canvas.get(), info);
        column->addWidget(page);
        page->advanced()->setExpanded(true);
        canvas->setFixedWidth(width);
        canvas->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(canvas.get()));
        fit();
    }

    // The height depends on the width because text wraps, so it is computed only after pending
    // layout work is done. The resize then needs its own round of events before a picture is
    // taken.
    void fit()
    {
        settle();
        canvas->setFixedHeight(canvas->layout()->totalHeightForWidth(canvas->width()));
        settle();
        QTest::qWait(50);
        settle();
    }

    // Saves one picture per scheme: "stopped" gives settings-stopped-light.png and
    // settings-stopped-dark.png. The page is fitted again after each change of scheme. Comparing
    // with an empty list makes a failure print the offending texts, and the other scheme is still
    // shot.
    void shoot(const QString& name)
    {
        for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            const QString file = QStringLiteral("settings-%1-%2.png")
                                     .arg(name, scheme == ColorScheme::dark ? QStringLiteral("dark")
                                                                            : QStringLiteral("light"));
            SCOPED_TRACE(file.toStdString());
            Appearance::apply(scheme);
            fit();
            QDir().mkpath(screenshotDir());
            canvas->grab().toImage().save(screenshotDir() + QStringLiteral("/") + file);
            EXPECT_EQ(clippedTexts(canvas.get()), std::vector<std::string>{});
            EXPECT_EQ(overlappingTexts(canvas.get()), std::vector<std::string>{});
        }
    }

    std::unique_ptr<QWidget> canvas;
};

TEST_F(SettingsScreens, AdvancedOpenStoppedAndRunningInBothSchemes)
{
    // The two bytes are an empty JSON array, stored before the coordinator is made, so the order
    // on the page comes from the two microphones added below.
    store.setData("preferredMicrophoneOrder", Data{'[', ']'});
    makeCoordinator(CaptureSelectionMode::selectedDevice);
    audio().addPreferredMicrophone(desk.uid);
    audio().addPreferredMicrophone(builtIn.uid);
    audio().chooseOutput("BlackHole2ch_UID");
    openPage(780);
    shoot(QStringLiteral("stopped"));

    audio().start();
    worker->completeStart();
    // The report carries nonzero levels and timings, so the running picture is checked with
    // figures in place, whose texts can be longer than those of a stopped page.
    WorkerSnapshot s = liveSnapshot();
    s.inputRMS = 0.05f;
    s.outputRMS = 0.08f;
    s.peak = 0.4f;
    s.inputPeak = 0.45f;
    s.probability = 0.82f;
    s.gainDB = 4.5f;
    s.cpuPercent = 11.2;
    s.compressionDB = 2.1f;
    s.limitingDB = 0.3f;
    s.snrDB = 28.4f;
    s.boostAllowed = true;
    s.queuedMS = 21.3;
    s.converterMS = 1.2;
    s.driftPPM = -3.6;
    s.energyQuietSeconds = 0.4;
    worker->report(worker->lastSession(), s);
    settle();
    // Without this check a failed start would save a second stopped page under the name "running".
    ASSERT_TRUE(audio().isRunning());
    shoot(QStringLiteral("running"));
}

} // namespace
} // namespace ov::testing
