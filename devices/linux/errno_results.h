// The HRESULT of a failed uvcvideo request or device open, from its errno.
#pragma once

#include "platform/ks_types.h"

namespace tevra::linuxcam {

// A UVCIOC_CTRL_QUERY that failed with `error`. After a STALL the driver reads the unit's
// error-code control and turns the code into the errno, differently from kernel to kernel
// (6.1 gives EILSEQ where 6.12 gives EACCES for a wrong state): every one of those means
// that the camera refused the request, never a permission problem.
HRESULT ResultFromQueryErrno(int error);

// open() of a device node that failed with `error`.
HRESULT ResultFromOpenErrno(int error);

} // namespace tevra::linuxcam
