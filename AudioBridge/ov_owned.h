#ifndef OV_OWNED_H
#define OV_OWNED_H
/* The private-microphone session: recognising the private virtual
   microphone, opening an authenticated session with it, queueing 10 ms
   frames in a 12-slot lock-free queue and writing them to the driver, and
   ending the session. The driver is reached only through its custom device
   properties 'ovIn', 'ovCh', 'ovOp', 'ovFr' and 'ovCl' (records in
   OwnedInputRecords.h); the producer key comes from the user's key store.

   Results are status numbers: 0 for success, the driver's or the key
   store's status otherwise, plus this layer's own two codes below. This
   layer logs nothing. */

#include "StatusCodes.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device is not a usable private microphone or gave no valid
   challenge ('nope'). */
#define OV_OWNED_STATUS_NOT_AVAILABLE ((int32_t)0x6E6F7065)
/* Memory could not be allocated, or the frame queue overflowed ('what'). */
#define OV_OWNED_STATUS_NO_ROOM ((int32_t)0x77686174)

/* The device uid of the private virtual microphone. */
#define OV_OWNED_DEVICE_UID "com.orvane.microphone.input.v1"
/* The key store tag of the producer key (ASCII, no terminator counted). */
#define OV_PRODUCER_KEY_TAG "com.orvane.private-input.producer.p256.v2"
/* The label a newly created producer key is stored under. */
#define OV_PRODUCER_KEY_LABEL "Orvane local microphone producer"

/* Frames the queue holds: 12 x 10 ms = 120 ms. */
#define OV_OWNED_QUEUE_FRAMES 12
/* Samples per frame: 480 at 48 kHz. */
#define OV_OWNED_FRAME_SAMPLES 480

/* Why the session died (`failure_kind`). */
enum {
    OV_OWNED_FAILURE_NONE = 0,
    OV_OWNED_FAILURE_QUEUE_FULL = 1,
    OV_OWNED_FAILURE_FRAME_REFUSED = 2
};

typedef struct ov_owned ov_owned;
typedef struct ov_producer_key ov_producer_key;

/* Counters of one session, read field by field (not one snapshot). */
typedef struct ov_owned_stats_record {
    uint64_t accepted_samples; /* samples of frames the driver accepted */
    uint32_t queued_samples;   /* min(written - read, 12) x 480 */
    int32_t status;            /* 0 while healthy, else the first failure's status */
    uint64_t offered_samples;  /* frames queued so far x 480 */
} ov_owned_stats_record;

/* Timings (monotonic raw nanoseconds) and the refused frame's details. */
typedef struct ov_owned_diagnostics_record {
    uint64_t max_setter_ns;            /* longest single property write */
    uint64_t max_drain_gap_ns;         /* longest interval between two drains */
    uint64_t queue_full_count;         /* offers refused because 12 frames waited */
    uint64_t setter_failures;          /* frame writes the driver refused */
    int32_t setter_status;             /* status of the last refused frame write */
    uint64_t failure_sequence;         /* sequence number of the refused frame */
    uint64_t failure_setter_ns;        /* duration of the refused write */
    uint64_t last_success_to_setter_ns; /* end of the last accepted write to the start of the
                                          refused one; 0 when none was accepted */
    uint64_t in_flight_ns;             /* age of the write in progress, 0 when none */
    uint32_t failure_bad_samples;      /* refused frame's samples outside +-0.891 or not
                                          finite, plus 1 for a sample count other than 480 */
    float failure_packet_peak;         /* largest finite magnitude of the refused frame */
    int32_t failure_kind;              /* OV_OWNED_FAILURE_* */
} ov_owned_diagnostics_record;

/* True when `device` is the private microphone and ready: uid
   OV_OWNED_DEVICE_UID, virtual transport, no output stream, exactly one
   input stream, and an 88-byte 'ovIn' description of 'OVI1', version 2,
   48000 Hz, 2 channels with a non-zero ready word. False when any read
   fails. Any thread; may block on the driver. */
bool ov_owned_input_available(uint32_t device);

/* Opens an authenticated session: checks the device, draws two non-zero
   random tokens, takes the producer key, reads the 'ovCh' challenge,
   checks that it names this key, and writes the signed 'ovOp' request.
   Returns the session (caller frees with ov_owned_destroy) with *status 0,
   or NULL with the failing status in *status (`status` may be NULL).
   Producer queue only; blocks on the driver. */
ov_owned* ov_owned_create(uint32_t device, int32_t* status);

/* Queues one frame of exactly 480 samples (copied). False, changing
   nothing, for a missing session or samples, another count, a stopped or
   failed session; false with the session failed for good when 12 frames
   are already waiting. The only producer of the queue. Engine queue; never
   blocks, never allocates. */
bool ov_owned_offer(ov_owned* session, const float* samples, int32_t count);

/* Writes up to 12 queued frames to the driver, oldest first, numbering
   them 1, 2, ...; stops at the first refused write, which fails the
   session. The only consumer of the queue. Producer queue only. */
void ov_owned_drain(ov_owned* session);

/* No more frames are offered or written (queued ones are dropped). Accepts
   NULL. Any thread. */
void ov_owned_stop(ov_owned* session);

/* Once per session: stops it and writes the 'ovCl' close request (its
   status is not reported). Accepts NULL. Producer queue only. */
void ov_owned_close(ov_owned* session);

/* Sends the close request when ov_owned_close did not, then frees the
   session. Accepts NULL. Producer queue only. */
void ov_owned_destroy(ov_owned* session);

/* Counters; a zero record for NULL. Any thread. */
ov_owned_stats_record ov_owned_stats(const ov_owned* session);
ov_owned_diagnostics_record ov_owned_diagnostics(const ov_owned* session);

/* The producer's P-256 private key from the user's key store, under
   OV_PRODUCER_KEY_TAG. First checks the program's own executable file
   (owned by the user or root, not writable by group or others); a failing
   check gives no key. With `create` and no stored key, makes and stores a
   new key pair (provisioning tools only; the application never creates).
   Returns the key (caller frees with ov_producer_key_release) with
   *status 0, or NULL with the status (-25300 when no key is stored). Never
   prompts. Any thread; may block on the key store. */
ov_producer_key* ov_producer_copy_key(bool create, int32_t* status);

/* Frees a key and wipes its memory. Accepts NULL. */
void ov_producer_key_release(ov_producer_key* key);

/* Copies the key's public key, the 65-byte uncompressed point, into `out`;
   returns 65, or 0 when `capacity` is smaller or the point cannot be
   derived. */
size_t ov_producer_key_copy_public(const ov_producer_key* key, uint8_t* out, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* OV_OWNED_H */
