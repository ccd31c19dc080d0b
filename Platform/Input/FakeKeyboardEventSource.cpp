/*
 * Each installed tap shares one record with the source: install() keeps a reference in taps_ and
 * hands the other to the FakeTap, whose destructor only marks the record as removed. Records are
 * never erased, so an index for sendTo() stays valid as long as the source lives. Sending checks
 * neither mark, only that a handler is set.
 */
#include "FakeKeyboardEventSource.h"

namespace ov {

struct FakeKeyboardEventSource::TapRecord {
    KeyboardTapHandlers handlers;
    bool enabled = true;
    bool installed = true;
};

namespace {

class FakeTap final : public KeyboardTap {
public:
    FakeTap(std::shared_ptr<FakeKeyboardEventSource::TapRecord> record, const std::uint64_t& heldFlags,
        const bool& fnKeyboard)
        : record_(std::move(record))
        , heldFlags_(heldFlags)
        , fnKeyboard_(fnKeyboard)
    {
    }
    ~FakeTap() override { record_->installed = false; }
    bool enabled() const override { return record_->enabled; }
    std::uint64_t modifierFlags() const override { return heldFlags_; }
    bool hasFnKey() const override { return fnKeyboard_; }

private:
    std::shared_ptr<FakeKeyboardEventSource::TapRecord> record_;
    // Refers to the source's own field, so a change made by the test shows in live taps at once;
    // the source must outlive such reads.
    const std::uint64_t& heldFlags_;
    const bool& fnKeyboard_;
};

} // namespace

FakeKeyboardEventSource::FakeKeyboardEventSource() = default;
FakeKeyboardEventSource::~FakeKeyboardEventSource() = default;

bool FakeKeyboardEventSource::requestPermission()
{
    ++permissionRequests_;
    // A request can turn the permission on but never off.
    permission = permission || grantOnRequest;
    return permission;
}

std::unique_ptr<KeyboardTap> FakeKeyboardEventSource::install(KeyboardTapHandlers handlers)
{
    // A refused install leaves no record, so installs() does not count it and send() still reaches
    // the previous tap.
    if (refuseInstall)
        return nullptr;
    auto record = std::make_shared<TapRecord>();
    record->handlers = std::move(handlers);
    taps_.push_back(record);
    return std::make_unique<FakeTap>(record, heldFlags, fnKeyboard);
}

std::size_t FakeKeyboardEventSource::installs() const
{
    return taps_.size();
}

bool FakeKeyboardEventSource::installed() const
{
    return !taps_.empty() && taps_.back()->installed;
}

void FakeKeyboardEventSource::send(const KeyboardEvent& event)
{
    if (!taps_.empty())
        sendTo(taps_.size() - 1, event);
}

void FakeKeyboardEventSource::sendTo(std::size_t index, const KeyboardEvent& event)
{
    if (index >= taps_.size())
        return;
    // Keep the record alive through a callback that removes its tap.
    std::shared_ptr<TapRecord> record = taps_[index];
    if (record->handlers.onEvent)
        record->handlers.onEvent(event);
}

void FakeKeyboardEventSource::disable()
{
    if (taps_.empty())
        return;
    std::shared_ptr<TapRecord> record = taps_.back();
    // Cleared before the callback, so a handler that asks its tap already sees it disabled.
    record->enabled = false;
    if (record->handlers.onDisabled)
        record->handlers.onDisabled();
}

void FakeKeyboardEventSource::disableSilently()
{
    if (!taps_.empty())
        taps_.back()->enabled = false;
}

} // namespace ov
