#ifndef ORVANE_RNNOISE_ACTIVATION_KERNEL_H
#define ORVANE_RNNOISE_ACTIVATION_KERNEL_H
/* A native kernel for RNNoise's activation functions (its rational tanh
   approximation, the sigmoid built on it, and ReLU) inside the translated
   WebAssembly module: after every layer of the model, element by element,
   about 4500 values a frame. Installed like the linear-layer kernel: the
   wrapper calls ov_rnnoise_activation first and the translated function
   only when the kernel declines; the outputs are the translation's bit for
   bit. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Z_rnnoise_instance_t;

/* output[i] = activation(input[i]) for i < count (module addresses of float
   arrays; output may be input itself). `activation` is the module's code: 1
   sigmoid, 2 tanh, 3 ReLU. Returns 1 when done; 0 when the kernel is
   switched off for this instance or does not take the call (another
   activation, a huge or negative count, output partly over input, a range
   outside module memory), having changed nothing. Never traps itself;
   allocates nothing. */
int ov_rnnoise_activation(struct Z_rnnoise_instance_t* instance, uint32_t output, uint32_t input, uint32_t count,
    uint32_t activation);

/* 1 when this build's module calls the kernel. Defined in the generated
   module source. */
int ov_rnnoise_activation_kernel_installed(void);

/* The translated function alone, for tests. */
void ov_rnnoise_translated_activation(struct Z_rnnoise_instance_t* instance, uint32_t output, uint32_t input,
    uint32_t count, uint32_t activation);

#ifdef __cplusplus
}
#endif

#endif
