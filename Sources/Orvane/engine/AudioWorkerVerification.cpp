// The engine side of delivery checks: starting and ending a check on the
// running route, offering input and output blocks to its reference feed,
// and cancelling it in every teardown. The check itself (receiver process,
// reference feed) comes from the route verification library through the
// factory in the worker's environment.

#include "AudioWorker.h"

#include "MainQueue.h"
#include "ov_bridge.h"

#include <exception>
#include <utility>

namespace ov {

namespace {

constexpr double checkRate = 48000.0;

constexpr const char* formatMessage = "ERROR Live timestamp verification requires a running 48 kHz input/output "
                                      "route; no device format was changed";
constexpr const char* missingReceiverMessage = "ERROR Build OrvaneReceiver with scripts/build-app first";
constexpr const char* unavailableMessage = "ERROR Delivery checks are not available in this build";

} // namespace

std::optional<CheckedExecutable> AudioWorker::receiverExecutable(const std::filesystem::path& bundlePath)
{
    if (bundlePath.empty()) {
        return std::nullopt;
    }
    // ".../Orvane.app/" and ".../Orvane.app" name the same bundle.
    const std::filesystem::path bundle =
        bundlePath.has_filename() ? bundlePath : bundlePath.parent_path();
    // The helper runs with the user's microphone, so a file that another
    // user could replace, or reach through a folder or link of theirs, is
    // never started, inside the bundle or beside it (where the folder is
    // more often shared).
    if (auto inside = CheckedExecutable::open(bundle / "Contents/Helpers/OrvaneReceiver.app/Contents/MacOS/OrvaneReceiver")) {
        return inside;
    }
    return CheckedExecutable::open(bundle.parent_path() / "OrvaneReceiver.app/Contents/MacOS/OrvaneReceiver");
}

void AudioWorker::verify(int seconds, VerificationEvent event)
{
    // Lines reach the owner on the main queue, which outlives the worker
    // and every check it started.
    MainQueue* main = &main_;
    LiveVerifying::Event toMain = [main, event = std::move(event)](const std::string& line) {
        main->async([event, line] {
            if (event) {
                event(line);
            }
        });
    };
    post([seconds, toMain = std::move(toMain)](AudioWorker& self) {
        if (!self.bridge_ || ov_bridge_input_rate(self.bridge_.get()) != checkRate ||
            ov_bridge_output_rate(self.bridge_.get()) != checkRate) {
            toMain(formatMessage);
            return;
        }
        self.cancelVerification();
        auto receiver = receiverExecutable(self.bundlePath_);
        if (!receiver) {
            toMain(missingReceiverMessage);
            return;
        }
        if (!self.makeVerification_) {
            toMain(unavailableMessage);
            return;
        }
        try {
            self.verification_ = self.makeVerification_(std::move(*receiver), seconds, toMain);
            if (self.verification_) {
                self.verification_->start();
            }
        } catch (const std::exception& error) {
            self.cancelVerification();
            toMain(std::string("ERROR ") + error.what());
        }
    });
}

void AudioWorker::endVerification()
{
    post([](AudioWorker& self) { self.cancelVerification(); });
}

void AudioWorker::cancelVerification()
{
    if (!verification_) {
        return;
    }
    // The feed first, so no further block is queued for a receiver that is
    // about to be terminated; then the launch is cancelled under the
    // check's own state lock.
    const auto check = std::move(verification_);
    verification_.reset();
    check->feed().close();
    check->cancel();
}

void AudioWorker::offerReference(std::uint32_t kind, double time, std::span<const float> samples)
{
    verification_->feed().offer(kind, time, samples);
}

} // namespace ov
