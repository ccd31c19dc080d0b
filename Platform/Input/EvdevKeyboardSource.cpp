#include "EvdevKeyboardSource.h"

#include "Clocks.h"
#include "UniqueFd.h"
#include "HoldHelperMarker.h"
#include "KeyboardDeviceReader.h"
#include "KeyboardModifierState.h"
#include "KeyboardPostingLimit.h"
#include "MacKeyCodes.h"
#include "MainQueue.h"

#include <libevdev/libevdev.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ov {
namespace {

// udev sets a new node's group and mode just after creating it; opening at
// once would often be refused.
constexpr double kNewNodeDelaySeconds = 0.1;

bool isEventNode(const std::filesystem::path& path)
{
    return path.filename().string().starts_with("event");
}

struct EvdevDeleter {
    void operator()(libevdev* device) const { libevdev_free(device); }
};

std::optional<KeyboardDeviceReader::KeySet> queryDownKeys(int fd)
{
    unsigned char bits[(KEY_CNT + 7) / 8] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof bits), bits) < 0)
        return std::nullopt;
    KeyboardDeviceReader::KeySet down;
    for (unsigned code = 0; code < KEY_CNT; ++code)
        down.set(code, (bits[code / 8] >> (code % 8)) & 1);
    return down;
}

// A device counts as a keyboard when it has at least one key that shortcuts
// can name; mice (buttons only), power buttons and lid switches do not.
bool isKeyboard(libevdev* device)
{
    if (!libevdev_has_event_type(device, EV_KEY))
        return false;
    for (unsigned code = 0; code < KEY_CNT; ++code)
        if (macKeyCodeForEvdev(code) && libevdev_has_event_code(device, EV_KEY, code))
            return true;
    return false;
}

// What posted deliveries share with their tap. `open` is read and written
// on the main thread only: the tap clears it when it is destroyed there.
// `waiting` counts the events posted and not yet delivered.
struct Delivery {
    explicit Delivery(KeyboardTapHandlers h)
        : handlers(std::move(h))
    {
    }
    KeyboardTapHandlers handlers;
    bool open = true;
    std::atomic<std::size_t> waiting { 0 };
};

class EvdevTap final : public KeyboardTap {
public:
    EvdevTap(
        MainQueue& mainQueue, EvdevKeyboardSource::Options options, KeyboardTapHandlers handlers, UniqueFd wake)
        : mainQueue_(mainQueue)
        , options_(std::move(options))
        , delivery_(std::make_shared<Delivery>(std::move(handlers)))
        , wake_(std::move(wake))
    {
        inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (inotify_.valid()
            && ::inotify_add_watch(
                   inotify_.get(), options_.directory.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO)
                < 0)
            inotify_.reset();
        rescan();
        flags_.store(modifiers_.flags());
        thread_ = std::thread([this] { run(); });
    }

    ~EvdevTap() override
    {
        delivery_->open = false;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }

    bool enabled() const override { return enabled_.load(); }
    std::uint64_t modifierFlags() const override { return flags_.load(); }
    std::optional<double> lastInputAt() const override
    {
        const double at = lastInputAt_.load();
        return std::isfinite(at) ? std::optional<double>(at) : std::nullopt;
    }
    bool hasFnKey() const override { return fnKeyboards_.load() > 0; }

private:
    struct Device {
        UniqueFd fd;
        std::unique_ptr<libevdev, EvdevDeleter> evdev;
        KeyboardDeviceReader reader;
        // The kernel stamps records on CLOCK_MONOTONIC once asked to; if it
        // refused, its stamps are wall-clock time and are not passed on.
        bool uptimeStamps;
        // It lists KEY_FN among its keys.
        bool fnKey;
    };
    using Devices = std::map<std::string, std::unique_ptr<Device>>;

