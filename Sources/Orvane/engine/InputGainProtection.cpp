/*
 * Decides when and how far to lower an input volume without touching the hardware: proposal()
 * names a target, and the result of setting it goes to accept(). `approved` is both the on switch
 * and the level that the next report is matched against. A step of more than 0.5 dB must therefore
 * pass through accept() before the next proposal(), which would otherwise take it for an outside
 * change and switch protection off.
 */
#include "InputGainProtection.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

constexpr float kMatchDecibels = 0.5f;
constexpr int kHotReportsNeeded = 2; // consecutive
constexpr double kStepSpacingSeconds = 2;
constexpr float kLargestTotalDecibels = 9;
constexpr float kLargestStepDecibels = 3;
constexpr float kSmallestStepDecibels = 0.5f;
constexpr float kVerifiedDropDecibels = 0.25f;
constexpr float kTargetToleranceDecibels = 0.75f;

} // namespace

InputGainProtection InputGainProtection::approve(const InputGainCapability& capability)
{
    InputGainProtection protection;
    protection.approved = capability;
    protection.baseline = capability.decibels;
    return protection;
}

std::optional<float> InputGainProtection::proposal(
    const std::optional<InputGainCapability>& current, bool hot, double now)
{
    if (!approved)
        return std::nullopt;
    if (!current || current->uid != approved->uid || current->deviceID != approved->deviceID
        || current->element != approved->element || !current->writable
        || !(std::fabs(current->decibels - approved->decibels) <= kMatchDecibels)) {
        hotReports = 0;
        approved.reset();
        return std::nullopt;
    }
    if (!hot) {
        hotReports = 0;
        return std::nullopt;
    }
    ++hotReports;
    // Hot reports inside the 2 s spacing still count, so a step can come with the first hot report
    // after it.
    if (hotReports < kHotReportsNeeded || now - lastAdjustment < kStepSpacingSeconds)
        return std::nullopt;
    // The highest of the three floors wins. With baseline 0 and minimum -20, exact steps go to -3,
    // -6 and -9, then stop.
    const float target
        = std::max({ current->minimum, baseline - kLargestTotalDecibels, current->decibels - kLargestStepDecibels });
    if (!(target <= current->decibels - kSmallestStepDecibels))
        return std::nullopt;
    // Spacing runs from the proposal, whether or not the reduction succeeds.
    lastAdjustment = now;
    hotReports = 0;
    return target;
}

std::optional<float> InputGainProtection::accept(const std::optional<InputGainCapability>& result, float requested)
{
    if (approved && result && result->uid == approved->uid && result->deviceID == approved->deviceID
        && result->decibels < approved->decibels - kVerifiedDropDecibels
        && std::fabs(result->decibels - requested) <= kTargetToleranceDecibels) {
        const float removed = approved->decibels - result->decibels;
        // `baseline` stays as it was, so the 9 dB limit covers all steps together.
        approved = result;
        return removed;
    }
    hotReports = 0;
    approved.reset();
    return std::nullopt;
}

} // namespace ov
