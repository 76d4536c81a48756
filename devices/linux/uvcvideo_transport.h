// UvcvideoTransport: class requests to an extension unit through the uvcvideo driver.
#pragma once

#include <functional>
#include <map>
#include <utility>

#include "devices/uvc/unit_transport.h"

struct uvc_xu_control_query;

namespace tevra::linuxcam {

// One UVCIOC_CTRL_QUERY on the open capture node: the ioctl's result, or -errno.
using XuQuery = std::function<int(uvc_xu_control_query &query)>;

// The ioctl itself on `fd`, repeated when a signal interrupts it.
XuQuery XuQueryOn(int fd);

// uvcvideo lets a selector move exactly the length its unit reports (UVC_GET_LEN, asked once
// per selector and kept); a request of any other length is refused here, never padded or cut,
// since the firmware may read the length as part of the command.
class UvcvideoTransport : public uvc::UnitTransport
{
public:
	// `fd` is the capture node, closed with the transport; -1 when `query` needs none.
	UvcvideoTransport(int fd, XuQuery query);
	~UvcvideoTransport() override;
	UvcvideoTransport(const UvcvideoTransport &) = delete;
	UvcvideoTransport &operator=(const UvcvideoTransport &) = delete;

	const char *name() const override { return "uvcvideo"; }
	uvc::UnitRequestResult request(uint8_t bRequest, uint8_t unitId, uint8_t selector,
	                               uint8_t *data, uint16_t length) override;

private:
	// The selector's length as the unit reports it; a failed result when it cannot be had.
	uvc::UnitRequestResult controlLength(uint8_t unitId, uint8_t selector);
	uvc::UnitRequestResult query(uint8_t request, uint8_t unitId, uint8_t selector,
	                             uint8_t *data, uint16_t length);

	int fd_;
	XuQuery query_;
	std::map<std::pair<uint8_t, uint8_t>, uvc::UnitRequestResult> lengths_;
};

} // namespace tevra::linuxcam