    void run()
    {
        double nextRescanAt = uptimeSeconds() + options_.rescanSeconds;
        double pendingRescanAt = std::numeric_limits<double>::infinity();
        std::vector<pollfd> fds;
        std::vector<Devices::iterator> polled;
        for (;;) {
            fds.clear();
            polled.clear();
            fds.push_back({ wake_.get(), POLLIN, 0 });
            fds.push_back({ inotify_.get(), POLLIN, 0 }); // a negative fd is skipped by poll
            // While the posting limit is spent the keyboards are not read:
            // a flood waits in the kernel, not on the main queue.
            const double pause = limit_.pause(uptimeSeconds(), delivery_->waiting.load());
            if (pause <= 0) {
                for (auto it = devices_.begin(); it != devices_.end(); ++it) {
                    fds.push_back({ it->second->fd.get(), POLLIN, 0 });
                    polled.push_back(it);
                }
            }
            double deadline = std::min(nextRescanAt, pendingRescanAt);
            if (pause > 0)
                deadline = std::min(deadline, uptimeSeconds() + pause);
            const double wait = std::max(0.0, deadline - uptimeSeconds());
            const int timeoutMs = static_cast<int>(std::ceil(std::min(wait, 60.0) * 1000.0));
            if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
                if (errno == EINTR)
                    continue;
                disable();
                return;
            }
            if (fds[0].revents != 0)
                return;
            if (fds[1].revents != 0 && drainInotify())
                pendingRescanAt = std::min(pendingRescanAt, uptimeSeconds() + kNewNodeDelaySeconds);
            for (std::size_t i = 0; i < polled.size(); ++i) {
                const short events = fds[i + 2].revents;
                if (events == 0)
                    continue;
                Device& device = *polled[i]->second;
                // Read what is there first: a keyboard that vanishes may still
                // hold its last releases.
                bool keep = (events & POLLNVAL) == 0;
                if (keep && (events & POLLIN))
                    keep = device.reader.readFrom(device.fd.get(), sinkFor(device))
                        == KeyboardDeviceReader::Status::open;
                if (events & (POLLERR | POLLHUP))
                    keep = false;
                if (!keep)
                    drop(polled[i]);
            }
            const double now = uptimeSeconds();
            if (now >= std::min(nextRescanAt, pendingRescanAt)) {
                rescan();
                nextRescanAt = now + options_.rescanSeconds;
                pendingRescanAt = std::numeric_limits<double>::infinity();
            }
        }
    }

    // Reads every pending notification; true when a node came, went or
    // changed its permissions. Names that changed are looked at again even
    // when they were not keyboards before: the minor number may be reused.
    bool drainInotify()
    {
        alignas(inotify_event) char buffer[4096];
        bool changed = false;
        for (;;) {
            const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
            if (got <= 0)
                return changed;
            for (ssize_t offset = 0; offset < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0)
                    ignored_.erase(event->name);
                changed = true;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void rescan()
    {
        std::error_code error;
        std::set<std::string> present;
        for (const auto& entry : std::filesystem::directory_iterator(options_.directory, error)) {
            if (!isEventNode(entry.path()))
                continue;
            const std::string name = entry.path().filename().string();
            present.insert(name);
            if (!devices_.contains(name) && !ignored_.contains(name))
                open(name, entry.path());
        }
        std::erase_if(ignored_, [&](const std::string& name) { return !present.contains(name); });
    }

    void open(const std::string& name, const std::filesystem::path& path)
    {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd.valid()) {
            // Refused access may be granted later; anything else is not a
            // device we can use until the node changes.
            if (errno != EACCES && errno != EPERM)
                ignored_.insert(name);
            return;
        }
        libevdev* raw = nullptr;
        if (libevdev_new_from_fd(fd.get(), &raw) < 0) {
            ignored_.insert(name);
            return;
        }
        std::unique_ptr<libevdev, EvdevDeleter> evdev(raw);
        if (!isKeyboard(evdev.get())) {
            ignored_.insert(name);
            return;
        }
        // The helper is recognised by its name alone, which any program that
        // may create a uinput device can copy. That is no security boundary
        // and needs none: such a program can send real keys to every
        // application anyway. The name only lets marked modifier changes
        // hold Fn shortcuts, and those events pass the same posting limit.
        const char* deviceName = libevdev_get_name(evdev.get());
        const bool helper
            = deviceName && std::string_view(deviceName).find(kHoldHelperMarker) != std::string_view::npos;
        const bool uptimeStamps = libevdev_set_clock_id(evdev.get(), CLOCK_MONOTONIC) == 0;
        const bool fnKey = libevdev_has_event_code(evdev.get(), EV_KEY, KEY_FN) == 1;
        const int rawFd = fd.get();
        auto device = std::make_unique<Device>(Device { std::move(fd), std::move(evdev),
            KeyboardDeviceReader(modifiers_, helper, [rawFd] { return queryDownKeys(rawFd); }), uptimeStamps,
            fnKey });
        if (fnKey)
            ++fnKeyboards_;
        if (std::optional<KeyboardDeviceReader::KeySet> down = queryDownKeys(rawFd))
            device->reader.seed(*down);
        flags_.store(modifiers_.flags());
        devices_.emplace(name, std::move(device));
    }

    void drop(Devices::iterator it)
    {
        if (it->second->fnKey)
            --fnKeyboards_;
        it->second->reader.releaseAll(sinkFor(*it->second));
        devices_.erase(it);
        flags_.store(modifiers_.flags());
    }

    KeyboardDeviceReader::Sink sinkFor(const Device& device)
    {
        return [this, uptimeStamps = device.uptimeStamps](const KeyboardEvent& event) {
            KeyboardEvent delivered = event;
            if (!uptimeStamps)
                delivered.timestamp = 0;
            report(delivered);
        };
    }

    void report(const KeyboardEvent& event)
    {
        const double now = uptimeSeconds();
        flags_.store(modifiers_.flags());
        lastInputAt_.store(now);
        limit_.posted(now);
        delivery_->waiting.fetch_add(1);
        mainQueue_.async([delivery = delivery_, event] {
            delivery->waiting.fetch_sub(1);
            if (delivery->open && delivery->handlers.onEvent)
                delivery->handlers.onEvent(event);
        });
    }

    void disable()
    {
        enabled_.store(false);
        mainQueue_.async([delivery = delivery_] {
            if (delivery->open && delivery->handlers.onDisabled)
                delivery->handlers.onDisabled();
        });
    }

    MainQueue& mainQueue_;
    const EvdevKeyboardSource::Options options_;
    std::shared_ptr<Delivery> delivery_;
    UniqueFd wake_;
    UniqueFd inotify_;
    KeyboardModifierState modifiers_;
    KeyboardPostingLimit limit_; // the tap's thread only
    Devices devices_;
    // Event nodes that are not keyboards (or not devices), skipped until the
    // node changes or goes away.
    std::set<std::string> ignored_;
    std::atomic<bool> enabled_ { true };
    std::atomic<std::uint64_t> flags_ { 0 };
    std::atomic<int> fnKeyboards_ { 0 }; // open keyboards that list KEY_FN
    std::atomic<double> lastInputAt_ { std::numeric_limits<double>::quiet_NaN() };
    std::thread thread_;
};

} // namespace

EvdevKeyboardSource::EvdevKeyboardSource(MainQueue& mainQueue)
    : EvdevKeyboardSource(mainQueue, Options {})
{
}

EvdevKeyboardSource::EvdevKeyboardSource(MainQueue& mainQueue, Options options)
    : mainQueue_(mainQueue)
    , options_(std::move(options))
{
}

bool EvdevKeyboardSource::permissionGranted() const
{
    std::error_code error;
    bool anyNode = false;
    for (const auto& entry : std::filesystem::directory_iterator(options_.directory, error)) {
        if (!isEventNode(entry.path()))
            continue;
        if (::access(entry.path().c_str(), R_OK) == 0)
            return true;
        anyNode = true;
    }
    return !anyNode;
}

bool EvdevKeyboardSource::requestPermission()
{
    return permissionGranted();
}

std::unique_ptr<KeyboardTap> EvdevKeyboardSource::install(KeyboardTapHandlers handlers)
{
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid())
        return nullptr;
    try {
        return std::make_unique<EvdevTap>(mainQueue_, options_, std::move(handlers), std::move(wake));
    } catch (const std::system_error&) {
        // The reader thread could not start.
        return nullptr;
    }
}

} // namespace ov
