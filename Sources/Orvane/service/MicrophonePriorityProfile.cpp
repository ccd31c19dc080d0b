#include "MicrophonePriorityProfile.h"

#include <QString>

#include <algorithm>
#include <set>
#include <utility>

namespace ov {

namespace {

// Strings compare by Unicode scalar values after canonical normalisation:
// NFC, then UTF-8 bytes, whose order is the scalar order.
std::string sortKey(const std::string& uid)
{
    return QString::fromStdString(uid).normalized(QString::NormalizationForm_C).toStdString();
}

// Keeps `slot` while a candidate has its uid and passes `keeps`; otherwise
// takes the first candidate that passes `fits`, or leaves a stale uid alone.
template <typename Keeps, typename Fits>
void fillSlot(std::string& slot, const std::vector<const AudioDevice*>& candidates, Keeps keeps, Fits fits)
{
    const bool stays = std::any_of(candidates.begin(), candidates.end(),
        [&](const AudioDevice* device) { return device->uid == slot && keeps(*device); });
    if (stays) {
        return;
    }
    const auto found
        = std::find_if(candidates.begin(), candidates.end(), [&](const AudioDevice* device) { return fits(*device); });
    if (found != candidates.end()) {
        slot = (*found)->uid;
    }
}

} // namespace

std::vector<PreferredMicrophone> MicrophonePriorityProfile::unique(const std::vector<PreferredMicrophone>& list)
{
    std::vector<PreferredMicrophone> kept;
    std::set<std::string> seen;
    for (const PreferredMicrophone& entry : list) {
        if (kept.size() == maximumEntries) {
            break;
        }
        if (!entry.uid.empty() && seen.insert(entry.uid).second) {
            kept.push_back(entry);
        }
    }
    return kept;
}

std::vector<std::string> MicrophonePriorityProfile::orderedUIDs() const
{
    std::vector<std::string> uids;
    if (entries) {
        for (const PreferredMicrophone& entry : unique(*entries)) {
            uids.push_back(entry.uid);
        }
        return uids;
    }
    for (const std::string* slot : { &rodeUID, &earPodsUID, &builtInUID }) {
        if (!slot->empty() && std::find(uids.begin(), uids.end(), *slot) == uids.end()) {
            uids.push_back(*slot);
        }
    }
    return uids;
}

void MicrophonePriorityProfile::observe(const std::vector<AudioDevice>& devices)
{
    if (entries) {
        std::vector<PreferredMicrophone> refreshed = unique(*entries);
        for (PreferredMicrophone& entry : refreshed) {
            const auto device = std::find_if(devices.begin(), devices.end(),
                [&](const AudioDevice& d) { return d.uid == entry.uid && d.isPhysicalMicrophone(); });
            if (device != devices.end()) {
                entry.name = device->name;
            }
        }
        entries = std::move(refreshed);
        return;
    }

    // Sorted by uid, so that the choice among several microphones of one
    // kind does not depend on the enumeration order.
    std::vector<std::pair<std::string, const AudioDevice*>> keyed;
    for (const AudioDevice& device : devices) {
        if (device.isUsableMicrophone()) {
            keyed.emplace_back(sortKey(device.uid), &device);
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const AudioDevice*> candidates;
    for (const auto& [key, device] : keyed) {
        candidates.push_back(device);
    }

    const auto present = [](const AudioDevice&) { return true; };
    // The RØDE and EarPods slots stay while any usable microphone has their
    // uid; the built-in slot only while that device is still the built-in one.
    fillSlot(rodeUID, candidates, present, [](const AudioDevice& d) { return d.isRodeMicrophone(); });
    fillSlot(earPodsUID, candidates, present, [](const AudioDevice& d) { return d.isEarPodsMicrophone(); });
    const auto builtIn = [](const AudioDevice& d) { return d.isBuiltInMicrophone(); };
    fillSlot(builtInUID, candidates, builtIn, builtIn);
}

Data MicrophonePriorityProfile::encodedOrder() const
{
    return PreferredMicrophone::encodeList(entries.value_or(std::vector<PreferredMicrophone> {}));
}

} // namespace ov
