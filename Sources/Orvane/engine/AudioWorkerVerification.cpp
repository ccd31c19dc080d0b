// The engine side of delivery checks: starting and ending a check on the
// running route, offering input and output blocks to its reference feed,
// and cancelling it in every teardown. The check itself (receiver process,
// reference feed) comes from the route verification library through the
// factory in the worker's environment.

#include "AudioWorker.h"

#include "MainQueue.h"
#include "ov_bridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <utility>

namespace ov {

namespace {

constexpr double checkRate = 48000.0;

constexpr const char* formatMessage = "ERROR Live timestamp verification requires a running 48 kHz input/output "
                                      "route; no device format was changed";
constexpr const char* missingReceiverMessage = "ERROR Build OrvaneReceiver with scripts/build-app first";
constexpr const char* unavailableMessage = "ERROR Delivery checks are not available in this build";

bool isExecutableFile(const std::filesystem::path& file, struct stat& info)
{
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::filesystem::path> AudioWorker::receiverExecutable(const std::filesystem::path& bundlePath)
{
    if (bundlePath.empty()) {
        return std::nullopt;
    }
    // ".../Orvane.app/" and ".../Orvane.app" name the same bundle.
    const std::filesystem::path bundle =
        bundlePath.has_filename() ? bundlePath : bundlePath.parent_path();
    struct stat info {};
    const auto inside = bundle / "Contents/Helpers/OrvaneReceiver.app/Contents/MacOS/OrvaneReceiver";
    if (isExecutableFile(inside, info)) {
        return inside;
    }
    // Beside the bundle the folder may be shared; a helper that others can
    // rewrite would run with the user's microphone, so it must belong to the
    // user (or root) and be writable by nobody else.
    const auto beside = bundle.parent_path() / "OrvaneReceiver.app/Contents/MacOS/OrvaneReceiver";
    if (isExecutableFile(beside, info) && (info.st_uid == ::geteuid() || info.st_uid == 0) &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
        return beside;
    }
    return std::nullopt;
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
        const auto receiver = receiverExecutable(self.bundlePath_);
        if (!receiver) {
            toMain(missingReceiverMessage);
            return;
        }
        if (!self.makeVerification_) {
            toMain(unavailableMessage);
            return;
        }
        try {
            self.verification_ = self.makeVerification_(*receiver, seconds, toMain);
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
