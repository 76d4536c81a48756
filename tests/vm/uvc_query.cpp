// uvc_query: one extension-unit query through uvcvideo's UVCIOC_CTRL_QUERY, for the VM tests.
//
//   uvc_query find                              the first capture node of the emulated camera
//   uvc_query NODE UNIT SELECTOR QUERY SIZE [HEX]
// QUERY is get_cur, set_cur, get_len, get_info, get_min, get_max or get_def. Prints the
// answer's bytes as hex (nothing for set_cur), or "errno NAME" and exits 1 when the driver refuses.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "sim/usb_camera_descriptors.h"

namespace {

constexpr int MaxNodes = 64;

const std::map<std::string, uint8_t> Queries{{"get_cur", UVC_GET_CUR}, {"set_cur", UVC_SET_CUR},
                                             {"get_len", UVC_GET_LEN}, {"get_info", UVC_GET_INFO},
                                             {"get_min", UVC_GET_MIN}, {"get_max", UVC_GET_MAX},
                                             {"get_def", UVC_GET_DEF}};

const char *ErrnoName(int error)
{
	switch (error) {
	case EPIPE:
		return "EPIPE";
	case EBUSY:
		return "EBUSY";
	case EILSEQ:
		return "EILSEQ";
	case EACCES:
		return "EACCES";
	case EREMOTE:
		return "EREMOTE";
	case ERANGE:
		return "ERANGE";
	case EIO:
		return "EIO";
	case EINVAL:
		return "EINVAL";
	case ENOBUFS:
		return "ENOBUFS";
	case ENOENT:
		return "ENOENT";
	case ETIMEDOUT:
		return "ETIMEDOUT";
	case ENODEV:
		return "ENODEV";
	case EPROTO:
		return "EPROTO";
	default:
		return strerror(error);
	}
}

// The USB id file of the device a capture node belongs to, as a number; -1 when unreadable.
long UsbId(int index, const char *file)
{
	std::ifstream in("/sys/class/video4linux/video" + std::to_string(index) + "/device/../" +
	                 file);
	long id = -1;
	in >> std::hex >> id;
	return in ? id : -1;
}

// Only the emulated camera's node: the queries that follow write to its extension unit, and
// must never reach another camera the machine may have.
int Find()
{
	for (int i = 0; i < MaxNodes; ++i) {
		if (UsbId(i, "idVendor") != tevra::sim::UsbCameraVendorId ||
		    UsbId(i, "idProduct") != tevra::sim::UsbCameraProductId)
			continue;
		std::string node = "/dev/video" + std::to_string(i);
		int fd = open(node.c_str(), O_RDWR);
		if (fd < 0)
			continue;
		v4l2_capability caps{};
		bool capture = ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
		               std::string(reinterpret_cast<char *>(caps.driver)) == "uvcvideo" &&
		               (caps.device_caps & V4L2_CAP_VIDEO_CAPTURE);
		close(fd);
		if (capture) {
			std::printf("%s\n", node.c_str());
			return 0;
		}
	}
	std::fprintf(stderr, "no capture node of the emulated camera\n");
	return 1;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 2 && std::string(argv[1]) == "find")
		return Find();
	if (argc < 6 || !Queries.count(argv[4])) {
		std::fprintf(stderr,
		             "usage: uvc_query find | NODE UNIT SELECTOR QUERY SIZE [HEX]\n");
		return 2;
	}
	std::vector<uint8_t> data(std::strtoul(argv[5], nullptr, 0), 0);
	if (argc > 6) {
		std::string hex = argv[6];
		for (size_t i = 0; i < data.size() && 2 * i + 1 < hex.size(); ++i)
			data[i] = uint8_t(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
	}
	int fd = open(argv[1], O_RDWR);
	if (fd < 0) {
		std::printf("errno %s\n", ErrnoName(errno));
		return 1;
	}
	uvc_xu_control_query query{};
	query.unit = uint8_t(std::strtoul(argv[2], nullptr, 0));
	query.selector = uint8_t(std::strtoul(argv[3], nullptr, 0));
	query.query = Queries.at(argv[4]);
	query.size = uint16_t(data.size());
	query.data = data.data();
	int result = ioctl(fd, UVCIOC_CTRL_QUERY, &query);
	int error = errno;
	close(fd);
	if (result < 0) {
		std::printf("errno %s\n", ErrnoName(error));
		return 1;
	}
	if (query.query == UVC_SET_CUR)
		return 0;
	for (uint8_t byte : data)
		std::printf("%02x", byte);
	std::printf("\n");
	return 0;
}
