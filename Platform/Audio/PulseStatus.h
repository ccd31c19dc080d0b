#pragma once
// The sound server's error numbers (PA_ERR_*) as the status numbers of
// StatusCodes.h, so that a failure reads the same on both backends:
// - the device or its server went away (no such entity, entity killed,
//   connection refused or terminated): kOVStatusBadDevice
// - refused access: kOVStatusPermissions
// - an invalid argument: kOVStatusParamErr
// - a format the server does not support: kOVStatusUnsupportedFormat
// - an operation it does not implement: kOVStatusUnsupportedOperation
// - a bad state or a busy device: kOVStatusIllegalOperation
// - no data yet: kOVStatusNotRunning
// - anything else (protocol, timeout, internal, I/O...): kOVStatusUnspecified

#include "StatusCodes.h"

namespace ov {

// 0 (PA_OK) gives kOVStatusNoError. Any thread; RT safe.
ov_status statusFromPulseError(int pulseError);

} // namespace ov
