// The uvcvideo transport over a scripted UVCIOC_CTRL_QUERY: the length rule and every errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include "devices/linux/errno_results.h"
#include "devices/linux/uvcvideo_transport.h"
#include "devices/uvc/camera_object.h"
#include "devices/uvc/camera_results.h"
#include "tests/uvc_descriptor_blobs.h"

namespace tevra::test {
namespace {

using linuxcam::UvcvideoTransport;

// A unit as the driver presents it: lengths per selector, and what the next query returns.
struct FakeDriver {
	std::map<uint8_t, uint16_t> lengths = {{1, 4}, {3, 11}, {4, 12}};
	std::vector<uvc_xu_control_query> queries;
	int nextResult = 0;  // for GET_CUR/SET_CUR: >= 0 the ioctl's return, < 0 -errno
	int lengthError = 0; // for GET_LEN of a known selector

	linuxcam::XuQuery query()
	{
		return [this](uvc_xu_control_query &q) {
			queries.push_back(q);
			if (q.query == UVC_GET_LEN) {
				auto known = lengths.find(q.selector);
				if (known == lengths.end())
					return -ENOENT;
				if (lengthError)
					return -lengthError;
				q.data[0] = uint8_t(known->second);
				q.data[1] = uint8_t(known->second >> 8);
				return 0;
			}
			if (q.query == UVC_GET_CUR && nextResult >= 0)
				std::memset(q.data, 0xAB, nextResult ? nextResult : q.size);
			return nextResult;
		};
	}
	unsigned count(uint8_t request, uint8_t selector) const
	{
		unsigned n = 0;
		for (const auto &q : queries)
			n += q.query == request && q.selector == selector;
		return n;
	}
};

TEST(LinuxUvcvideoTransport, ALengthOtherThanTheUnitsIsRefusedUnsentAndTheLengthAskedOnce)
{
	FakeDriver driver;
	UvcvideoTransport transport(-1, driver.query());
	uint8_t data[12] = {};
	// The firmware path's 11 bytes fit selector 3; the unprotect step's 12 do not.
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(transport.request(uvc::SetCur, 3, 3, data, 11).result, S_OK);
	const auto misfit = transport.request(uvc::SetCur, 3, 3, data, 12);
	EXPECT_EQ(misfit.result, uvc::CAMERA_E_LENGTH_NOT_ALLOWED);
	EXPECT_EQ(misfit.allowedLength, 11);
	EXPECT_EQ(driver.count(UVC_GET_LEN, 3), 1u);
	EXPECT_EQ(driver.count(UVC_SET_CUR, 3), 3u); // the 12-byte request never reached it
	for (const auto &q : driver.queries)
		EXPECT_EQ(q.unit, 3);

	// A selector the unit does not list: refused once by the driver, then without asking.
	EXPECT_EQ(transport.request(uvc::GetCur, 3, 2, data, 4).result, uvc::CAMERA_E_NOT_OFFERED);
	EXPECT_EQ(transport.request(uvc::GetCur, 3, 2, data, 4).result, uvc::CAMERA_E_NOT_OFFERED);
	EXPECT_EQ(driver.count(UVC_GET_LEN, 2), 1u);
	EXPECT_EQ(driver.count(UVC_GET_CUR, 2), 0u);
}

TEST(LinuxUvcvideoTransport, ALengthThatCouldNotBeAskedIsAskedAgain)
{
	FakeDriver driver;
	driver.lengthError = ETIMEDOUT;
	UvcvideoTransport transport(-1, driver.query());
	uint8_t data[4] = {};
	EXPECT_EQ(transport.request(uvc::GetCur, 3, 1, data, 4).result, uvc::CAMERA_E_TIMEOUT);
	driver.lengthError = 0;
	EXPECT_EQ(transport.request(uvc::GetCur, 3, 1, data, 4).result, S_OK);
	EXPECT_EQ(driver.count(UVC_GET_LEN, 1), 2u);
}

TEST(LinuxUvcvideoTransport, EveryErrnoKeepsItsCause)
{
	struct Case {
		int error;
		HRESULT result;
	};
	// After a STALL: the error-code control's 0 and 9 EPIPE, 1 EBUSY, 2 EILSEQ (6.1) or
	// EACCES (6.12), 3 EREMOTE, 4 ERANGE, 5-7 EIO, 8 EINVAL: all the camera's refusal.
	const Case cases[] = {
	    {EPIPE, uvc::CAMERA_E_REFUSED},
	    {EBUSY, uvc::CAMERA_E_REFUSED},
	    {EILSEQ, uvc::CAMERA_E_REFUSED},
	    {EACCES, uvc::CAMERA_E_REFUSED},
	    {EREMOTE, uvc::CAMERA_E_REFUSED},
	    {ERANGE, uvc::CAMERA_E_REFUSED},
	    {EIO, uvc::CAMERA_E_REFUSED},
	    {EINVAL, uvc::CAMERA_E_REFUSED},
	    {ETIMEDOUT, uvc::CAMERA_E_TIMEOUT},
	    {ENODEV, uvc::CAMERA_E_GONE},
	    {ENOENT, uvc::CAMERA_E_GONE},
	    {ESHUTDOWN, uvc::CAMERA_E_GONE},
	    {ENOBUFS, uvc::CAMERA_E_LENGTH_NOT_ALLOWED},
	    {EBADRQC, uvc::CAMERA_E_NOT_OFFERED},
	    {ENOMEM, uvc::CAMERA_E_OUT_OF_MEMORY},
	    {EPROTO, uvc::CameraOsError(EPROTO)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::strerror(c.error));
		FakeDriver driver;
		driver.nextResult = -c.error;
		UvcvideoTransport transport(-1, driver.query());
		uint8_t data[4] = {};
		const auto outcome = transport.request(uvc::GetCur, 3, 1, data, 4);
		EXPECT_EQ(outcome.result, c.result);
		EXPECT_EQ(outcome.osError, c.error);
		EXPECT_LT(outcome.result, 0);
		EXPECT_EQ(uvc::DescribeCameraResult(outcome.result).empty(), false);
	}
	// Permission is open()'s to decide.
	EXPECT_EQ(linuxcam::ResultFromOpenErrno(EACCES), uvc::CAMERA_E_ACCESS_DENIED);
	EXPECT_EQ(linuxcam::ResultFromOpenErrno(ENOENT), uvc::CAMERA_E_GONE);
}

// Some kernels return the bytes of a short answer, others 0: only a negative result fails,
// and the adapter reads the rest as zeros.
TEST(LinuxUvcvideoTransport, AShortAnswerIsNoFailureAndReadsAsZeros)
{
	struct Case {
		int ioctlResult;
		std::vector<uint8_t> seen;
	};
	const Case cases[] = {
	    {2, {0xAB, 0xAB, 0, 0}},
	    {0, {0xAB, 0xAB, 0xAB, 0xAB}},
	    {4, {0xAB, 0xAB, 0xAB, 0xAB}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.ioctlResult);
		auto driver = std::make_shared<FakeDriver>();
		driver->nextResult = c.ioctlResult;
		const Bytes run = UsualCamera();
		const auto parse = uvc::ParseVideoControl(run.data(), run.size());
		auto *camera = new uvc::CameraObject(
		    uvc::MakeNodes(parse.control),
		    std::make_unique<UvcvideoTransport>(
		        -1, [driver](uvc_xu_control_query &q) { return driver->query()(q); }));
		KSP_NODE request{{ExtensionUnitPropertySet, 1, UnitGetFlags}, 2, 0};
		uint8_t data[4] = {0x77, 0x77, 0x77, 0x77};
		ULONG returned = 0;
		EXPECT_EQ(
		    camera->KsProperty(&request.Property, sizeof(request), data, 4, &returned),
		    S_OK);
		EXPECT_EQ(Bytes(data, data + 4), c.seen);
		camera->Release();
	}
}

} // namespace
} // namespace tevra::test
