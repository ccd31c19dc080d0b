// The standard RNNoise C API over the package's WebAssembly build, translated
// to C by wasm2c. Every DenoiseState owns one module instance; the module's
// three imports (assert, heap growth, write) are implemented here.
//
// Memory checks: the module is compiled with explicit bounds checks
// (WASM_RT_MEMCHECK_SIGNAL_HANDLER=0) rather than the runtime's guard pages,
// which need a process-wide SIGSEGV handler and an 8 GiB reservation per
// instance. Traps come back through a thread-local jump target (see
// WasmTrapHandler.h), so states on different threads never share runtime
// state: a state is used from one thread at a time, different states may run
// at the same time on different threads.

#include "WasmDenoiseState.h"

#include "WasmTrapHandler.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>

namespace ov {
namespace {

constexpr int kFrameSize = 480; // 10 ms at 48 kHz
constexpr std::uint32_t kFrameBytes = kFrameSize * sizeof(float);
constexpr std::uint64_t kWasmPageBytes = 65536;
// The package's loader grows the heap by 20% more than asked, by at most
// 96 MiB, so a heap that grows in small steps is not copied at every step.
constexpr std::uint64_t kMaxOvergrowPages = (96u << 20) / kWasmPageBytes;
// Longest text taken from module memory for a diagnostic line.
constexpr std::size_t kMaxDiagnosticChars = 512;

// WASI errno values.
constexpr std::uint32_t kWasiSuccess = 0;
constexpr std::uint32_t kWasiBadFileDescriptor = 8;
constexpr std::uint32_t kWasiFault = 21;

// Where a trap on this thread jumps to, and its reason. Only set while a
// call into the module runs on this thread.
thread_local std::jmp_buf* trapTarget = nullptr;
thread_local wasm_rt_trap_t trapCode = WASM_RT_TRAP_NONE;

void initRuntimeOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // With bounds checks this installs nothing; it only registers the
        // module's function types, which instances then share read-only.
        wasm_rt_init();
        Z_rnnoise_init_module();
    });
}

// Runs `call`, which enters the module, and returns WASM_RT_TRAP_NONE or the
// trap that ended it. A trap longjmps out of the generated C frames and out
// of `call`: nothing there may own a resource or have a destructor, and
// results must go to objects outside this function.
template <typename Call>
wasm_rt_trap_t runGuarded(Call&& call)
{
    std::jmp_buf target;
    std::jmp_buf* const previous = trapTarget;
    trapTarget = &target;
    if (setjmp(target) == 0) {
        call();
        trapTarget = previous;
        return WASM_RT_TRAP_NONE;
    }
    trapTarget = previous;
    return trapCode;
}

bool inMemory(const wasm_rt_memory_t& memory, std::uint64_t address, std::uint64_t bytes)
{
    return address + bytes <= memory.size;
}

// A NUL-terminated string in module memory, cut at the end of memory and at
// kMaxDiagnosticChars.
std::string_view moduleString(const wasm_rt_memory_t& memory, std::uint32_t address)
{
    if (address == 0 || address >= memory.size)
        return "?";
    const char* start = reinterpret_cast<const char*>(memory.data + address);
    const std::size_t limit = std::min<std::size_t>(memory.size - address, kMaxDiagnosticChars);
    const void* nul = std::memchr(start, '\0', limit);
    return std::string_view(start, nul ? static_cast<const char*>(nul) - start : limit);
}

void passThrough(float* out, const float* in)
{
    if (out != in)
        std::memmove(out, in, kFrameBytes);
}

void stop(DenoiseState& state)
{
    Z_rnnoise_free(&state.module);
    state.module = Z_rnnoise_instance_t {};
    state.running = false;
    state.moduleState = state.input = state.output = 0;
}

// Instantiates the module, runs its constructors once and sets up one
// denoiser with the built-in model and its two frame buffers.
bool start(DenoiseState& state)
{
    std::uint32_t frameSize = 0;
    const wasm_rt_trap_t trap = runGuarded([&state, &frameSize] {
        Z_rnnoise_instance_t* module = &state.module;
        Z_rnnoise_instantiate(module, &state.env, &state.wasi);
        Z_rnnoiseZ___wasm_call_ctors(module);
        frameSize = Z_rnnoiseZ_rnnoise_get_frame_size(module);
        state.moduleState = Z_rnnoiseZ_rnnoise_create(module, 0);
        state.input = Z_rnnoiseZ_malloc(module, kFrameBytes);
        state.output = Z_rnnoiseZ_malloc(module, kFrameBytes);
    });
    const wasm_rt_memory_t& memory = state.module.w2c_memory;
    state.running = trap == WASM_RT_TRAP_NONE && frameSize == kFrameSize && state.moduleState != 0
        && state.input != 0 && state.output != 0 && inMemory(memory, state.input, kFrameBytes)
        && inMemory(memory, state.output, kFrameBytes);
    if (!state.running)
        stop(state);
    return state.running;
}

} // namespace
} // namespace ov

