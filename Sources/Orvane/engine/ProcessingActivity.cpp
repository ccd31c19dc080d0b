/*
 * Pairs a begin call that yields a token with one end call, at the latest on destruction.
 */
#include "ProcessingActivity.h"

#include <utility>

namespace ov {

ProcessingActivity::ProcessingActivity() = default;

ProcessingActivity::ProcessingActivity(Begin begin, End end) : begin_(std::move(begin)), end_(std::move(end)) {}

ProcessingActivity::~ProcessingActivity()
{
    stop();
}

void ProcessingActivity::start()
{
    if (token_ || !begin_)
        return;
    token_ = begin_();
}

void ProcessingActivity::stop()
{
    if (!token_)
        return;
    // The token is cleared before end_ runs, so a nested stop() finds nothing to end.
    const Token token = *std::exchange(token_, std::nullopt);
    if (end_)
        end_(token);
}

} // namespace ov
