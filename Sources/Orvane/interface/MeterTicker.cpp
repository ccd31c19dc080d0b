/*
 * Runs one precise QTimer per distinct frame interval and calls that interval's subscribers from
 * it. subscribe() joins the clock stored under the interval, or creates and starts it. The
 * returned object leaves the clock again in its destructor, and the last one to leave destroys the
 * timer. The map and the id counter are unguarded statics, so all use must stay on one thread.
 */
#include "MeterTicker.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace ov {
namespace {

struct Clock {
    QTimer timer;
    std::vector<std::pair<std::uint64_t, MeterTicker::Frame>> frames;
};

// The running clocks by interval in milliseconds.
std::map<int, std::unique_ptr<Clock>>& clocks()
{
    static std::map<int, std::unique_ptr<Clock>> running;
    return running;
}

std::uint64_t nextId = 1;

void tick(int interval)
{
    const auto found = clocks().find(interval);
    if (found == clocks().end())
        return;
    // A frame may end other subscriptions of this clock (or its own): call
    // each one still subscribed when its turn comes.
    std::vector<std::uint64_t> ids;
    for (const auto& entry : found->second->frames)
        ids.push_back(entry.first);
    // A frame subscribed during this tick is not in ids and is first called at the next one.
    for (const std::uint64_t id : ids) {
        const auto clock = clocks().find(interval);
        if (clock == clocks().end())
            return;
        const auto& frames = clock->second->frames;
        const auto entry = std::find_if(frames.begin(), frames.end(), [id](const auto& f) { return f.first == id; });
        if (entry != frames.end()) {
            // Copied, because the callback may drop its own subscription and so erase the stored
            // function while it runs.
            const MeterTicker::Frame frame = entry->second;
            frame();
        }
    }
}

} // namespace

std::unique_ptr<MeterTicker::Subscription> MeterTicker::subscribe(float rate, Frame frame)
{
    // Whole milliseconds form the key: 60 gives 17, 30 gives 33. Rates below 1 count as 1, which
    // is 1000 ms.
    const int interval = std::max(1, static_cast<int>(std::lround(1000.0 / std::max(rate, 1.0f))));
    auto& clock = clocks()[interval];
    if (!clock) {
        clock = std::make_unique<Clock>();
        clock->timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&clock->timer, &QTimer::timeout, [interval] { tick(interval); });
        clock->timer.start(interval);
    }
    const std::uint64_t id = nextId++;
    clock->frames.emplace_back(id, std::move(frame));
    return std::unique_ptr<Subscription>(new Subscription(interval, id));
}

MeterTicker::Subscription::~Subscription()
{
    const auto clock = clocks().find(interval_);
    if (clock == clocks().end())
        return;
    std::erase_if(clock->second->frames, [this](const auto& f) { return f.first == id_; });
    if (clock->second->frames.empty())
        clocks().erase(clock);
}

} // namespace ov
