#pragma once
// The synthetic meter test: one small window with the real meter pair view,
// fed by a synthetic signal on its own queue instead of audio (no
// microphone is opened), measured over three timed phases (window visible
// 12 s, hidden 8 s, visible again 8 s, after 3 s of warm-up) and reported as
// a JSON file; then the application quits. Each phase records the view's
// frame profile, the process's processor use in percent of one core and
// its resident memory. Main thread, except the producer.

#include "MeterPairView.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

class MeterMailbox;
class RepeatingTimer;
class SerialQueue;

class MeterDemo final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* title = "Orvane Meter Test — synthetic, no audio";
    static constexpr const char* queueLabel = "Orvane.synthetic-meter-fixture";
    static constexpr const char* scope = "Synthetic no-audio native meter test; not whole-app audio/latency evidence";

    struct Environment {
        // The command line; "--compact-meter" builds the compact meter.
        std::vector<std::string> arguments;
        // Multiplies every wait of the schedule (tests shorten it).
        double timeScale = 1.0;
        // Standard error, one flushed line. Default: writeStderrLine.
        std::function<void(std::string_view)> printError;
        // Ends the event loop with a status. Default: QCoreApplication::exit.
        std::function<void(int)> exit;
    };

    MeterDemo(std::filesystem::path output, Environment environment);

    // The test as the program runs it: the application with the look, the
    // test writing to `output` (a relative path is taken from the working
    // directory), the event loop; the loop's exit status.
    static int run(int argc, char** argv, const std::filesystem::path& output);
    ~MeterDemo() override;
    MeterDemo(const MeterDemo&) = delete;
    MeterDemo& operator=(const MeterDemo&) = delete;

    // Builds the window, starts the producer and schedules the phases.
    void applicationDidFinishLaunching();

    QMainWindow* window() const { return window_; }
    MeterPairView* meter() const { return meter_; }

    // {"phases": phases, "scope": ...}.
    static nlohmann::json report(nlohmann::json phases);

private:
    void beginPhase();
    void endPhase(const std::string& name);
    void finish();
    void after(double seconds, std::function<void()> step);
    void stopProducer();

    std::shared_ptr<MeterMailbox> box_;
    QPointer<QMainWindow> window_;
    QPointer<MeterPairView> meter_;
    std::unique_ptr<SerialQueue> producerQueue_;
    std::shared_ptr<RepeatingTimer> producer_;
    double phaseStart_ = 0;
    double cpuStart_ = 0;
    nlohmann::json results_ = nlohmann::json::array();
    std::filesystem::path output_;
    Environment env_;
};

} // namespace ov
