// A USB/IP device server: one USB device, reached over TCP (network mode) or a connected socket.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/usbip/urb_session.h"
#include "sim/usb_device_model.h"

namespace tevra::usbip {

// Where the served device sits on the exporting side, as the device list shows it.
struct ExportedDevice {
	std::string busId = "1-1";
	uint32_t busNumber = 1;
	uint32_t deviceNumber = 2;
	std::string path = "/sys/devices/usbip-sim/usb1/1-1";
};

// The devid a direct attach gives vhci-hcd: bus number above device number.
constexpr uint32_t DeviceId(uint32_t busNumber, uint32_t deviceNumber)
{
	return busNumber << 16 | deviceNumber;
}

// The exported device's record of the device list and the import reply (its interfaces'
// classes follow it in the list only), read from the device's own descriptors. Empty when
// the device does not give them.
std::vector<uint8_t> DeviceRecord(UsbDeviceModel &device, const ExportedDevice &exported,
                                  std::vector<uint8_t> *interfaces = nullptr);

using ServerLog = std::function<void(const std::string &line)>;

// What one peer may take from the server, and how long it may keep it, before it is dropped.
// A connection holds at most one command being received and one read's worth of commands
// waiting (some 150 KiB), maxUnsentBytes of replies plus the last one, and maxHeldTransfers
// sequence numbers: some 500 KiB, so a full server stays below some 8 MiB.
struct ServerLimits {
	// Connections open at once; when full, the oldest that has not imported makes room.
	size_t maxConnections = 16;
	// Transfers held without an answer, on one connection and on all; past them a transfer
	// fails at once with -ENOMEM, as a host controller out of room fails it.
	size_t maxHeldTransfers = 256;
	size_t maxHeldInAll = 1024;
	// Unsent replies at which the server stops reading the peer until it has read them.
	size_t maxUnsentBytes = 256 * 1024;
	// From accepting a connection to the end of its list or import.
	std::chrono::milliseconds importTimeout{10'000};
	// An attached connection with part of a command received, or replies unsent, and no
	// progress either way.
	std::chrono::milliseconds stallTimeout{10'000};
	// A network peer that has imported the camera and sent nothing; 0: no such time-out.
	std::chrono::milliseconds idleTimeout{120'000};
};

class Server
{
public:
	Server(UsbDeviceModel &device, ExportedDevice exported, ServerLog log,
	       ServerLimits limits = {});
	~Server();
	Server(const Server &) = delete;
	Server &operator=(const Server &) = delete;

	// Before run(): what each peer may take.
	void setLimits(const ServerLimits &limits) { limits_ = limits; }
	// A connection that carries URB traffic from its first byte: vhci-hcd's end of a direct
	// attach, or a socket inherited from whoever did the import. The server owns it.
	void addAttached(int fd);
	// A listening socket; each connection it accepts begins with the network mode's
	// operations, and at most one of them imports the device at a time.
	void addListener(int fd);
	// Called after each attached connection has closed.
	std::function<void()> onDetach;
	// Asked before an import is granted: false, with the reason, refuses it as busy (the
	// device is in use elsewhere).
	std::function<bool(std::string &why)> onImport;

	// Serves until `*stop` becomes nonzero or, without a listener, until the attached
	// connection has closed.
	void run(const volatile std::sig_atomic_t *stop);
	bool attached() const;
	// Connections accepted or attached and not yet closed.
	size_t openConnections() const;
	uint64_t acceptedConnections() const { return accepted_; }
	uint64_t imports() const { return imports_; }
	// Transfers submitted on every connection so far.
	uint64_t transfers() const;

private:
	using Clock = std::chrono::steady_clock;
	struct Connection;
	void accept(int listener, Clock::time_point now);
	bool makeRoom(const std::string &why);
	void readFrom(Connection &connection);
	bool reads(const Connection &connection) const;
	SessionRoom room(const Connection &connection) const;
	void serve(Connection &connection, std::span<const uint8_t> bytes);
	void serveOperations(Connection &connection);
	void flush(Connection &connection);
	void close(Connection &connection, const std::string &why);
	// When the connection is next dropped for a time-out, and why; Clock::time_point::max()
	// when it has none now.
	Clock::time_point deadline(const Connection &connection, std::string *why) const;

	UsbDeviceModel &device_;
	ExportedDevice exported_;
	ServerLog log_;
	ServerLimits limits_;
	std::vector<int> listeners_;
	std::vector<std::unique_ptr<Connection>> connections_;
	// Out of descriptors: the listeners rest until then instead of waking poll at once.
	Clock::time_point listenersRestUntil_{};
	bool acceptFailing_ = false;
	uint64_t accepted_ = 0;
	uint64_t imports_ = 0;
	uint64_t closedTransfers_ = 0; // of the connections already closed
};

} // namespace tevra::usbip
