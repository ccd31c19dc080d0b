#pragma once
// Holds one system activity assertion while a route runs, so that the
// machine does not idle (or the program get throttled) while it processes
// live audio. The assertion itself is behind two functions, so the engine
// stays free of any platform library: the application wires them to its
// idle inhibitor; without them nothing is held.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ov {

class ProcessingActivity final {
public:
    using Token = std::uint64_t;
    // Starts an assertion; nothing when the system gives none.
    using Begin = std::function<std::optional<Token>()>;
    // Ends the assertion of a token that Begin returned.
    using End = std::function<void(Token)>;

    // The reason given with every assertion.
    static constexpr std::string_view reason = "Continuous live microphone processing";

    // With no system behind it: start() holds nothing.
    ProcessingActivity();
    ProcessingActivity(Begin begin, End end);
    // Ends a held assertion.
    ~ProcessingActivity();
    ProcessingActivity(const ProcessingActivity&) = delete;
    ProcessingActivity& operator=(const ProcessingActivity&) = delete;

    // At a successful route start: takes a token when none is held (a
    // second start keeps the first). Worker queue.
    void start();
    // At every teardown: ends the held token, if any. Worker queue.
    void stop();

    bool holding() const { return token_.has_value(); }

private:
    std::optional<Token> token_;
    Begin begin_;
    End end_;
};

} // namespace ov
