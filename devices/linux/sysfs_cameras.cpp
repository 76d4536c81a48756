// EnumerateCameras: sysfs video4linux nodes grouped by their VideoControl interface.
#include "devices/linux/sysfs_cameras.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/videodev2.h>
#include <map>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tevra::linuxcam {

namespace fs = std::filesystem;

namespace {

// A sysfs attribute's text without its line end; empty when absent.
std::string ReadAttribute(const fs::path &path)
{
	std::ifstream file(path);
	std::string text;
	std::getline(file, text);
	while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
		text.pop_back();
	return text;
}

// A missing file, text that is no number and a value out of range all give 0, which callers can't
// tell from a real 0. The base matters: "10" is 16 for idVendor but 10 for busnum.
unsigned ReadNumber(const fs::path &path, int base)
{
	const std::string text = ReadAttribute(path);
	if (text.empty())
		return 0;
	try {
		return unsigned(std::stoul(text, nullptr, base));
	} catch (const std::exception &) {
		return 0;
	}
}

std::vector<uint8_t> ReadBytes(const fs::path &path)
{
	std::ifstream file(path, std::ios::binary);
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
	                            std::istreambuf_iterator<char>());
}

// video12 after video2; the number of a node's file name, its folder aside.
unsigned NodeNumber(const std::string &path)
{
	unsigned number = 0;
	// The cap is tested before each digit, so the largest result is 999999999, which fits 32 bits;
	// later digits are dropped. A name without digits counts as 0.
	for (char c : fs::path(path).filename().string())
		if (c >= '0' && c <= '9' && number < 100000000)
			number = number * 10 + unsigned(c - '0');
	return number;
}

// One VideoControl interface and the nodes registered under it. An entry is made together with its
// first name, so names is never empty and front() and names[0] hold.
struct InterfaceNodes {
	fs::path interface;
	std::vector<std::string> names; // video0, video1, ...
};

bool HasExtensionUnit(const uvc::VideoControl &control)
{
	return std::any_of(
	    control.entities.begin(), control.entities.end(),
	    [](const uvc::VcEntity &e) { return e.kind == uvc::EntityKind::Extension; });
}

// The node that captures: asked of each, else the one the driver registered first.
std::string PickCaptureNode(const InterfaceNodes &nodes, const fs::path &classDir,
                            const std::string &devRoot, const CapsProbe &probe)
{
	// Set once a node answers its probe. It parts two cases: nodes that answered but don't capture
	// give an empty string, and the camera is skipped; when none could be asked, for lack of
	// permission say, the index attribute and then the lowest number decide.
	bool asked = false;
	for (const std::string &name : nodes.names) {
		const int64_t caps = probe(devRoot + "/" + name);
		if (caps < 0)
			continue;
		asked = true;
		if (caps & V4L2_CAP_VIDEO_CAPTURE)
			return devRoot + "/" + name;
	}
	if (asked)
		return "";
	for (const std::string &name : nodes.names)
		if (ReadAttribute(classDir / name / "index") == "0")
			return devRoot + "/" + name;
	return devRoot + "/" + nodes.names.front();
}

} // namespace

// Capabilities fill 32 unsigned bits, so in an int64_t they are never negative, and a negative
// result is an errno.
int64_t QueryDeviceCaps(const std::string &node)
{
	const int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	v4l2_capability caps{};
	int result;
	do
		result = ioctl(fd, VIDIOC_QUERYCAP, &caps);
	while (result < 0 && errno == EINTR);
	// close may overwrite errno, so the ioctl's is kept first.
	const int error = errno;
	close(fd);
	if (result < 0)
		return -error;
	// capabilities covers the whole device, device_caps just this node; without the choice a
	// metadata node beside a capture node would pass for one that captures.
	return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
}

Enumeration EnumerateCameras(const std::string &sysRoot, const std::string &devRoot,
                             const CapsProbe &probe)
{
	Enumeration found;
	const fs::path classDir = fs::path(sysRoot) / "class" / "video4linux";
	std::error_code error;
	std::map<std::string, InterfaceNodes> byInterface;
	// With the error code, a missing class folder gives an empty iteration, and so an empty
	// result, instead of an exception.
	for (const auto &entry : fs::directory_iterator(classDir, error)) {
		const std::string name = entry.path().filename().string();
		if (name.rfind("video", 0) != 0)
			continue;
		// Resolving the link gives nodes of one interface the same key: video0 and video1 that
		// both lead to 1-2:1.0 share an entry. A node whose link no longer resolves is left out.
		const fs::path interface = fs::canonical(entry.path() / "device", error);
		if (error) {
			error.clear();
			continue;
		}
		InterfaceNodes &nodes = byInterface[interface.string()];
		nodes.interface = interface;
		nodes.names.push_back(name);
	}
	for (auto &[key, nodes] : byInterface) {
		std::sort(nodes.names.begin(), nodes.names.end(),
		          [](const std::string &a, const std::string &b) {
			          return NodeNumber(a) < NodeNumber(b);
		          });
		// The interface folder 1-2:1.0 lies inside its device's folder 1-2, which holds the
		// descriptors and the identity strings.
		const fs::path device = nodes.interface.parent_path();
		// Only USB interfaces carry the descriptors we read.
		if (!fs::exists(nodes.interface / "bInterfaceNumber") ||
		    !fs::exists(device / "descriptors"))
			continue;
		const int interfaceNumber =
		    int(ReadNumber(nodes.interface / "bInterfaceNumber", 16));
		const std::vector<uint8_t> bytes = ReadBytes(device / "descriptors");
		const uvc::VideoControlParse parse =
		    uvc::ParseVideoControl(bytes.data(), bytes.size(), interfaceNumber);
		const std::string where = device.filename().string() + " (" + nodes.names[0] + ")";
		if (!parse.ok) {
			found.skipped.push_back(where + ": " + parse.error);
			continue;
		}
		if (!HasExtensionUnit(parse.control)) {
			found.skipped.push_back(where + ": no extension unit");
			continue;
		}
		SysfsCamera camera;
		camera.manufacturer = ReadAttribute(device / "manufacturer");
		camera.product = ReadAttribute(device / "product");
		camera.serial = ReadAttribute(device / "serial");
		camera.vendorId = uint16_t(ReadNumber(device / "idVendor", 16));
		camera.productId = uint16_t(ReadNumber(device / "idProduct", 16));
		camera.busNumber = ReadNumber(device / "busnum", 10);
		camera.deviceAddress = ReadNumber(device / "devnum", 10);
		camera.busPath = device.filename().string();
		camera.name = !camera.product.empty()        ? camera.product
		              : !camera.manufacturer.empty() ? camera.manufacturer
		                                             : "USB video camera";
		// A probe may open device nodes, so it waits until the descriptors have shown an extension
		// unit.
		camera.captureNode = PickCaptureNode(nodes, classDir, devRoot, probe);
		if (camera.captureNode.empty()) {
			found.skipped.push_back(where + ": no node captures video");
			continue;
		}
		for (const std::string &name : nodes.names)
			if (devRoot + "/" + name != camera.captureNode)
				camera.otherNodes.push_back(devRoot + "/" + name);
		camera.control = parse.control;
		found.cameras.push_back(std::move(camera));
	}
	// The map went through the interfaces in path order; callers get the cameras by capture node
	// number instead.
	std::sort(found.cameras.begin(), found.cameras.end(),
	          [](const SysfsCamera &a, const SysfsCamera &b) {
		          return NodeNumber(a.captureNode) < NodeNumber(b.captureNode);
	          });
	return found;
}

} // namespace tevra::linuxcam
