// The exports through the raw USB transport and the camera adapter onto the simulated USB
// camera: its own descriptors, its control transfers, its STALLs and its unplugging.
#include <gtest/gtest.h>

#include <libusb.h>

#include "channel/extension_unit.h"
#include "devices/usb/libusb_transport.h"
#include "devices/uvc/camera_object.h"
#include "devices/uvc/camera_results.h"
#include "sim/board.h"
#include "sim/usb_camera.h"
#include "sim/usb_camera_descriptors.h"
#include "tests/library_state.h"
#include "tevra/tevra.h"

namespace tevra::test {
namespace {

// libusb's side of the bus, answered by the simulated camera.
struct SimulatedBus : usbcam::UsbCalls {
	// Borrowed from the fixture, so the camera has to outlive the transport that owns this bus.
	sim::UsbCamera &usb;
	explicit SimulatedBus(sim::UsbCamera &camera) : usb(camera) {}
	int kernelDriverActive(int) override { return 1; }
	int detachKernelDriver(int) override { return 0; }
	int attachKernelDriver(int) override { return 0; }
	int claimInterface(int) override { return 0; }
	int releaseInterface(int) override { return 0; }
	int controlTransfer(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
	                    uint8_t *data, uint16_t length, unsigned) override
	{
		// The setup fields go over in the order of a USB setup packet, and the span gives the
		// camera exactly wLength bytes to read or fill.
		const auto answer = usb.control({type, request, value, index, length},
		                                std::span<uint8_t>(data, length));
		switch (answer.status) {
		case usbip::ControlStatus::Done:
			return int(answer.length);
		// libusb reports a STALL on a control transfer as a pipe error.
		case usbip::ControlStatus::Stall:
			return LIBUSB_ERROR_PIPE;
		case usbip::ControlStatus::NoAnswer:
			return LIBUSB_ERROR_TIMEOUT;
		case usbip::ControlStatus::Gone:
			break;
		}
		return LIBUSB_ERROR_NO_DEVICE;
	}
};

// Builds the whole path for each test: the simulated camera's descriptors are parsed into nodes
// and an interface number, a LibusbTransport claims that interface on the simulated bus, and a
// CameraObject on top gives the exports their device pointer. The board below can also be reached
// directly, so tests compare both ways in.
class SimUsbCameraTest : public ::testing::Test
{
protected:
	SimUsbCameraTest()
	{
		// The probe marker and the other library variables are process-wide and would otherwise
		// carry over from an earlier test.
		ResetLibraryState();
		// The parser takes one run of bytes, the device descriptor followed by the configuration
		// descriptor.
		std::vector<uint8_t> run = sim::UsbCameraDeviceDescriptor();
		const auto &configuration = sim::UsbCameraConfigurationDescriptor();
		run.insert(run.end(), configuration.begin(), configuration.end());
		parse_ = uvc::ParseVideoControl(run.data(), run.size());
		auto transport = std::make_unique<usbcam::LibusbTransport>(
		    std::make_unique<SimulatedBus>(usb_), parse_.control.interfaceNumber);
		std::string error;
		EXPECT_EQ(transport->claim(error), S_OK);
		camera_ =
		    new uvc::CameraObject(uvc::MakeNodes(parse_.control), std::move(transport));
	}
	// The destructor body runs before the members are destroyed, so the board and the USB camera
	// still exist while the camera object is released.
	~SimUsbCameraTest() override { camera_->Release(); }

	void *device() { return camera_->deviceObject(); }

	// Declared first because the sleep and the USB camera below are built from its camera; members
	// are destroyed in the opposite order.
	std::unique_ptr<sim::Board> board_ = sim::MakeDefaultBoard();
	sim::ScopedVirtualSleep sleep_{board_->camera().clock()};
	sim::UsbCamera usb_{board_->camera(), [] { return uint64_t(0); }};
	uvc::VideoControlParse parse_;
	uvc::CameraObject *camera_ = nullptr;
};

TEST_F(SimUsbCameraTest, ItsDescriptorsPutOurUnitWhereRegisterAccessLooks)
{
	ASSERT_TRUE(parse_.ok) << parse_.error;
	const auto nodes = uvc::MakeNodes(parse_.control);
	// Starts at the size, which is no valid index, to stand for a unit that was not found.
	size_t ours = nodes.size();
	for (size_t i = 0; i < nodes.size(); ++i)
		if (nodes[i].entity.guid == ExtensionUnitPropertySet)
			ours = i;
	EXPECT_TRUE(ours == 1 || ours == 2) << ours;
}

TEST_F(SimUsbCameraTest, RegistersAndTheFirmwareFlashPathMatchTheSimulator)
{
	uint8_t throughUsb = 0, direct = 0;
	ASSERT_TRUE(TevraBufferRead(0x101F, &throughUsb, device()));
	ASSERT_TRUE(TevraBufferRead(0x101F, &direct, board_->device()));
	EXPECT_EQ(throughUsb, direct);

	uint8_t data[64];
	// The 64 bytes are all different, 1, 8, 15 and so on modulo 256, so a shifted or repeated
	// chunk would show.
	for (size_t i = 0; i < sizeof(data); ++i)
		data[i] = uint8_t(i * 7 + 1);
	const int32_t address = 0x10000;
	ASSERT_TRUE(CustomTevraSFWrite(address, data, sizeof(data), device()));
	// Compared with the flash contents directly, so a write and a read that were wrong in the same
	// way could not hide each other.
	const auto &flash = board_->flash()->contents();
	EXPECT_TRUE(std::equal(data, data + sizeof(data), flash.begin() + address));
	uint8_t back[64] = {};
	ASSERT_TRUE(CustomTevraSFRead(address, back, sizeof(back), device()));
	EXPECT_TRUE(std::equal(data, data + sizeof(data), back));
	EXPECT_TRUE(camera_->misfits().empty()); // raw USB carries every length
}

TEST_F(SimUsbCameraTest, AnUnplugEndsTheJobAndEveryLaterRequestFailsAtOnce)
{
	// Counted from the requests made so far, so the unplug falls inside the flash read that
	// follows.
	board_->camera().faults().unplugAt(board_->camera().requestCount() + 5);
	uint8_t back[64] = {};
	EXPECT_FALSE(CustomTevraSFRead(0, back, sizeof(back), device()));
	EXPECT_TRUE(camera_->gone());
	const unsigned sent = camera_->requestsSent();
	uint8_t value = 0;
	EXPECT_FALSE(TevraBufferRead(0x101F, &value, device()));
	// An unchanged count shows that the register read failed without sending a request.
	EXPECT_EQ(camera_->requestsSent(), sent);
}

TEST_F(SimUsbCameraTest, SensorRegistersGoThroughTheUnitAlone)
{
	uint32_t value = 0x2A;
	EXPECT_TRUE(CustomI2CBufferWrite(0x3000, 2, &value, 1, 0x6C, device()));
	uint32_t back = 0;
	EXPECT_TRUE(CustomI2CBufferRead(0x3000, 2, &back, 1, 0x6C, device()));
	EXPECT_EQ(back, 0x2Au);
	// The sensor itself holds it, as the driver's own path reads it.
	uint32_t direct = 0;
	EXPECT_TRUE(CustomI2CBufferRead(0x3000, 2, &direct, 1, 0x6C, board_->device()));
	EXPECT_EQ(direct, 0x2Au);
}

} // namespace
} // namespace tevra::test
