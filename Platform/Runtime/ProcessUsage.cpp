/*
 * Asks the system for the process's own processor time and resident memory afresh on each call,
 * keeping no state between calls.
 */
#include "ProcessUsage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace ov {

double processorSeconds()
{
    rusage usage{};
    // A failed call gives 0, which a caller cannot tell from no time used.
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<double> residentMiB()
{
    // "size resident shared text lib data dt", in pages.
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (!(statm >> size >> resident))
        return std::nullopt;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return std::nullopt;
    // 2560 resident pages of 4096 bytes give 10.0.
    return double(resident) * double(page) / 1048576.0;
}

} // namespace ov
