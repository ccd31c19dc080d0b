#pragma once
/* Status numbers that appear in texts and results, with their macOS values.
   The platform layer maps Linux failures onto them:
   - a device that vanished or a stream the server killed: kOVStatusBadDevice
   - an unknown property or selector: kOVStatusUnknownProperty
   - a rate or format the device refuses: kOVStatusUnsupportedFormat
   - a request the device is not in a state to take (not running, busy):
     kOVStatusNotRunning / kOVStatusIllegalOperation
   - any other server or system error: kOVStatusUnspecified
   Plain C so the ov_* layer can use it. */

#include <stdint.h>

typedef int32_t ov_status;

enum {
    kOVStatusNoError = 0,
    /* Core Audio HAL */
    kOVStatusNotRunning = 0x73746f70,          /* 'stop' */
    kOVStatusUnspecified = 0x77686174,         /* 'what' */
    kOVStatusUnknownProperty = 0x77686f3f,     /* 'who?' */
    kOVStatusBadPropertySize = 0x2173697a,     /* '!siz' */
    kOVStatusIllegalOperation = 0x6e6f7065,    /* 'nope' */
    kOVStatusBadObject = 0x216f626a,           /* '!obj' */
    kOVStatusBadDevice = 0x21646576,           /* '!dev' */
    kOVStatusBadStream = 0x21737472,           /* '!str' */
    kOVStatusUnsupportedOperation = 0x756e6f70, /* 'unop' */
    kOVStatusUnsupportedFormat = 0x21646174,   /* '!dat' */
    kOVStatusPermissions = 0x21686f67,         /* '!hog' */
    /* AudioToolbox units */
    kOVStatusUnitTooManyFramesToProcess = -10874,
    kOVStatusParamErr = -50,
    kOVStatusOutOfMemory = -108, /* memFullErr */
    kOVStatusUnitInvalidProperty = -10879,
    kOVStatusUnitInvalidParameter = -10878,
    kOVStatusUnitFailedInitialization = -10875,
    kOVStatusUnitFormatNotSupported = -10868,
    kOVStatusUnitUninitialized = -10867,
    kOVStatusUnitCannotDoInCurrentContext = -10863,
    /* Security framework */
    kOVStatusSecItemNotFound = -25300,
    kOVStatusSecDuplicateItem = -25299,
    kOVStatusSecAuthFailed = -25293,
    kOVStatusSecInteractionNotAllowed = -25308,
    kOVStatusSecParam = -50,
    kOVStatusSecAllocate = -108,
    kOVStatusSecDecode = -26275,
    kOVStatusSecInvalidKey = -67712,
    kOVStatusSecIO = -36,                      /* errSecIO */
    kOVStatusSecNoAccessForItem = -25243,      /* errSecNoAccessForItem: a stored key open to others */
    kOVStatusSecInternalError = -67671,        /* errSecInternalError */
    kOVStatusSecCSReqFailed = -67050           /* errSecCSReqFailed: the program file fails its own check */
};
