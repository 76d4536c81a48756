// UvcvideoTransport: UVCIOC_CTRL_QUERY with the driver's length rule kept in view.
#include "devices/linux/uvcvideo_transport.h"

#include <cerrno>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "devices/linux/errno_results.h"
#include "devices/uvc/camera_results.h"
#include "devices/uvc/uvc_constants.h"

namespace tevra::linuxcam {

using uvc::UnitRequestResult;

namespace {

// UVC_GET_LEN answers two bytes, little-endian.
constexpr uint16_t LengthAnswerSize = 2;

static_assert(UVC_GET_CUR == uvc::GetCur && UVC_SET_CUR == uvc::SetCur &&
              UVC_GET_LEN == uvc::GetLen);

UnitRequestResult Failure(int error)
{
	UnitRequestResult result;
	result.result = ResultFromQueryErrno(error);
	result.osError = error;
	return result;
}

} // namespace

XuQuery XuQueryOn(int fd)
{
	return [fd](uvc_xu_control_query &query) {
		int result;
		do
			result = ioctl(fd, UVCIOC_CTRL_QUERY, &query);
		while (result < 0 && errno == EINTR);
		return result < 0 ? -errno : result;
	};
}

UvcvideoTransport::UvcvideoTransport(int fd, XuQuery query) : fd_(fd), query_(std::move(query))
{
}

UvcvideoTransport::~UvcvideoTransport()
{
	if (fd_ >= 0)
		close(fd_);
}

UnitRequestResult UvcvideoTransport::query(uint8_t request, uint8_t unitId, uint8_t selector,
                                           uint8_t *data, uint16_t length)
{
	uvc_xu_control_query query{};
	query.unit = unitId;
	query.selector = selector;
	query.query = request;
	query.size = length;
	query.data = data;
	const int result = query_(query);
	if (result < 0)
		return Failure(-result);
	UnitRequestResult done;
	// Kernels differ: some report the bytes a short answer held, others 0 for all of them.
	done.transferred = result > 0 && result < length ? uint16_t(result) : length;
	return done;
}

UnitRequestResult UvcvideoTransport::controlLength(uint8_t unitId, uint8_t selector)
{
	const auto key = std::make_pair(unitId, selector);
	if (auto known = lengths_.find(key); known != lengths_.end())
		return known->second;
	uint8_t answer[LengthAnswerSize] = {};
	UnitRequestResult outcome = query(uvc::GetLen, unitId, selector, answer, sizeof(answer));
	if (outcome.result >= 0) {
		outcome.allowedLength = uint16_t(answer[0] | answer[1] << 8);
	} else if (outcome.osError == ENOENT || outcome.osError == EBADRQC) {
		// The driver knows no such control on the unit: its bmControls does not list it.
		outcome.result = uvc::CAMERA_E_NOT_OFFERED;
	} else {
		return outcome; // a camera that is gone or did not answer may do better next time
	}
	lengths_[key] = outcome;
	return outcome;
}

UnitRequestResult UvcvideoTransport::request(uint8_t bRequest, uint8_t unitId, uint8_t selector,
                                             uint8_t *data, uint16_t length)
{
	if (bRequest == uvc::GetCur || bRequest == uvc::SetCur) {
		UnitRequestResult allowed = controlLength(unitId, selector);
		if (allowed.result < 0)
			return allowed;
		if (allowed.allowedLength != length) {
			UnitRequestResult refused;
			refused.result = uvc::CAMERA_E_LENGTH_NOT_ALLOWED;
			refused.allowedLength = allowed.allowedLength;
			return refused;
		}
	}
	UnitRequestResult outcome = query(bRequest, unitId, selector, data, length);
	if (auto known = lengths_.find(std::make_pair(unitId, selector));
	    outcome.result == uvc::CAMERA_E_LENGTH_NOT_ALLOWED && known != lengths_.end())
		outcome.allowedLength = known->second.allowedLength;
	return outcome;
}

} // namespace tevra::linuxcam
