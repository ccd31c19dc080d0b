/*
 * Collects lines from one thread while others search them by prefix or sleep until one turns up. A
 * single mutex guards the lines and their arrival times, and each added line wakes the waiters to
 * search again. Results are returned as copies, since a later add() may move the stored strings.
 */
#pragma once
// The lines a receiver wrote, as they come, with waits for a given line.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ov::test {

class LineLog {
public:
    void add(std::string_view line)
    {
        std::lock_guard guard(lock_);
        lines_.emplace_back(line);
        times_.push_back(std::chrono::steady_clock::now());
        changed_.notify_all();
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard guard(lock_);
        return lines_;
    }

    // The first line that begins with `prefix`, waiting up to `seconds`.
    std::optional<std::string> waitFor(std::string_view prefix, double seconds)
    {
        std::unique_lock guard(lock_);
        // The end time is fixed once, so lines that don't match and spurious wakeups can't
        // lengthen the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (const auto found = findLocked(prefix))
                return lines_[*found];
            // A line may arrive just as the time runs out, so a timeout counts only if a last
            // search finds nothing; otherwise the loop goes round and returns the line.
            if (changed_.wait_until(guard, until) == std::cv_status::timeout && !findLocked(prefix))
                return std::nullopt;
        }
    }

    // When the first line that begins with `prefix` arrived.
    std::optional<std::chrono::steady_clock::time_point> arrival(std::string_view prefix) const
    {
        std::lock_guard guard(lock_);
        if (const auto found = findLocked(prefix))
            return times_[*found];
        return std::nullopt;
    }

    std::size_t count(std::string_view prefix) const
    {
        std::lock_guard guard(lock_);
        std::size_t n = 0;
        for (const auto& line : lines_)
            n += line.starts_with(prefix) ? 1 : 0;
        return n;
    }

private:
    // The caller must hold lock_, which is not recursive and so can't be taken again here.
    std::optional<std::size_t> findLocked(std::string_view prefix) const
    {
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].starts_with(prefix))
                return i;
        return std::nullopt;
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    // Parallel to lines_: index i in both belongs to the same line, so add() extends them under
    // one lock.
    std::vector<std::chrono::steady_clock::time_point> times_;
};

} // namespace ov::test
