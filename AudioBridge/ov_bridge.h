#ifndef OV_BRIDGE_H
#define OV_BRIDGE_H
/* The audio bridge: the plain-function layer between the audio system's
   real-time threads and the rest of the engine.

   - ov_ring: a lock-free single-producer single-consumer ring of 32-bit
     float samples. Indices are free-running 64-bit counts; a slot is the
     index modulo the capacity, so any capacity above 0 works.
   - ov_bridge: one input stream (capture of the device's first channel,
     with per-sample host times, into a 0.25 s capture ring) and/or one
     output stream (render of a 0.25 s output ring with priming, drift
     compensation, underrun gap fades, trim crossfades, transition fades
     and a one-way mute), with atomic 64-bit counters read through
     ov_bridge_stats.
   - ov_host_seconds: the host clock in seconds.

   The streams come from the process's audio system (CurrentAudioSystem.h),
   which the program installs once at start-up; with none installed,
   ov_bridge_create answers -50 (no output component).

   Results: 0 for success, the audio system's status numbers otherwise
   (StatusCodes.h), or counts. A NULL object gets a neutral answer (0,
   false, an empty record, or nothing done). The audio callbacks never lock, allocate,
   log or block; everything they share with other threads is a ring index,
   an atomic counter or an atomic flag. */

#include "StatusCodes.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ov_ring ov_ring;
typedef struct ov_bridge ov_bridge;

/* Counters of one bridge, read one at a time (not one snapshot). */
typedef struct ov_bridge_stats_record {
    uint64_t captured; /* frames handed to the capture callback by successful renders */
    uint64_t rendered; /* output samples rendered from the output ring; every frame while muted */
    uint64_t input_dropped; /* capture samples refused by a full capture ring */
    uint64_t output_dropped; /* samples refused by a full output ring; 0 without one */
    uint64_t underruns; /* render underruns */
    uint64_t trims; /* backlog trims of the output ring (render) and capture ring (read) */
    uint32_t input_queued; /* samples waiting in the capture ring */
    uint32_t output_queued; /* samples waiting in the output ring; 0 without one */
    int32_t callback_status; /* the capture callback's last error, 0 when none */
    double drift_ppm; /* drift correction in parts per million, a whole number */
    float input_peak; /* largest finite |input| since the previous read; the read resets it */
    uint64_t input_near_rail; /* input samples with |x| >= 0.98 */
    uint64_t input_rail_runs; /* input samples extending a run of |x| >= 0.999 beyond two */
} ov_bridge_stats_record;

/* --- Rings. One thread produces, one consumes. -------------------------- */

/* A ring of `capacity` zeroed samples without times; NULL when capacity is
   0 or memory is short. Caller frees with ov_ring_destroy. Not RT safe. */
ov_ring* ov_ring_create(uint32_t capacity);
/* Frees the ring and its times; NULL is ignored. Not RT safe. */
void ov_ring_destroy(ov_ring* ring);
/* Samples waiting: min(written - read, capacity), 0 if the write index is
   behind. Either side; RT safe. */
uint32_t ov_ring_count(const ov_ring* ring);
/* Producer. Stores min(n, free) samples in order, each NaN or infinity as
   0.0; counts the rest as dropped; returns how many were stored. RT safe. */
uint32_t ov_ring_write(ov_ring* ring, const float* samples, uint32_t n);
/* Consumer. Copies up to n oldest samples; returns how many. RT safe. */
uint32_t ov_ring_read(ov_ring* ring, float* destination, uint32_t n);
/* Total samples refused because the ring was full. Any thread. */
uint64_t ov_ring_dropped(const ov_ring* ring);
/* Consumer. Discards the oldest samples so that at most `keep` remain;
   returns how many were discarded. RT safe. */
uint32_t ov_ring_trim(ov_ring* ring, uint32_t keep);

/* --- Bridge. ------------------------------------------------------------ */

/* Opens the input device (0 for none) for capture and the output device (0
   for none) for render; the streams are made but not started. `status`
   receives 0, or the failing step's status: -108 short of memory, -50 no
   audio system, -10868 a device format outside 8000...192000 Hz or 1...32
   channels, else the audio system's status unchanged. NULL on failure.
   Caller frees with ov_bridge_destroy. The engine's queue. */
ov_bridge* ov_bridge_create(uint32_t input_device, uint32_t output_device, int32_t* status);
/* Stops and closes the input stream, then the output stream, and frees
   everything; NULL is ignored. No other thread may use the bridge. */
void ov_bridge_destroy(ov_bridge* bridge);
/* Starts the output stream, then the input stream. If the output fails its
   status is returned and the input is not started; if the input fails the
   output is stopped and the input's status returned. 0 when both started
   or are absent. */
int32_t ov_bridge_start(ov_bridge* bridge);
/* Stops the input stream, then the output stream; rings and counters stay
   and ov_bridge_start may start it again. NULL is ignored. */
void ov_bridge_stop(ov_bridge* bridge);
/* The input device's rate; 48000 without an input side. Any thread. */
double ov_bridge_input_rate(const ov_bridge* bridge);
/* The output device's rate; 0 without an output side. Any thread. */
double ov_bridge_output_rate(const ov_bridge* bridge);
/* Requests a 20 ms fade in (true) or fade out (false) of the render. Any
   thread; RT safe. */
void ov_bridge_transition(ov_bridge* bridge, bool fade_in);
/* Silences the output for the rest of the bridge's life, from the next
   render callback on. Any thread; RT safe. */
void ov_bridge_mute_output(ov_bridge* bridge);
/* Consumer of the capture ring. Trims a backlog above 80 ms to the newest
   20 ms, then reads up to `max` samples of the input's first channel;
   `host_time` (may be NULL) receives the host time of the first sample
   read, or 0 when the ring is empty or the input had no valid time.
   Returns the count. The engine's queue. */
uint32_t ov_bridge_read_timed(ov_bridge* bridge, float* destination, uint32_t max, double* host_time);
/* ov_bridge_read_timed without the time. */
uint32_t ov_bridge_read(ov_bridge* bridge, float* destination, uint32_t max);
/* Producer of the output ring: ov_ring_write into it; without an output
   side returns n and stores nothing. Never blocks. The engine's queue. */
uint32_t ov_bridge_write(ov_bridge* bridge, const float* samples, uint32_t n);
/* True only when the bridge exists, its capture ring is empty and the
   capture callback never failed. Changes nothing. */
bool ov_bridge_capture_drained(const ov_bridge* bridge);
/* The counters; resets the input peak to 0 first, atomically. Any thread. */
ov_bridge_stats_record ov_bridge_stats(ov_bridge* bridge);
/* The host clock in seconds (CLOCK_MONOTONIC, or the installed audio
   system's own clock). Any thread. */
double ov_host_seconds(void);

/* --- Self tests of the render path (no device needed). ----------------- */

/* 0 when every check passes, else the first failing check (1...8). Prints
   one "MEASURED " line on standard output. */
int32_t ov_bridge_quality_self_test(void);
/* 0 when every check passes, else the first failing check's code (1...15,
   21, 22). Prints one line on standard error when a clock simulation
   fails. */
int32_t ov_bridge_buffer_self_test(void);

#ifdef __cplusplus
}
#endif

#endif /* OV_BRIDGE_H */
