/*
 * Probes the CPU once, answers from that cached result whether a path can run, and picks the
 * widest that can, else portable scalar code.
 */
#include "KernelPath.h"

#include <initializer_list>

namespace ov::rnnoise {
namespace {

struct CpuPaths {
    bool sse41 = false;
    bool avx2 = false;
};

const CpuPaths& cpuPaths()
{
    static const CpuPaths paths = [] {
        CpuPaths found;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        // The 128-bit kernels also use SSSE3 instructions such as maddubs, so both must be
        // present.
        found.sse41 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
        found.avx2 = __builtin_cpu_supports("avx2");
#endif
        return found;
    }();
    return paths;
}

} // namespace

bool kernelPathSupported(KernelPath path)
{
    switch (path) {
    case KernelPath::translated:
    case KernelPath::scalar:
        return true;
    case KernelPath::sse41:
        return cpuPaths().sse41;
    case KernelPath::avx2:
        return cpuPaths().avx2;
    }
    // Reached only by a value outside the enum.
    return false;
}

KernelPath fastestKernelPath()
{
    // Widest first, because the first supported path wins.
    for (const KernelPath path : { KernelPath::avx2, KernelPath::sse41 }) {
        if (kernelPathSupported(path))
            return path;
    }
    return KernelPath::scalar;
}

} // namespace ov::rnnoise
