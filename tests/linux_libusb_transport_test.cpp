// The raw USB transport over scripted libusb calls: the driver handed back on every path.
#include <gtest/gtest.h>

#include <libusb.h>
#include <string>

#include "devices/uvc/camera_results.h"
#include "devices/uvc/uvc_constants.h"
#include "devices/usb/libusb_transport.h"

namespace tevra::test {
namespace {

using usbcam::LibusbTransport;

// Stands in for libusb under LibusbTransport and writes each call as a line of text, so that the
// tests can compare the order of detach, claim, transfer, release and attach. The transport owns
// the fake, so the log belongs to the test and outlives both. Tests that check the handing back
// put the transport in an inner block, because its destructor makes those last calls. Results are
// scripted through the fields, before the fake is moved into the transport or through a raw
// pointer kept aside.
struct FakeUsb : usbcam::UsbCalls {
	std::vector<std::string> *log;
	int driverActive = 1;
	int claimResult = 0;
	int transferResult = -1; // < 0: the length asked for; else this libusb result
	bool gone = false;

	explicit FakeUsb(std::vector<std::string> *l) : log(l) {}
	int kernelDriverActive(int i) override
	{
		log->push_back("active " + std::to_string(i));
		return driverActive;
	}
	int detachKernelDriver(int i) override
	{
		log->push_back("detach " + std::to_string(i));
		return 0;
	}
	// Logs before it answers, so an attempt on an unplugged camera shows up although it fails.
	int attachKernelDriver(int i) override
	{
		log->push_back("attach " + std::to_string(i));
		return gone ? LIBUSB_ERROR_NO_DEVICE : 0;
	}
	int claimInterface(int i) override
	{
		log->push_back("claim " + std::to_string(i));
		return claimResult;
	}
	int releaseInterface(int i) override
	{
		log->push_back("release " + std::to_string(i));
		return gone ? LIBUSB_ERROR_NO_DEVICE : 0;
	}
	int controlTransfer(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
	                    uint8_t *, uint16_t length, unsigned timeout) override
	{
		char line[80];
		std::snprintf(line, sizeof(line), "transfer %02x %02x %04x %04x %u %u", type,
		              request, value, index, length, timeout);
		log->push_back(line);
		if (gone)
			return LIBUSB_ERROR_NO_DEVICE;
		// Exactly -1 stands for a full transfer; other values, negative libusb errors included,
		// are returned as they are.
		return transferResult == -1 ? length : transferResult;
	}
};

using Log = std::vector<std::string>;

TEST(LinuxLibusbTransport, TakesTheInterfaceFromTheDriverAndGivesItBack)
{
	Log log;
	{
		auto usb = std::make_unique<FakeUsb>(&log);
		LibusbTransport transport(std::move(usb), 0);
		std::string error;
		ASSERT_EQ(transport.claim(error), S_OK) << error;
		uint8_t data[12] = {};
		// The unit comes before the selector. The selector goes into the high byte of wValue, so
		// selector 1 in the second request gives 0100.
		const auto set = transport.request(uvc::SetCur, 3, 3, data, 12);
		EXPECT_EQ(set.result, S_OK);
		EXPECT_EQ(transport.request(uvc::GetCur, 3, 1, data, 4).transferred, 4);
	}
	// Any length goes out as it is, 5 s per transfer, wIndex = unit << 8 | interface.
	EXPECT_EQ(log, (Log{"active 0", "detach 0", "claim 0", "transfer 21 01 0300 0300 12 5000",
	                    "transfer a1 81 0100 0300 4 5000", "release 0", "attach 0"}));
}

TEST(LinuxLibusbTransport, GivesTheDriverBackWhenTheClaimFailsAndAfterAnUnplug)
{
	Log failedClaim;
	{
		auto usb = std::make_unique<FakeUsb>(&failedClaim);
		// With the claim refused there is nothing to release, but the driver was already detached
		// and has to be attached again.
		usb->claimResult = LIBUSB_ERROR_BUSY;
		LibusbTransport transport(std::move(usb), 2);
		std::string error;
		EXPECT_EQ(transport.claim(error), uvc::CAMERA_E_BUSY);
		EXPECT_NE(error.find("claim"), std::string::npos);
	}
	EXPECT_EQ(failedClaim, (Log{"active 2", "detach 2", "claim 2", "attach 2"}));

	Log unplugged;
	{
		auto owned = std::make_unique<FakeUsb>(&unplugged);
		// Ownership moves into the transport, so this pointer is good only until the end of the
		// block.
		FakeUsb *usb = owned.get();
		LibusbTransport transport(std::move(owned), 0);
		std::string error;
		ASSERT_EQ(transport.claim(error), S_OK);
		// Set after the claim, so the release and the attach in the destructor both fail; the
		// attach must still be tried after the failed release.
		usb->gone = true;
		uint8_t data[4] = {};
		EXPECT_EQ(transport.request(uvc::GetCur, 3, 1, data, 4).result, uvc::CAMERA_E_GONE);
	}
	EXPECT_EQ(unplugged.back(), "attach 0");

	Log noDriver; // nothing to detach: nothing to attach either
	{
		auto usb = std::make_unique<FakeUsb>(&noDriver);
		usb->driverActive = 0;
		LibusbTransport transport(std::move(usb), 0);
		std::string error;
		ASSERT_EQ(transport.claim(error), S_OK);
	}
	EXPECT_EQ(noDriver, (Log{"active 0", "claim 0", "release 0"}));
}

TEST(LinuxLibusbTransport, LibusbErrorsKeepTheirCause)
{
	const std::pair<int, HRESULT> cases[] = {
	    {LIBUSB_ERROR_PIPE, uvc::CAMERA_E_REFUSED},
	    {LIBUSB_ERROR_TIMEOUT, uvc::CAMERA_E_TIMEOUT},
	    {LIBUSB_ERROR_NO_DEVICE, uvc::CAMERA_E_GONE},
	    {LIBUSB_ERROR_ACCESS, uvc::CAMERA_E_ACCESS_DENIED},
	    {LIBUSB_ERROR_BUSY, uvc::CAMERA_E_BUSY},
	};
	// A fresh transport for each error, and no claim: the mapping of a transfer's result does not
	// depend on one.
	for (const auto &[error, result] : cases) {
		Log log;
		auto usb = std::make_unique<FakeUsb>(&log);
		usb->transferResult = error;
		LibusbTransport transport(std::move(usb), 0);
		uint8_t data[4] = {};
		EXPECT_EQ(transport.request(uvc::GetCur, 3, 1, data, 4).result, result) << error;
	}
}

} // namespace
} // namespace tevra::test
