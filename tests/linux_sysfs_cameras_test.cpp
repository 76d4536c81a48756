// Camera enumeration over a fake sysfs tree in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <linux/videodev2.h>
#include <unistd.h>

#include "devices/linux/sysfs_cameras.h"
#include "tests/uvc_descriptor_blobs.h"

namespace tevra::test {
namespace {

namespace fs = std::filesystem;

class FakeSysfs : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char pattern[] = "/tmp/tevra-sysfs-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		root_ = pattern;
		fs::create_directories(root_ / "class/video4linux");
	}
	void TearDown() override { fs::remove_all(root_); }

	void write(const fs::path &path, const std::string &text)
	{
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary) << text;
	}

	// A USB device at PORT with one VideoControl interface 0 and the given video nodes.
	fs::path addUsbCamera(const std::string &port, const Bytes &descriptors,
	                      const std::vector<std::string> &nodes, const std::string &serial = "")
	{
		const fs::path device = root_ / "devices/pci0000:00/usb1" / port;
		write(device / "idVendor", "1209\n");
		write(device / "idProduct", "000a\n");
		write(device / "product", "Lab Camera\n");
		write(device / "manufacturer", "Maker\n");
		write(device / "busnum", "1\n");
		write(device / "devnum", "7\n");
		if (!serial.empty())
			write(device / "serial", serial + "\n");
		write(device / "descriptors", std::string(descriptors.begin(), descriptors.end()));
		const fs::path interface = device / (port + ":1.0");
		write(interface / "bInterfaceNumber", "00\n");
		for (size_t i = 0; i < nodes.size(); ++i) {
			const fs::path node = root_ / "class/video4linux" / nodes[i];
			fs::create_directories(node);
			fs::create_directory_symlink(fs::relative(interface, node),
			                             node / "device");
			write(node / "index", std::to_string(i) + "\n");
		}
		return device;
	}

	linuxcam::Enumeration enumerate(const linuxcam::CapsProbe &probe)
	{
		return linuxcam::EnumerateCameras(root_.string(), "/devroot", probe);
	}

	fs::path root_;
};

// Capture nodes capture; the metadata node beside each does not.
int64_t CapsByName(const std::string &node)
{
	const unsigned number = unsigned(std::stoul(node.substr(node.rfind("video") + 5)));
	return number % 2 == 0 ? V4L2_CAP_VIDEO_CAPTURE : V4L2_CAP_META_CAPTURE;
}

TEST_F(FakeSysfs, FindsCamerasWithAnExtensionUnitAndTheirCaptureNodes)
{
	addUsbCamera("1-2.3", UsualCamera(), {"video2", "video3"}, "SN42");
	Bytes noUnit = ConfigurationHeader() + Interface(0, uvc::SubclassVideoControl) +
	               VcHeader() + CameraTerminal(1) + OutputTerminal(2, 1);
	addUsbCamera("1-4", noUnit, {"video0", "video1"});
	Bytes lying = UsualCamera();
	lying[18 + 9 + 9] = 200; // the VideoControl header claims more bytes than there are
	addUsbCamera("1-5", lying, {"video4", "video5"});
	// A video node that is no USB interface (a virtual device) is no camera of ours.
	fs::create_directories(root_ / "devices/platform/vivid.0");
	fs::create_directories(root_ / "class/video4linux/video10");
	fs::create_directory_symlink("../../../devices/platform/vivid.0",
	                             root_ / "class/video4linux/video10/device");

	const auto found = enumerate(CapsByName);
	ASSERT_EQ(found.cameras.size(), 1u);
	const auto &camera = found.cameras[0];
	EXPECT_EQ(camera.captureNode, "/devroot/video2");
	EXPECT_EQ(camera.otherNodes, std::vector<std::string>{"/devroot/video3"});
	EXPECT_EQ(camera.busPath, "1-2.3");
	EXPECT_EQ(camera.vendorId, 0x1209);
	EXPECT_EQ(camera.productId, 0x000a);
	EXPECT_EQ(camera.serial, "SN42");
	EXPECT_EQ(camera.name, "Lab Camera");
	EXPECT_EQ(camera.busNumber, 1u);
	EXPECT_EQ(camera.deviceAddress, 7u);
	ASSERT_EQ(camera.control.entities.size(), 4u);
	EXPECT_EQ(camera.control.entities[2].id, 3);

	ASSERT_EQ(found.skipped.size(), 2u);
	EXPECT_NE(found.skipped[0].find("no extension unit"), std::string::npos);
	EXPECT_NE(found.skipped[1].find("runs past the end"), std::string::npos);
}

TEST_F(FakeSysfs, WithoutPermissionToAskTheFirstRegisteredNodeIsTheCaptureNode)
{
	addUsbCamera("3-1", UsualCamera(), {"video7", "video6"});
	// sysfs index 0 went to video7 here: the driver registers the capture node first.
	const auto found = enumerate([](const std::string &) { return int64_t(-EACCES); });
	ASSERT_EQ(found.cameras.size(), 1u);
	EXPECT_EQ(found.cameras[0].captureNode, "/devroot/video7");

	// When the nodes can be asked and none captures, there is no camera to open.
	const auto none =
	    enumerate([](const std::string &) { return int64_t(V4L2_CAP_META_CAPTURE); });
	EXPECT_TRUE(none.cameras.empty());
	ASSERT_EQ(none.skipped.size(), 1u);
}

TEST_F(FakeSysfs, NoVideoClassAtAllIsAnEmptyList)
{
	fs::remove_all(root_ / "class/video4linux");
	const auto found = enumerate(CapsByName);
	EXPECT_TRUE(found.cameras.empty());
	EXPECT_TRUE(found.skipped.empty());
}

} // namespace
} // namespace tevra::test
