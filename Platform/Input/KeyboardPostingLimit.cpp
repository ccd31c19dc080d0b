#include "KeyboardPostingLimit.h"

#include <algorithm>

namespace ov {

KeyboardPostingLimit::KeyboardPostingLimit(Rule rule)
    : rule_(rule)
    , tokens_(rule.burst)
    , refilledAt_(0)
{
}

void KeyboardPostingLimit::refill(double now)
{
    if (!started_) {
        started_ = true;
        refilledAt_ = now;
        return;
    }
    if (now > refilledAt_) {
        tokens_ = std::min(rule_.burst, tokens_ + (now - refilledAt_) * rule_.eventsPerSecond);
        refilledAt_ = now;
    }
}

double KeyboardPostingLimit::pause(double now, std::size_t waiting)
{
    refill(now);
    if (waiting >= rule_.maxWaiting)
        return rule_.recheckSeconds;
    if (tokens_ >= 1.0)
        return 0.0;
    return (1.0 - tokens_) / rule_.eventsPerSecond;
}

void KeyboardPostingLimit::posted(double now)
{
    refill(now);
    tokens_ -= 1.0;
}

} // namespace ov