extern "C" {

void ov_rnnoise_wasm_trap(wasm_rt_trap_t code)
{
    if (!ov::trapTarget) {
        std::fprintf(stderr, "rnnoise: trap outside a module call: %s\n", wasm_rt_strerror(code));
        std::abort();
    }
    ov::trapCode = code;
    std::longjmp(*ov::trapTarget, 1);
}

// env.__assert_fail: an assertion inside RNNoise failed. The module cannot
// go on, so report it and trap; the adapter call then fails cleanly.
void Z_envZ___assert_fail(Z_env_instance_t* env, u32 expression, u32 file, u32 line, u32 function)
{
    const wasm_rt_memory_t& memory = env->module->w2c_memory;
    const std::string_view what = ov::moduleString(memory, expression);
    const std::string_view where = ov::moduleString(memory, file);
    const std::string_view inFunction = ov::moduleString(memory, function);
    std::fprintf(stderr, "rnnoise: assertion failed: %.*s (%.*s:%u, %.*s)\n", static_cast<int>(what.size()),
        what.data(), static_cast<int>(where.size()), where.data(), line, static_cast<int>(inFunction.size()),
        inFunction.data());
    wasm_rt_trap(WASM_RT_TRAP_UNREACHABLE);
}

// env.emscripten_resize_heap: the module's malloc needs the memory to be at
// least `requestedBytes` long. Returns 1 when it is, 0 when it cannot grow.
u32 Z_envZ_emscripten_resize_heap(Z_env_instance_t* env, u32 requestedBytes)
{
    wasm_rt_memory_t& memory = env->module->w2c_memory;
    if (requestedBytes <= memory.size)
        return 1;
    const std::uint64_t neededPages = (requestedBytes + ov::kWasmPageBytes - 1) / ov::kWasmPageBytes;
    if (neededPages > memory.max_pages)
        return 0;
    const std::uint64_t roomyPages = std::min({ std::max<std::uint64_t>(neededPages, memory.pages + memory.pages / 5),
        neededPages + ov::kMaxOvergrowPages, std::uint64_t { memory.max_pages } });
    for (const std::uint64_t pages : { roomyPages, neededPages }) {
        if (wasm_rt_grow_memory(&memory, static_cast<std::uint32_t>(pages - memory.pages)) != UINT32_MAX)
            return 1;
    }
    return 0;
}

// wasi_snapshot_preview1.fd_write: the module's stdout and stderr (only
// diagnostics) both go to our stderr; there are no other descriptors.
u32 Z_wasi_snapshot_preview1Z_fd_write(
    Z_wasi_snapshot_preview1_instance_t* wasi, u32 fd, u32 iovecs, u32 iovecCount, u32 writtenAddress)
{
    const wasm_rt_memory_t& memory = wasi->module->w2c_memory;
    if (fd != 1 && fd != 2)
        return ov::kWasiBadFileDescriptor;
    constexpr std::uint64_t kIovecBytes = 8; // buffer address, length: two u32
    if (!ov::inMemory(memory, iovecs, iovecCount * kIovecBytes) || !ov::inMemory(memory, writtenAddress, 4))
        return ov::kWasiFault;
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < iovecCount; ++i) {
        std::uint32_t entry[2];
        std::memcpy(entry, memory.data + iovecs + i * kIovecBytes, sizeof entry);
        if (!ov::inMemory(memory, entry[0], entry[1]))
            return ov::kWasiFault;
        std::fwrite(memory.data + entry[0], 1, entry[1], stderr);
        written += entry[1];
    }
    std::memcpy(memory.data + writtenAddress, &written, sizeof written);
    return ov::kWasiSuccess;
}

int rnnoise_get_frame_size(void)
{
    return ov::kFrameSize;
}

DenoiseState* rnnoise_create(RNNModel* model)
{
    // Only the module's built-in model exists here; a model made for a
    // native library has no meaning inside the module's memory.
    if (model)
        return nullptr;
    ov::initRuntimeOnce();
    auto* state = new (std::nothrow) DenoiseState;
    if (state && !ov::start(*state)) {
        delete state;
        return nullptr;
    }
    return state;
}

void rnnoise_destroy(DenoiseState* st)
{
    if (!st)
        return;
    // Freeing the whole linear memory frees everything the module allocated.
    ov::stop(*st);
    delete st;
}

float rnnoise_process_frame(DenoiseState* st, float* out, const float* in)
{
    if (!st || !out || !in)
        return 0.0f;
    if (!st->running) {
        ov::passThrough(out, in);
        return 0.0f;
    }
    // The memory may move when the module grows it: take its address only
    // around each copy.
    std::memcpy(st->module.w2c_memory.data + st->input, in, ov::kFrameBytes);
    float probability = 0.0f;
    const wasm_rt_trap_t trap = ov::runGuarded([st, &probability] {
        probability = Z_rnnoiseZ_rnnoise_process_frame(&st->module, st->moduleState, st->output, st->input);
    });
    if (trap == WASM_RT_TRAP_NONE) {
        std::memcpy(out, st->module.w2c_memory.data + st->output, ov::kFrameBytes);
        return probability;
    }
    // The trap left the instance half way through a frame (its stack pointer
    // and heap are not to be trusted): this frame passes through unchanged
    // and the state starts over with a fresh instance, as a new state would.
    if (st->traps++ == 0)
        std::fprintf(stderr, "rnnoise: the module trapped (%s); restarting the denoiser\n", wasm_rt_strerror(trap));
    ov::passThrough(out, in);
    ov::stop(*st);
    ov::start(*st);
    return 0.0f;
}

} // extern "C"
