#ifndef ORVANE_RNNOISE_LINEAR_LAYER_KERNEL_H
#define ORVANE_RNNOISE_LINEAR_LAYER_KERNEL_H
/* A native kernel for RNNoise's generic linear layer inside the translated
   WebAssembly module. The translation of that one function costs about 90 %
   of a frame (2.5 of 2.7 ms), because the package compiled it without SIMD;
   of the rest, the FFT, the pitch correlation and the activations have
   kernels of their own (FftKernel.h, PitchCorrelationKernel.h,
   ActivationKernel.h).

   When the build recognises the module (its SHA-256), it renames the
   translated function and puts in its place a wrapper that calls
   ov_rnnoise_linear_layer first and the translated function only when the
   kernel declines. The kernel reads the same layer record in module memory
   and writes the same bytes the translation would (outputs, and the
   quantised input on the module's stack), bit for bit. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Z_rnnoise_instance_t;

/* Computes the layer at `layer` (module address of its record) from the
   `input` floats into the `output` floats. Returns 1 when done; 0 when the
   kernel is switched off for this instance or does not take the layer (a
   layout it does not know, overlapping buffers, or any address range outside
   module memory), having changed nothing the translation would not write
   the same way: the caller then runs the translated function, which
   computes the layer or traps exactly as the module does. Never traps
   itself. Thread of the instance's caller; allocates nothing. */
int ov_rnnoise_linear_layer(struct Z_rnnoise_instance_t* instance, uint32_t layer, uint32_t output, uint32_t input);

/* 1 when this build's module calls the kernel, 0 when the build kept the
   plain translation (a module other than the known one). Defined in the
   generated module source. */
int ov_rnnoise_linear_kernel_installed(void);

/* The translated function alone, for tests that compare the kernel with it.
   Traps like the module on a bad layer (the caller must be prepared). */
void ov_rnnoise_translated_linear_layer(struct Z_rnnoise_instance_t* instance, uint32_t layer, uint32_t output,
    uint32_t input);

#ifdef __cplusplus
}
#endif

#endif
