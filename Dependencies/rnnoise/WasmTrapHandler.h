#ifndef ORVANE_WASM_TRAP_HANDLER_H
#define ORVANE_WASM_TRAP_HANDLER_H
/* The trap hook of the WebAssembly runtime. wasm-rt-impl.c is compiled with
   WASM_RT_TRAP_HANDLER naming this function (and this header forced in), so a
   trap in the translated module lands here instead of on the runtime's one
   process-wide jump buffer. */

#include <wasm-rt.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Jumps back to the adapter call that entered the module on this thread;
   aborts when no call is in progress there. Never returns. */
WASM_RT_NO_RETURN void ov_rnnoise_wasm_trap(wasm_rt_trap_t code);

#ifdef __cplusplus
}
#endif

#endif
