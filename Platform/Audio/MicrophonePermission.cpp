/*
 * Names the authorization states and delivers the answers to permission requests, either at once
 * or when set by hand.
 */
#include "MicrophonePermission.h"

#include <utility>

namespace ov {

std::string_view name(MicrophoneAuthorization status)
{
    switch (status) {
    case MicrophoneAuthorization::notDetermined:
        return "notDetermined";
    case MicrophoneAuthorization::restricted:
        return "restricted";
    case MicrophoneAuthorization::denied:
        return "denied";
    case MicrophoneAuthorization::authorized:
        return "authorized";
    }
    return "notDetermined";
}

void SoundServerMicrophonePermission::request(Answer answer)
{
    if (answer) {
        answer(true);
    }
}

void SettableMicrophonePermission::answer(bool granted)
{
    // Set before the callbacks run, so they already see the new status.
    status_ = granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    // Emptying pending_ first lets a callback call request() again without disturbing this loop;
    // that request waits for the next answer().
    auto waiting = std::exchange(pending_, {});
    for (auto& answer : waiting) {
        if (answer) {
            answer(granted);
        }
    }
}

} // namespace ov
