#pragma once
// An event recorder for tests: keeps every record in order so that a test
// can look for an event and its fields. Safe from any thread.

#include "AudioEventRecording.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ov::testing {

struct RecordedEvent {
    std::string event;
    EventFields fields;
};

class RecordingEvents final : public AudioEventRecording {
public:
    void record(const std::string& event, const EventFields& fields) override
    {
        const std::lock_guard lock(mutex_);
        records_.push_back({ event, fields });
    }

    std::vector<RecordedEvent> records() const
    {
        const std::lock_guard lock(mutex_);
        return records_;
    }

    // The names in the order they were recorded.
    std::vector<std::string> names() const
    {
        const std::lock_guard lock(mutex_);
        std::vector<std::string> result;
        for (const auto& record : records_) {
            result.push_back(record.event);
        }
        return result;
    }

    // The most recent record with this name.
    std::optional<RecordedEvent> last(const std::string& event) const
    {
        const std::lock_guard lock(mutex_);
        for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
            if (it->event == event) {
                return *it;
            }
        }
        return std::nullopt;
    }

    std::size_t count(const std::string& event) const
    {
        const std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& record : records_) {
            n += record.event == event ? 1 : 0;
        }
        return n;
    }

    void clear()
    {
        const std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedEvent> records_;
};

} // namespace ov::testing
