#pragma once
// The one error type of the verification library: bad reference input, a
// failing matcher self test and the receiver helper's own failures. Its
// text is a fixed English message that both programs print as it is.

#include <stdexcept>
#include <string>

namespace ov {

class VerificationError : public std::runtime_error {
public:
    explicit VerificationError(const std::string& message) : std::runtime_error(message) {}

    // The message; what() gives exactly the same text.
    std::string message() const { return what(); }
};

} // namespace ov
