/*
 * Shows a meter view fed with a synthetic signal, measures its cost while visible, hidden and
 * visible again, and writes the figures as a JSON report. The producer ticks on its own queue and
 * hands packets to the view through the shared mailbox. Timers tied to this object chain the
 * phases, and each beginPhase() sets the baselines that the next endPhase() subtracts. finish()
 * then writes the report, stops the producer, shuts the view down and leaves with the exit status.
 */
#include "MeterDemo.h"

#include "Appearance.h"
#include "Clocks.h"
#include "Fonts.h"
#include "LineWriter.h"
#include "MeterMailbox.h"
#include "MeterPairView.h"
#include "ProcessUsage.h"
#include "SerialQueue.h"
#include "SyntheticMeterSignal.h"
#include "UserFolders.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

constexpr int contentWidth = 660;
constexpr int contentHeight = 260;

// A frame given from the bottom-left corner of the content, as Qt's
// top-left geometry.
QRect fromBottom(int x, int y, int width, int height)
{
    // The heading at y 205 with height 30 lands 260 - 205 - 30 = 25 pixels below the top.
    return QRect(x, contentHeight - y - height, width, height);
}

QLabel* label(QWidget* parent, const char* text, QRect frame)
{
    auto* view = new QLabel(QString::fromUtf8(text), parent);
    view->setTextFormat(Qt::PlainText);
    view->setGeometry(frame);
    return view;
}

} // namespace

MeterDemo::MeterDemo(std::filesystem::path output, Environment environment)
    : box_(std::make_shared<MeterMailbox>()), output_(std::move(output)), env_(std::move(environment))
{
    // Only hooks the caller left empty get a default, so a caller can catch the error line and the
    // exit status itself.
    if (!env_.printError)
        env_.printError = writeStderrLine;
    if (!env_.exit)
        env_.exit = [](int status) { QCoreApplication::exit(status); };
}

int MeterDemo::run(int argc, char** argv, const std::filesystem::path& output)
{
    // Resolved up front, so a later change of the working directory cannot move the report. If
    // that fails, the path is used as given.
    std::error_code ec;
    std::filesystem::path target = std::filesystem::absolute(output, ec);
    if (ec)
        target = output;
    QApplication application(argc, argv);
    // The hidden phase takes the window off the screen; the test itself
    // decides when it ends.
    QApplication::setQuitOnLastWindowClosed(false);
    Appearance::install(ColorScheme::light);
    Environment environment;
    environment.arguments.assign(argv, argv + argc);
    // Declared after the application and so destroyed before it: widgets must not outlive the
    // QApplication.
    MeterDemo demo(target, std::move(environment));
    demo.applicationDidFinishLaunching();
    return QApplication::exec();
}

MeterDemo::~MeterDemo()
{
    // The producer stops before the window goes; deleting the window takes the meter view with it,
    // as a child of the content.
    stopProducer();
    delete window_;
}

