/*
 * One stateless switch folds libpulse's error numbers into a smaller set of status codes, so the
 * exact number is lost to callers.
 */
#include "PulseStatus.h"

#include <pulse/def.h>

namespace ov {

ov_status statusFromPulseError(int pulseError)
{
    switch (pulseError) {
    case PA_OK:
        // PulseStream::failed() replaces this result with kOVStatusBadDevice, as a stream can end
        // with no error set.
        return kOVStatusNoError;
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_CONNECTIONTERMINATED:
        return kOVStatusBadDevice;
    case PA_ERR_ACCESS:
        return kOVStatusPermissions;
    case PA_ERR_INVALID:
        return kOVStatusParamErr;
    case PA_ERR_NOTSUPPORTED:
        return kOVStatusUnsupportedFormat;
    case PA_ERR_NOTIMPLEMENTED:
        return kOVStatusUnsupportedOperation;
    case PA_ERR_BADSTATE:
    case PA_ERR_BUSY:
        return kOVStatusIllegalOperation;
    case PA_ERR_NODATA:
        return kOVStatusNotRunning;
    default:
        // Negated codes land here too: -PA_ERR_ACCESS matches no case above.
        return kOVStatusUnspecified;
    }
}

} // namespace ov
