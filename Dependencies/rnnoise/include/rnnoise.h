#ifndef ORVANE_RNNOISE_H
#define ORVANE_RNNOISE_H
/* The standard RNNoise C API. Linked against a native librnnoise when
   pkg-config finds one, else against our adapter over the WebAssembly
   build translated to C. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;
typedef struct RNNModel RNNModel;

/* Samples per frame: 480 (10 ms at 48 kHz). */
int rnnoise_get_frame_size(void);
/* A new state; NULL model selects the built-in model. NULL on failure.
   Caller frees with rnnoise_destroy. */
DenoiseState *rnnoise_create(RNNModel *model);
/* Accepts NULL. */
void rnnoise_destroy(DenoiseState *st);
/* Denoises one frame of rnnoise_get_frame_size() samples in 16-bit scale
   (in and out may be the same buffer); returns the voice-activity
   probability 0...1. */
float rnnoise_process_frame(DenoiseState *st, float *out, const float *in);

#ifdef __cplusplus
}
#endif

#endif
