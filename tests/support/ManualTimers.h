#pragma once
// Repeating timers that fire only when a test says so. Each timer made by
// factory() stays registered until it is destroyed; fire() calls every
// registered timer of one interval, skipping any that an earlier callback
// destroyed.

#include "ServiceTimer.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace ov::testing {

class ManualTimers {
public:
    struct Entry {
        double interval = 0;
        double tolerance = 0;
        std::function<void()> fire;
    };

    ServiceTimerFactory factory()
    {
        return [registry = registry_](double interval, double tolerance, std::function<void()> fire) {
            const int id = registry->next++;
            registry->entries[id] = {interval, tolerance, std::move(fire)};
            registry->made.push_back({interval, tolerance, {}});
            return std::unique_ptr<ServiceTimer>(new Timer(registry, id));
        };
    }

    // Fires every live timer of `interval` once; returns how many fired.
    int fire(double interval)
    {
        std::vector<int> ids;
        for (const auto& [id, entry] : registry_->entries) {
            if (entry.interval == interval) {
                ids.push_back(id);
            }
        }
        int fired = 0;
        for (const int id : ids) {
            const auto it = registry_->entries.find(id);
            if (it == registry_->entries.end()) {
                continue;
            }
            auto callback = it->second.fire; // the callback may destroy its timer
            callback();
            ++fired;
        }
        return fired;
    }

    int live(double interval) const
    {
        int n = 0;
        for (const auto& [id, entry] : registry_->entries) {
            n += entry.interval == interval ? 1 : 0;
        }
        return n;
    }

    // Every timer ever made, in order (without callbacks).
    const std::vector<Entry>& made() const { return registry_->made; }

private:
    struct Registry {
        std::map<int, Entry> entries;
        std::vector<Entry> made;
        int next = 1;
    };

    class Timer final : public ServiceTimer {
    public:
        Timer(std::shared_ptr<Registry> registry, int id) : registry_(std::move(registry)), id_(id) {}
        ~Timer() override { registry_->entries.erase(id_); }

    private:
        std::shared_ptr<Registry> registry_;
        int id_;
    };

    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

} // namespace ov::testing
