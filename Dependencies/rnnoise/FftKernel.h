#ifndef ORVANE_RNNOISE_FFT_KERNEL_H
#define ORVANE_RNNOISE_FFT_KERNEL_H
/* A native kernel for RNNoise's forward FFT (Opus's KISS FFT, 960 points,
   three transforms a frame) inside the translated WebAssembly module. With
   the linear layers native, the translated FFT was the largest cost left:
   about a fifth of a frame, most of it bounds checks on every complex load.

   As with the linear layers, the build recognises the module, renames the
   translated function and puts in its place a wrapper that calls
   ov_rnnoise_fft first and the translated function only when the kernel
   declines. The kernel reads the same transform state in module memory and
   writes the same bytes the translation would (the output, and the stage
   strides on the module's stack), bit for bit. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Z_rnnoise_instance_t;

/* Transforms the `input` complex floats into `output` with the transform
   state at `state` (module addresses). Returns 1 when done; 0 when the
   kernel is switched off for this instance or does not take the transform
   (a radix other than 3, 4 or 5, an inconsistent plan, overlapping buffers,
   or any address range outside module memory), having changed nothing: the
   caller then runs the translated function, which transforms or traps
   exactly as the module does. Never traps itself. Thread of the instance's
   caller; allocates nothing. */
int ov_rnnoise_fft(struct Z_rnnoise_instance_t* instance, uint32_t state, uint32_t input, uint32_t output);

/* 1 when this build's module calls the kernel, 0 when the build kept the
   plain translation. Defined in the generated module source. */
int ov_rnnoise_fft_kernel_installed(void);

/* The translated function alone, for tests that compare the kernel with it.
   Traps like the module on a bad state (the caller must be prepared). */
void ov_rnnoise_translated_fft(struct Z_rnnoise_instance_t* instance, uint32_t state, uint32_t input,
    uint32_t output);

#ifdef __cplusplus
}
#endif

#endif