void MeterDemo::applicationDidFinishLaunching()
{
    // 1. The window: a fixed content of 660 x 260 under the menu bar.
    auto* window = new QMainWindow;
    window->setWindowTitle(QString::fromUtf8(title));
    window->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    auto* content = new QWidget(window);
    content->setFixedSize(contentWidth, contentHeight);
    window->setCentralWidget(content);
    // The window takes its size from the fixed content and cannot be resized, so every phase
    // measures the same area.
    window->layout()->setSizeConstraint(QLayout::SetFixedSize);

    QLabel* heading = label(content, "Fluid meters · synthetic signal only", fromBottom(26, 205, 610, 30));
    heading->setFont(Fonts::system(22, QFont::DemiBold));
    label(content, "No microphone access. Your running Orvane route is untouched.", fromBottom(26, 170, 610, 22));
    // Skips the program path; the min() keeps the start within range when the argument list is
    // empty.
    const bool compact = std::find(env_.arguments.begin() + std::min<std::size_t>(1, env_.arguments.size()),
                                   env_.arguments.end(), "--compact-meter")
                         != env_.arguments.end();
    MeterPairView::Options options;
    options.compact = compact;
    // The test exists to profile the view.
    options.profile = true;
    auto* meter = new MeterPairView(box_, options, content);
    meter->setGeometry(fromBottom(26, 65, 608, 76));
    QLabel* scale = label(content, "30 ms RMS · −60…0 dBFS · thin marker holds sample peaks 250 ms",
                          fromBottom(26, 30, 610, 20));
    scale->setFont(Fonts::system(11));
    window_ = window;
    meter_ = meter;

    // 2. The menu.
    auto* bar = new QMenuBar(window);
    bar->setNativeMenuBar(false);
    QMenu* menu = bar->addMenu(QStringLiteral("Orvane"));
    QAction* quit = menu->addAction(QStringLiteral("Quit Meter Test"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Quitting by hand leaves with status 0 without passing through finish(), so no report is
    // written.
    connect(quit, &QAction::triggered, this, [this] { env_.exit(0); });
    window->setMenuBar(bar);

    // 3, 4. The mailbox armed for session 1 and the producer, 10 ms apart
    // from now on, on its own queue.
    box_->arm(SyntheticMeterSignal::session);
    producerQueue_ = std::make_unique<SerialQueue>(queueLabel);
    // The tick owns the state and a share of the mailbox instead of capturing this object, so it
    // touches no member from the producer's queue.
    auto state = std::make_shared<SyntheticMeterState>();
    producer_ = producerQueue_->scheduleRepeating(
        SyntheticMeterSignal::tickSeconds, SyntheticMeterSignal::leewaySeconds,
        [state, box = box_] {
            // A step may yield no packet, and then the mailbox is left as it was.
            if (const auto packet = SyntheticMeterSignal::step(*state, uptimeSeconds()))
                box->offer(*packet);
        },
        0.0);

    // 5. On screen.
    window->show();
    window->raise();
    window->activateWindow();

    // 6. The phases, each wait counted from the end of the previous step.
    after(3.0, [this] {
        // The three seconds before this keep the window's start-up out of the figures. At time
        // scale 1 the chain lasts 3 + 12 + 0.2 + 8 + 0.2 + 8 = 31.4 seconds.
        beginPhase();
        after(12.0, [this] {
            endPhase("visible");
            if (window_)
                window_->hide();
            // The short pause lets the work of hiding settle before the baselines are taken, so it
            // is not charged to the hidden phase.
            after(0.2, [this] {
                beginPhase();
                after(8.0, [this] {
                    endPhase("hidden");
                    if (window_) {
                        window_->show();
                        window_->raise();
                        window_->activateWindow();
                    }
                    after(0.2, [this] {
                        beginPhase();
                        after(8.0, [this] {
                            endPhase("visible-again");
                            finish();
                        });
                    });
                });
            });
        });
    });
}

// Runs the step once after the scaled wait: 0.2 seconds at scale 1 is 200 ms, at scale 0.1 it is
// 20 ms. Passing this object as the timer's context drops a pending step if the object is
// destroyed first.
void MeterDemo::after(double seconds, std::function<void()> step)
{
    // A coarse timer may fire up to 5 % early, which would cut a phase short.
    QTimer::singleShot(static_cast<int>(std::lround(seconds * env_.timeScale * 1000)), Qt::PreciseTimer, this,
                       std::move(step));
}

void MeterDemo::beginPhase()
{
    if (!meter_)
        return;
    // The view's counters, the clock and the processor time restart together, so all figures of a
    // phase cover the same span.
    meter_->resetProfile();
    phaseStart_ = uptimeSeconds();
    cpuStart_ = processorSeconds();
}

void MeterDemo::endPhase(const std::string& name)
{
    if (!meter_)
        return;
    nlohmann::json entry = meter_->profileResult();
    const double seconds = uptimeSeconds() - phaseStart_;
    entry["phase"] = name;
    entry["seconds"] = seconds;
    // 0.6 processor seconds over a 12 second phase give 5 percent. A phase of no length reports 0
    // instead of dividing by zero.
    entry["percentOneCore"] = seconds > 0 ? (processorSeconds() - cpuStart_) * 100.0 / seconds : 0.0;
    // When the resident size cannot be read the key is left out, so a reader must not expect it in
    // every phase.
    if (const std::optional<double> resident = residentMiB())
        entry["rssMiB"] = *resident;
    results_.push_back(std::move(entry));
}

nlohmann::json MeterDemo::report(nlohmann::json phases)
{
    nlohmann::json result = nlohmann::json::object();
    result["phases"] = std::move(phases);
    result["scope"] = scope;
    return result;
}

void MeterDemo::finish()
{
    int status = 0;
    // The object's keys are kept sorted; two spaces per level.
    const std::optional<FileWriteError> failure = writeFileAtomically(output_, report(results_).dump(2) + "\n");
    if (failure) {
        // A report that is not there must not pass for a finished test.
        env_.printError("FAIL meter test report " + output_.string() + ": " + failure->text());
        // A failed write changes only the exit status; the shutdown below still runs in full.
        status = 1;
    }
    // The producer's queue is joined before the mailbox is deactivated, so no tick can offer a
    // packet to it afterwards.
    stopProducer();
    box_->deactivate();
    if (meter_)
        meter_->shutdown();
    env_.exit(status);
}

// Called from finish() and again from the destructor; the second call finds both pointers empty
// and does nothing. The repeating task is cancelled before its queue is destroyed.
void MeterDemo::stopProducer()
{
    if (producer_)
        producer_->cancel();
    producer_.reset();
    // Joins the queue: no packet is offered after this.
    producerQueue_.reset();
}

} // namespace ov
