#pragma once
// Which code the native kernels over the translated RNNoise module run (see
// LinearLayerKernel.h, ActivationKernel.h, FftKernel.h and
// PitchCorrelationKernel.h), chosen per
// denoiser. A new denoiser takes the widest path this CPU has; tests force
// each one, and `translated` leaves everything to the translated module, as
// if no kernel were installed.

#include <bit>
#include <cstdint>

namespace ov::rnnoise {

enum class KernelPath : std::uint8_t {
    translated,
    scalar, // portable C++
    sse41, // SSSE3 and SSE4.1, 128-bit
    avx2, // 256-bit
};

// Whether this CPU (and its operating system) can run `path`.
bool kernelPathSupported(KernelPath path);

// The widest supported path; what a new denoiser uses.
KernelPath fastestKernelPath();

// Whether a kernel takes calls on `path` at all. Module memory is
// little-endian; wasm2c keeps it reversed on big-endian hosts, where the
// kernels' layouts would be wrong, so there the translation runs.
inline bool kernelsRun(KernelPath path)
{
    return std::endian::native == std::endian::little && path != KernelPath::translated && kernelPathSupported(path);
}

} // namespace ov::rnnoise
