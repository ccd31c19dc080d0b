#pragma once
// The one error of the route code: a user-facing message. Thrown only at the
// edges of a route start (converter and producer creation, the route probe);
// the tick and the audio callbacks never let it escape.

#include <exception>
#include <string>
#include <utility>

namespace ov {

class RouteError final : public std::exception {
public:
    explicit RouteError(std::string message) : message_(std::move(message)) {}

    // The message shown to the user, unchanged.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

} // namespace ov
