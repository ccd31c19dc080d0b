/*
 * Tables filled by the test are looked up before the wrapped system, and a matching entry settles
 * the call without forwarding it. A read checks for a failed object, then a scripted failure, then
 * a scripted answer; a write checks failures, then ignored addresses. Listeners, streams,
 * settability and the clock go straight through. No entry is ever removed, so a script holds for
 * the object's lifetime.
 */
#pragma once
// An audio system for tests that passes every call to a real one, except the
// property reads and writes a test scripts to fail or to answer otherwise.

#include "AudioSystem.h"

#include <map>
#include <memory>
#include <optional>
#include <tuple>

namespace ov::test {

class ScriptedAudioSystem final : public AudioSystem {
public:
    // `inner` must not be null, since forwarded calls dereference it unchecked.
    explicit ScriptedAudioSystem(std::shared_ptr<AudioSystem> inner)
        : inner_(std::move(inner))
    {
    }

    // Every read of the address fails with `status`.
    void fail(AudioObjectID object, PropertyAddress address, ov_status status)
    {
        // setProperty looks in this table too, so writes of the address return the same status. A
        // second call replaces the first.
        failures_[key(object, address)] = status;
    }
    // Every property of the object fails, as a device that vanished.
    void failObject(AudioObjectID object) { failedObjects_[object] = true; }
    // Reads of the address answer `value`.
    void answer(AudioObjectID object, PropertyAddress address, PropertyValue value)
    {
        answers_[key(object, address)] = std::move(value);
    }
    // Writes of the address succeed without changing anything.
    void ignoreWrites(AudioObjectID object, PropertyAddress address) { ignored_[key(object, address)] = true; }

    bool hasProperty(AudioObjectID object, const PropertyAddress& address) override
    {
        if (failedObjects_.contains(object))
            return false;
        // A scripted answer makes a property exist even where the wrapped system lacks it. A
        // scripted failure does not hide one, so a property can be present and still fail to read.
        return answers_.contains(key(object, address)) || inner_->hasProperty(object, address);
    }
    ov_status getProperty(AudioObjectID object, const PropertyAddress& address, std::span<const std::uint8_t> qualifier,
        PropertyValue& value) override
    {
        if (failedObjects_.contains(object))
            return kOVStatusBadObject;
        // Checked before the answers, so failure wins when an address has both; `value` stays
        // untouched.
        if (const auto failure = failures_.find(key(object, address)); failure != failures_.end())
            return failure->second;
        // The qualifier is not part of the key: one answer serves reads with any qualifier.
        if (const auto answer = answers_.find(key(object, address)); answer != answers_.end()) {
            value = answer->second;
            return kOVStatusNoError;
        }
        return inner_->getProperty(object, address, qualifier, value);
    }
    ov_status isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable) override
    {
        return inner_->isPropertySettable(object, address, settable);
    }
    ov_status setProperty(AudioObjectID object, const PropertyAddress& address, const PropertyValue& value) override
    {
        if (const auto failure = failures_.find(key(object, address)); failure != failures_.end())
            return failure->second;
        // The caller sees success, but a later read still gets the old value.
        if (ignored_.contains(key(object, address)))
            return kOVStatusNoError;
        return inner_->setProperty(object, address, value);
    }
    ov_status addPropertyListener(AudioObjectID object, const PropertyAddress& address, PropertyListener listener,
        PropertyListenerID& id) override
    {
        return inner_->addPropertyListener(object, address, std::move(listener), id);
    }
    ov_status removePropertyListener(
        AudioObjectID object, const PropertyAddress& address, PropertyListenerID id) override
    {
        return inner_->removePropertyListener(object, address, id);
    }
    std::unique_ptr<AudioStream> openStream(const StreamRequest& request, ov_status& status) override
    {
        return inner_->openStream(request, status);
    }
    double hostSeconds() const override { return inner_->hostSeconds(); }

private:
    using Key = std::tuple<AudioObjectID, std::uint32_t, std::uint32_t, std::uint32_t>;
    // The tuple supplies the ordering std::map needs. All four parts must match, so a script for
    // one element leaves the others alone.
    static Key key(AudioObjectID object, const PropertyAddress& address)
    {
        return { object, address.selector, address.scope, address.element };
    }

    std::shared_ptr<AudioSystem> inner_;
    std::map<Key, ov_status> failures_;
    std::map<Key, PropertyValue> answers_;
    std::map<Key, bool> ignored_;
    std::map<AudioObjectID, bool> failedObjects_;
};

} // namespace ov::test
