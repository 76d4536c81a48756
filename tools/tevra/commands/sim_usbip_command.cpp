// tevra sim usbip: the simulated camera as a USB device, served over USB/IP to a Linux kernel.
#include <string>

#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cameras/simulated_camera.h"
#include "tools/tevra/cli/output.h"
#include "sim/usbip/usbip_server.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/board.h"
#include "sim/usb_camera.h"
#endif

namespace tevra::tool {

namespace {

#ifndef _WIN32

constexpr const char *VhciAttachFile = "/sys/devices/platform/vhci_hcd.0/attach";
constexpr int ListenBacklog = 4;
// A stop by SIGTERM is the ordinary end of a daemon: success, as service managers expect.
constexpr int ExitTerminated = ExitOk;
constexpr uint64_t MaxIdleSeconds = 24 * 3600;
constexpr uint64_t MostConnections = 1024;

volatile std::sig_atomic_t stopSignal = 0;

void RequestStop(int signal)
{
	stopSignal = signal;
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

struct ListenAddress {
	std::string host;
	std::string port;
};

// ADDR:PORT, with an IPv6 address in brackets: 127.0.0.1:3240, [::1]:3240, localhost:3240.
ListenAddress SplitListenAddress(const std::string &where)
{
	const std::string form = "--listen needs ADDR:PORT, as 127.0.0.1:3240 or [::1]:3240";
	ListenAddress address;
	size_t colon = 0;
	if (!where.empty() && where.front() == '[') {
		size_t close = where.find(']');
		if (close == std::string::npos || close + 1 >= where.size() ||
		    where[close + 1] != ':')
			throw UsageError(form);
		address.host = where.substr(1, close - 1);
		colon = close + 1;
	} else {
		colon = where.rfind(':');
		if (colon == std::string::npos)
			throw UsageError(form);
		address.host = where.substr(0, colon);
		if (address.host.find(':') != std::string::npos)
			throw UsageError(
			    "--listen: an IPv6 address goes in brackets, as [::1]:3240");
	}
	if (address.host.empty())
		throw UsageError(form);
	address.port =
	    std::to_string(ParseNumber(where.substr(colon + 1), "listen port", 0, 65535));
	return address;
}

bool Loopback(const sockaddr *address)
{
	constexpr uint32_t LoopbackNet = 127; // 127.0.0.0/8
	if (address->sa_family == AF_INET) {
		uint32_t ip =
		    ntohl(reinterpret_cast<const sockaddr_in *>(address)->sin_addr.s_addr);
		return ip >> 24 == LoopbackNet;
	}
	const in6_addr &ip = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
	return IN6_IS_ADDR_LOOPBACK(&ip) ||
	       (IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == LoopbackNet);
}

// The address as a --listen argument writes it, and its port.
std::string AddressText(const sockaddr *address, uint16_t &port)
{
	char text[INET6_ADDRSTRLEN] = "";
	if (address->sa_family == AF_INET) {
		const auto *in = reinterpret_cast<const sockaddr_in *>(address);
		inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
		port = ntohs(in->sin_port);
		return text;
	}
	const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
	inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
	port = ntohs(in6->sin6_port);
	return std::string("[") + text + "]";
}

void SetPort(sockaddr *address, uint16_t port)
{
	if (address->sa_family == AF_INET)
		reinterpret_cast<sockaddr_in *>(address)->sin_port = htons(port);
	else
		reinterpret_cast<sockaddr_in6 *>(address)->sin6_port = htons(port);
}

// A listening socket on one address; -1 with errno set when it cannot be had.
int ListenOn(sockaddr *address, socklen_t length)
{
	int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	int on = 1;
	setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	// An IPv6 socket takes its own address only; IPv4 ones get sockets of their own.
	if (address->sa_family == AF_INET6)
		setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
	if (bind(fd, address, length) < 0 || listen(fd, ListenBacklog) < 0 ||
	    getsockname(fd, address, &length) < 0) {
		int error = errno;
		close(fd);
		errno = error;
		return -1;
	}
	return fd;
}

// Listens on every address the name stands for, all on one port: the given one, or the one the
// system picked for the first when it is 0. Says where on stdout, one line (or JSON object)
// each, and warns on stderr about each address beyond loopback.
std::vector<int> Listen(const std::string &where, const GlobalOptions &options)
{
	ListenAddress wanted = SplitListenAddress(where);
	addrinfo hints{};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
	addrinfo *found = nullptr;
	if (int error = getaddrinfo(wanted.host.c_str(), wanted.port.c_str(), &hints, &found))
		throw UsageError("--listen: cannot resolve '" + wanted.host +
		                 "': " + gai_strerror(error));
	std::vector<int> listeners;
	std::string failures;
	uint16_t chosen = 0;
	for (addrinfo *at = found; at; at = at->ai_next) {
		if (at->ai_family != AF_INET && at->ai_family != AF_INET6)
			continue;
		sockaddr_storage address{};
		std::memcpy(&address, at->ai_addr, at->ai_addrlen);
		sockaddr *socketAddress = reinterpret_cast<sockaddr *>(&address);
		if (chosen)
			SetPort(socketAddress, chosen);
		int fd = ListenOn(socketAddress, at->ai_addrlen);
		uint16_t port = 0;
		std::string text = AddressText(socketAddress, port);
		if (fd < 0) {
			failures +=
			    (failures.empty() ? "" : "; ") + text + ": " + std::strerror(errno);
			continue;
		}
		chosen = port;
		listeners.push_back(fd);
		PrintResult(options,
		            JsonObject()
		                .add("event", "listening")
		                .add("address", text)
		                .add("port", uint64_t(port)),
		            "listening on " + text + ":" + std::to_string(port));
		std::fflush(stdout);
		if (!Loopback(socketAddress))
			std::fprintf(
			    stderr,
			    "tevra usbip: warning: %s:%u is reachable beyond this machine: "
			    "anyone who reaches it can import the camera and rewrite its "
			    "registers and flash\n",
			    text.c_str(), unsigned(port));
	}
	freeaddrinfo(found);
	if (listeners.empty())
		throw DeviceError("cannot listen on " + where + ": " +
		                  (failures.empty() ? "no IPv4 or IPv6 address" : failures));
	if (!failures.empty())
		PrintNote(options, "tevra usbip: not listening on " + failures);
	return listeners;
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

// The run's last words: why it stopped and what it served; the exit code that goes with it.
int ReportStop(const GlobalOptions &options, const usbip::Server &server)
{
	std::string why = "detached";
	int exitCode = ExitOk;
	if (stopSignal == SIGINT) {
		why = "SIGINT";
		exitCode = ExitInterrupted;
	} else if (stopSignal == SIGTERM) {
		why = "SIGTERM";
		exitCode = ExitTerminated;
	}
	JsonObject json;
	json.add("event", "stopped")
	    .add("reason", why)
	    .add("connections", server.acceptedConnections())
	    .add("imports", server.imports())
	    .add("transfers", server.transfers())
	    .add("exitCode", uint64_t(exitCode));
	PrintReport(options, json,
	            "stopped (" + why + "): " + std::to_string(server.acceptedConnections()) +
	                " connections accepted, " + std::to_string(server.imports()) +
	                " imports, " + std::to_string(server.transfers()) + " transfers");
	return exitCode;
}

int SimUsbipCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	std::optional<std::string> listenAt = args.takeOption("listen");
	std::optional<std::string> fdText = args.takeOption("fd");
	bool attach = args.takeFlag("attach");
	std::optional<std::string> portText = args.takeOption("port");
	std::optional<std::string> idleText = args.takeOption("idle-timeout");
	std::optional<std::string> connectionsText = args.takeOption("max-connections");
	args.expectEnd();
	if (int(listenAt.has_value()) + int(fdText.has_value()) + int(attach) != 1)
		throw UsageError("sim usbip needs one of --listen ADDR:PORT, --fd N, --attach");
	if (portText && !attach)
		throw UsageError("--port goes with --attach");
	if ((idleText || connectionsText) && !listenAt)
		throw UsageError("--idle-timeout and --max-connections go with --listen");
	usbip::ServerLimits limits;
	if (idleText)
		limits.idleTimeout = std::chrono::seconds(
		    ParseNumber(*idleText, "--idle-timeout", 0, MaxIdleSeconds));
	if (connectionsText)
		limits.maxConnections =
		    size_t(ParseNumber(*connectionsText, "--max-connections", 1, MostConnections));
	sim::Board *board = SimulatedBoard(device);
	if (!board)
		throw UsageError("sim usbip serves a simulated camera: give --device sim[:...]");

	// A peer's requests reach the camera over USB, not through the tool's COM object: the
	// simulator's own record of them goes to --trace.
	struct TraceScope {
		sim::Camera &camera;
		~TraceScope() { camera.trace().streamTo(nullptr); }
	} traceScope{board->camera()};
	if (std::FILE *trace = device.traceStream())
		board->camera().trace().streamTo(trace);
	sim::UsbCamera camera(board->camera());
	const SimDeviceOptions simOptions = ParseSimDevice(options.device);
	if (simOptions.unansweredAt)
		camera.leaveUnanswered(*simOptions.unansweredAt);
	if (!simOptions.serial.empty())
		camera.setSerial(simOptions.serial);
	usbip::ExportedDevice exported;
	bool quiet = options.quiet;
	usbip::Server server(
	    camera, exported,
	    [quiet](const std::string &line) {
		    if (!quiet)
			    std::fprintf(stderr, "tevra usbip: %s\n", line.c_str());
	    },
	    limits);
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
		for (int fd : Listen(*listenAt, options))
			server.addListener(fd);
	} else if (fdText) {
		int fd = int(ParseNumber(*fdText, "--fd", 0, 65535));
		if (fcntl(fd, F_GETFD) < 0)
			throw UsageError("--fd " + *fdText + " is not an open file descriptor");
		server.addAttached(fd);
	} else {
		unsigned port = portText ? unsigned(ParseNumber(*portText, "--port", 0, 255)) : 0;
		server.addAttached(AttachToVhci(port, exported, camera.speed()));
	}
	server.run(&stopSignal);
	return ReportStop(options, server);
}

#else

int SimUsbipCommand(Arguments &, const GlobalOptions &, Device &)
{
	throw UsageError("sim usbip serves the camera to a Linux kernel: it needs a Linux build");
}

#endif

} // namespace

// The help, with the limits of ServerLimits.
const char *SimUsbipHelp()
{
	using std::chrono::duration_cast;
	using std::chrono::seconds;
	const usbip::ServerLimits limits;
	auto number = [](auto value) { return std::to_string(value); };
	auto secondsOf = [&](std::chrono::milliseconds time) {
		return number(duration_cast<seconds>(time).count());
	};
	static const std::string help =
	    "  --listen ADDR:PORT  accept 'usbip attach' clients (list and import) on TCP:\n"
	    "                      an IPv4 address, an [IPv6] one or a host name (each of\n"
	    "                      its addresses); port 0 takes a free one. Prints\n"
	    "                      'listening on ADDR:PORT' for each, and warns on stderr\n"
	    "                      about any beyond loopback: whoever reaches it can\n"
	    "                      rewrite the camera.\n"
	    "  --idle-timeout S    free the camera from a client that imported it and sent\n"
	    "                      nothing for S seconds (default " +
	    secondsOf(limits.idleTimeout) +
	    "; 0: never)\n"
	    "  --max-connections N connections at once (default " +
	    number(limits.maxConnections) +
	    "); when full, the oldest\n"
	    "                      that has not imported is closed for the new one\n"
	    "  --fd N              an inherited socket that already carries URB traffic\n"
	    "  --attach            attach to this machine's vhci-hcd through a socket pair\n"
	    "  --port N            the vhci-hcd port for --attach (default 0)\n"
	    "  A network client must list or import within " +
	    secondsOf(limits.importTimeout) +
	    " s. A connection that\n"
	    "  stops halfway through a transfer, or leaves its replies unread, for " +
	    secondsOf(limits.stallTimeout) +
	    " s\n"
	    "  is closed. One holds at most " +
	    number(limits.maxHeldTransfers) + " transfers without an answer (" +
	    number(limits.maxHeldInAll) +
	    " in\n"
	    "  all; past them a transfer fails with -ENOMEM) and is not read while\n"
	    "  " +
	    number(limits.maxUnsentBytes / 1024) +
	    " KiB of its replies wait.\n"
	    "  The camera is --device sim:...; its files are saved after each detach.\n"
	    "  noanswer=N in the device leaves the Nth request without an answer.\n"
	    "  Ends on SIGINT (exit 130), SIGTERM (exit 0), or when the --fd or --attach\n"
	    "  connection closes (exit 0), with a line 'stopped (WHY): ...'; with --json,\n"
	    "  one JSON object a line: {\"event\": \"listening\", ...} for each address, then\n"
	    "  {\"event\": \"stopped\", \"reason\": ..., \"exitCode\": ...}.\n";
	return help.c_str();
}

std::vector<Command> SimUsbipCommands()
{
	return {
	    {"sim", "usbip",
	     "--listen ADDR:PORT [--idle-timeout S] [--max-connections N] | --fd N | --attach "
	     "[--port N]",
	     "serve the simulated camera as a USB device over USB/IP", SimUsbipCommand,
	     SimUsbipHelp(), nullptr, true},
	};
}

} // namespace tevra::tool
