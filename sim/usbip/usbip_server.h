// A USB/IP device server: one USB device, reached over TCP (network mode) or a connected socket.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/usbip/usb_device_model.h"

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

class Server
{
public:
	Server(UsbDeviceModel &device, ExportedDevice exported, ServerLog log);
	~Server();
	Server(const Server &) = delete;
	Server &operator=(const Server &) = delete;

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

private:
	struct Connection;
	void accept(int listener);
	void readFrom(Connection &connection);
	void serveOperations(Connection &connection);
	void flush(Connection &connection);
	void close(Connection &connection, const std::string &why);

	UsbDeviceModel &device_;
	ExportedDevice exported_;
	ServerLog log_;
	std::vector<int> listeners_;
	std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace tevra::usbip
