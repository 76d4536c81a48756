// tevra sim usbip: the simulated camera as a USB device, served over USB/IP to a Linux kernel.
#include <string>

#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cameras/sim_device_options.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/usbip/usbip_server.h"
#include "sim/board.h"
#include "sim/usb_camera.h"
#endif

namespace tevra::tool {

namespace {

#ifndef _WIN32

constexpr const char *VhciAttachFile = "/sys/devices/platform/vhci_hcd.0/attach";
constexpr int ListenBacklog = 4;

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
	stopRequested = 1;
}

// SIGINT and SIGTERM end the server between requests; poll() must see them, so no restart.
void CatchStopSignals()
{
	struct sigaction action {
	};
	action.sa_handler = RequestStop;
	sigemptyset(&action.sa_mask);
	sigaction(SIGINT, &action, nullptr);
	sigaction(SIGTERM, &action, nullptr);
	std::signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] void SystemError(const std::string &what)
{
	throw DeviceError(what + ": " + std::strerror(errno));
}

int Listen(const std::string &where, bool quiet)
{
	size_t colon = where.rfind(':');
	if (colon == std::string::npos)
		throw UsageError("--listen needs ADDR:PORT, as 127.0.0.1:3240");
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port =
	    htons(uint16_t(ParseNumber(where.substr(colon + 1), "listen port", 0, 65535)));
	if (inet_pton(AF_INET, where.substr(0, colon).c_str(), &address.sin_addr) != 1)
		throw UsageError("--listen: '" + where.substr(0, colon) +
		                 "' is not an IPv4 address");
	int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		SystemError("socket");
	int reuse = 1;
	setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
	if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0 ||
	    listen(fd, ListenBacklog) < 0) {
		int error = errno;
		close(fd);
		errno = error;
		SystemError("cannot listen on " + where);
	}
	socklen_t length = sizeof(address);
	getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
	if (!quiet) {
		char text[INET_ADDRSTRLEN] = "";
		inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
		std::printf("listening on %s:%u\n", text, unsigned(ntohs(address.sin_port)));
		std::fflush(stdout);
	}
	return fd;
}

// Hands vhci-hcd one end of a socket pair as an attached device and returns the other end:
// a direct attach, for a machine whose shell cannot make socket pairs.
int AttachToVhci(unsigned port, const usbip::ExportedDevice &exported, uint32_t speed)
{
	int pair[2];
	if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) < 0)
		SystemError("socketpair");
	std::string line =
	    std::to_string(port) + " " + std::to_string(pair[0]) + " " +
	    std::to_string(usbip::DeviceId(exported.busNumber, exported.deviceNumber)) + " " +
	    std::to_string(speed);
	int attach = open(VhciAttachFile, O_WRONLY | O_CLOEXEC);
	if (attach < 0)
		SystemError(std::string("cannot open ") + VhciAttachFile +
		            " (is vhci-hcd loaded?)");
	ssize_t written = write(attach, line.data(), line.size());
	int error = errno;
	close(attach);
	// vhci-hcd holds its own reference to its end once the write succeeded.
	close(pair[0]);
	if (written != ssize_t(line.size())) {
		close(pair[1]);
		errno = error;
		SystemError("attaching to vhci-hcd port " + std::to_string(port) + " failed");
	}
	return pair[1];
}

int SimUsbip(Arguments &args, const GlobalOptions &options, Device &device)
{
	std::optional<std::string> listenAt = args.takeOption("listen");
	std::optional<std::string> fdText = args.takeOption("fd");
	bool attach = args.takeFlag("attach");
	std::optional<std::string> portText = args.takeOption("port");
	args.expectEnd();
	if (int(listenAt.has_value()) + int(fdText.has_value()) + int(attach) != 1)
		throw UsageError("sim usbip needs one of --listen ADDR:PORT, --fd N, --attach");
	if (portText && !attach)
		throw UsageError("--port goes with --attach");
	sim::Board *board = device.simulatedBoard();
	if (!board)
		throw UsageError("sim usbip serves a simulated camera: give --device sim[:...]");

	sim::UsbCamera camera(board->camera());
	const SimDeviceOptions simOptions = ParseSimDevice(options.device);
	if (simOptions.unansweredAt)
		camera.leaveUnanswered(*simOptions.unansweredAt);
	if (!simOptions.serial.empty())
		camera.setSerial(simOptions.serial);
	usbip::ExportedDevice exported;
	bool quiet = options.quiet;
	usbip::Server server(camera, exported, [quiet](const std::string &line) {
		if (!quiet)
			std::fprintf(stderr, "tevra usbip: %s\n", line.c_str());
	});
	// Each detach keeps the camera's files as they are then, as a run of the tool would, and
	// lets the camera go. A save that fails keeps the camera, and this process's hold on it,
	// until the next detach tries again.
	server.onDetach = [&device] {
		try {
			device.letGo();
		} catch (const DeviceError &failure) {
			std::fprintf(stderr,
			             "tevra: %s; the camera stays with this server, which saves it "
			             "again at the next detach\n",
			             failure.what());
		}
	};
	// A listening server holds the camera only while a peer has it imported, and takes up
	// what other runs saved in between.
	if (listenAt) {
		device.letGo();
		server.onImport = [&device](std::string &why) {
			try {
				device.takeBack();
				return true;
			} catch (const std::exception &failure) {
				why = failure.what();
				return false;
			}
		};
	}
	CatchStopSignals();

	if (listenAt) {
		server.addListener(Listen(*listenAt, quiet));
	} else if (fdText) {
		int fd = int(ParseNumber(*fdText, "--fd", 0, 65535));
		if (fcntl(fd, F_GETFD) < 0)
			throw UsageError("--fd " + *fdText + " is not an open file descriptor");
		server.addAttached(fd);
	} else {
		unsigned port = portText ? unsigned(ParseNumber(*portText, "--port", 0, 255)) : 0;
		server.addAttached(AttachToVhci(port, exported, camera.speed()));
	}
	server.run(&stopRequested);
	return ExitOk;
}

#else

int SimUsbip(Arguments &, const GlobalOptions &, Device &)
{
	throw UsageError("sim usbip serves the camera to a Linux kernel: it needs a Linux build");
}

#endif

} // namespace

std::vector<Command> SimUsbipCommands()
{
	return {
	    {"sim", "usbip", "--listen ADDR:PORT | --fd N | --attach [--port N]",
	     "serve the simulated camera as a USB device over USB/IP", SimUsbip,
	     "  --listen ADDR:PORT  accept 'usbip attach' clients (list and import) on TCP\n"
	     "  --fd N              an inherited socket that already carries URB traffic\n"
	     "  --attach            attach to this machine's vhci-hcd through a socket pair\n"
	     "  --port N            the vhci-hcd port for --attach (default 0)\n"
	     "  The camera is --device sim:...; its files are saved after each detach.\n"
	     "  noanswer=N in the device leaves the Nth request without an answer.\n",
	     nullptr, true},
	};
}

} // namespace tevra::tool
