#pragma once
// Whether the program may record from a microphone. On Linux there is no
// prompt: the sound server either lets a client record or refuses the
// stream, so the standard permission answers authorized and a refused
// stream surfaces as a route failure. The settable permission serves tests
// and the layout preview (which shows a denied permission).

#include <functional>
#include <string_view>
#include <vector>

namespace ov {

// The raw values follow the platform's capture authorization status.
enum class MicrophoneAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

std::string_view name(MicrophoneAuthorization status);

class MicrophonePermission {
public:
    // Receives whether access was granted, on any thread.
    using Answer = std::function<void(bool granted)>;

    virtual ~MicrophonePermission() = default;
    virtual MicrophoneAuthorization status() const = 0;
    // Asks the user; the answer may come later and on another thread.
    virtual void request(Answer answer) = 0;
};

// Authorized, and every request granted at once.
class SoundServerMicrophonePermission final : public MicrophonePermission {
public:
    MicrophoneAuthorization status() const override { return MicrophoneAuthorization::authorized; }
    void request(Answer answer) override;
};

// A status set by hand; requests wait until answered by hand. Main thread.
class SettableMicrophonePermission final : public MicrophonePermission {
public:
    explicit SettableMicrophonePermission(MicrophoneAuthorization status = MicrophoneAuthorization::authorized)
        : status_(status)
    {
    }

    MicrophoneAuthorization status() const override { return status_; }
    void request(Answer answer) override { pending_.push_back(std::move(answer)); }

    void setStatus(MicrophoneAuthorization status) { status_ = status; }
    std::size_t pendingRequests() const { return pending_.size(); }
    // Answers every waiting request, oldest first; the status becomes
    // authorized or denied like the platform's after a prompt.
    void answer(bool granted);

private:
    MicrophoneAuthorization status_;
    std::vector<Answer> pending_;
};

} // namespace ov
