#ifndef ORVANE_RNNOISE_PITCH_CORRELATION_KERNEL_H
#define ORVANE_RNNOISE_PITCH_CORRELATION_KERNEL_H
/* A native kernel for RNNoise's pitch cross-correlation (Opus's
   celt_pitch_xcorr: one dot product of the signal with the history per
   candidate lag) inside the translated WebAssembly module, which spends
   about a tenth of a frame there. Installed like the linear-layer kernel:
   the wrapper calls ov_rnnoise_pitch_xcorr first and the translated
   function only when the kernel declines; the outputs are the translation's
   bit for bit. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct Z_rnnoise_instance_t;

/* xcorr[k] = sum over j < length of x[j] * y[k + j], for k < lags (module
   addresses of float arrays). Returns 1 when done; 0 when the kernel is
   switched off for this instance or does not take the call (negative or
   huge counts, overlapping buffers, a range outside module memory), having
   changed nothing. Never traps itself; allocates nothing. */
int ov_rnnoise_pitch_xcorr(struct Z_rnnoise_instance_t* instance, uint32_t x, uint32_t y, uint32_t xcorr,
    uint32_t length, uint32_t lags);

/* 1 when this build's module calls the kernel. Defined in the generated
   module source. */
int ov_rnnoise_pitch_xcorr_kernel_installed(void);

/* The translated function alone, for tests. */
void ov_rnnoise_translated_pitch_xcorr(struct Z_rnnoise_instance_t* instance, uint32_t x, uint32_t y, uint32_t xcorr,
    uint32_t length, uint32_t lags);

#ifdef __cplusplus
}
#endif

#endif
