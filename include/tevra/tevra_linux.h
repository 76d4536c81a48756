/* Tevra_lib on Linux: a real camera opened as the DeviceObject that the exports take. */
#ifndef TEVRA_TEVRA_LINUX_H
#define TEVRA_TEVRA_LINUX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TEVRA_LINUX_API __attribute__((visibility("default")))
#else
#define TEVRA_LINUX_API
#endif

/* Through the uvcvideo driver (UVCIOC_CTRL_QUERY on the capture node): the video stays
 * usable by other programs, but each selector moves only the length its unit reports. */
#define TEVRA_LINUX_TRANSPORT_UVCVIDEO 0
/* Raw USB (libusb): any length; uvcvideo lets go of the camera until it is closed. */
#define TEVRA_LINUX_TRANSPORT_USB 1

/* Opens the camera whose capture node is `captureNode` (e.g. "/dev/video0") and stores its
 * DeviceObject in *deviceObject. Returns 0, or a negative HRESULT that names the cause:
 * 0x80070005 permission denied, 0x8007048F no such camera or gone, 0x800700AA busy,
 * 0x80070057 a bad argument. */
TEVRA_LINUX_API int32_t TevraLinuxOpenCamera(const char *captureNode, int32_t transport,
                                             void **deviceObject);

/* Closes a camera of TevraLinuxOpenCamera; with raw USB it gives the camera back to uvcvideo. */
TEVRA_LINUX_API void TevraLinuxCloseCamera(void *deviceObject);

#ifdef __cplusplus
}
#endif

#endif
