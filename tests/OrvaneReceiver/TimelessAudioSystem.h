/*
 * Sits between a caller and another AudioSystem and changes only the capture path. Property calls,
 * the clock and output streams go straight to the inner system; for an input stream, openStream()
 * places its own Stream object in between. A capture callback then runs from the inner stream to
 * the lambda, which edits a copy of the time stamp and calls the caller's callback with the
 * caller's context. The returned Stream owns the inner one, so it must live as long as callbacks
 * can arrive.
 */
#pragma once
// An audio system that passes everything to a real one, except that its
// input callbacks carry no valid host time: the capture the receiver sees
// from a device whose driver gives no timestamps.

#include "AudioSystem.h"

#include <memory>

namespace ov::test {

class TimelessAudioSystem final : public AudioSystem {
public:
    explicit TimelessAudioSystem(std::shared_ptr<AudioSystem> inner) : inner_(std::move(inner)) {}

    bool hasProperty(AudioObjectID object, const PropertyAddress& address) override
    {
        return inner_->hasProperty(object, address);
    }
    ov_status getProperty(AudioObjectID object, const PropertyAddress& address, std::span<const std::uint8_t> qualifier,
                          PropertyValue& value) override
    {
        return inner_->getProperty(object, address, qualifier, value);
    }
    ov_status isPropertySettable(AudioObjectID object, const PropertyAddress& address, bool& settable) override
    {
        return inner_->isPropertySettable(object, address, settable);
    }
    ov_status setProperty(AudioObjectID object, const PropertyAddress& address, const PropertyValue& value) override
    {
        return inner_->setProperty(object, address, value);
    }
    ov_status addPropertyListener(AudioObjectID object, const PropertyAddress& address, PropertyListener listener,
                                  PropertyListenerID& id) override
    {
        return inner_->addPropertyListener(object, address, std::move(listener), id);
    }
    ov_status removePropertyListener(AudioObjectID object, const PropertyAddress& address,
                                     PropertyListenerID id) override
    {
        return inner_->removePropertyListener(object, address, id);
    }
    double hostSeconds() const override { return inner_->hostSeconds(); }

    std::unique_ptr<AudioStream> openStream(const StreamRequest& request, ov_status& status) override
    {
        if (request.direction != StreamDirection::input)
            return inner_->openStream(request, status);
        auto stream = std::make_unique<Stream>();
        // Saved before opening, so that even the first callback finds the caller's function and
        // context in place.
        stream->callback = request.onInput;
        stream->context = request.context;
        StreamRequest inner = request;
        // The Stream lives on the heap, so this raw pointer stays valid when the unique_ptr is
        // handed to the caller.
        inner.context = stream.get();
        inner.onInput = [](void* context, const AudioTimeStamp& time, std::uint32_t frames,
                           const InputRenderer& renderer) {
            auto* self = static_cast<Stream*>(context);
            AudioTimeStamp timeless = time;
            // Only the flag is cleared; the sample time and the host seconds keep their values.
            timeless.hostTimeValid = false;
            self->callback(self->context, timeless, frames, renderer);
        };
        stream->inner = inner_->openStream(inner, status);
        // On failure the status is the one the inner call left, and the unused Stream is freed
        // here.
        if (!stream->inner)
            return nullptr;
        return stream;
    }

private:
    struct Stream final : AudioStream {
        InputCallback callback = nullptr;
        void* context = nullptr;
        // Set in every Stream a caller receives, since openStream() returns null without it; the
        // forwarding methods below rely on that.
        std::unique_ptr<AudioStream> inner;

        StreamFormat format() const override { return inner->format(); }
        ov_status start() override { return inner->start(); }
        ov_status stop() override { return inner->stop(); }
        bool isRunning() const override { return inner->isRunning(); }
        ov_status status() const override { return inner->status(); }
    };

    std::shared_ptr<AudioSystem> inner_;
};

} // namespace ov::test
