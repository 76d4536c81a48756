// Server: a poll loop over the listeners and connections; the network mode's operations.
#include "sim/usbip/usbip_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/usbip/urb_session.h"
#include "sim/usbip/usbip_protocol.h"
#include "sim/usbip/usbip_wire.h"
#include "devices/uvc/uvc_constants.h"

namespace tevra::usbip {

namespace {

constexpr size_t ReadChunk = 65536;
// How often a waiting server looks whether it was asked to stop.
constexpr int StopCheckMs = 100;
constexpr size_t ConfigurationHeaderLength = 9;
constexpr size_t DeviceDescriptorLength = 18;
constexpr size_t InterfaceDescriptorLength = 9;
// Fields of the standard descriptors that the device list repeats.
constexpr size_t DeviceClassOffset = 4;  // then subclass and protocol
constexpr size_t DeviceVendorOffset = 8; // then product and release, 16 bits each
constexpr size_t DeviceConfigurationCountOffset = 17;
constexpr size_t ConfigurationTotalLengthOffset = 2;
constexpr size_t ConfigurationInterfaceCountOffset = 4;
constexpr size_t ConfigurationValueOffset = 5;
constexpr size_t InterfaceAlternateOffset = 3;
constexpr size_t InterfaceClassOffset = 5; // then subclass and protocol

void SetNonBlocking(int fd)
{
	int flags = fcntl(fd, F_GETFL);
	if (flags >= 0)
		fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A standard GET_DESCRIPTOR on the device; empty when it stalls.
std::vector<uint8_t> Descriptor(UsbDeviceModel &device, uint8_t type, uint16_t length)
{
	SetupPacket setup{uvc::RequestTypeDirectionIn, uvc::RequestGetDescriptor,
	                  uint16_t(type << 8), 0, length};
	std::vector<uint8_t> bytes(length, 0);
	ControlAnswer answer = device.control(setup, bytes);
	if (answer.status != ControlStatus::Done)
		return {};
	bytes.resize(std::min<size_t>(answer.length, length));
	return bytes;
}

void AppendText(std::vector<uint8_t> &out, const std::string &text, size_t field)
{
	size_t start = out.size();
	out.resize(start + field, 0);
	std::memcpy(&out[start], text.data(), std::min(text.size(), field - 1));
}

void AppendOpHeader(std::vector<uint8_t> &out, uint16_t code, uint32_t status)
{
	Append16(out, ProtocolVersion);
	Append16(out, code);
	Append32(out, status);
}

} // namespace

std::vector<uint8_t> DeviceRecord(UsbDeviceModel &device, const ExportedDevice &exported,
                                  std::vector<uint8_t> *interfaces)
{
	std::vector<uint8_t> deviceDescriptor =
	    Descriptor(device, uvc::DescriptorDevice, DeviceDescriptorLength);
	std::vector<uint8_t> header =
	    Descriptor(device, uvc::DescriptorConfiguration, ConfigurationHeaderLength);
	if (deviceDescriptor.size() < DeviceDescriptorLength ||
	    header.size() < ConfigurationHeaderLength)
		return {};
	uint16_t totalLength = uint16_t(header[ConfigurationTotalLengthOffset] |
	                                header[ConfigurationTotalLengthOffset + 1] << 8);
	std::vector<uint8_t> configuration =
	    Descriptor(device, uvc::DescriptorConfiguration, totalLength);

	std::vector<uint8_t> record;
	AppendText(record, exported.path, DevicePathLength);
	AppendText(record, exported.busId, BusIdLength);
	Append32(record, exported.busNumber);
	Append32(record, exported.deviceNumber);
	Append32(record, device.speed());
	// idVendor, idProduct and bcdDevice: little-endian in the descriptor, big on the wire.
	for (size_t field = 0; field < 3; ++field) {
		const uint8_t *value = &deviceDescriptor[DeviceVendorOffset + 2 * field];
		Append16(record, uint16_t(value[0] | value[1] << 8));
	}
	for (size_t field = 0; field < 3; ++field)
		record.push_back(deviceDescriptor[DeviceClassOffset + field]);
	record.push_back(header[ConfigurationValueOffset]);
	record.push_back(deviceDescriptor[DeviceConfigurationCountOffset]);
	record.push_back(header[ConfigurationInterfaceCountOffset]);
	if (interfaces) {
		interfaces->clear();
		for (size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2;
		     at += configuration[at]) {
			const uint8_t *d = &configuration[at];
			bool whole =
			    at + d[0] <= configuration.size() && d[0] >= InterfaceDescriptorLength;
			if (whole && d[1] == uvc::DescriptorInterface &&
			    d[InterfaceAlternateOffset] == 0)
				interfaces->insert(interfaces->end(),
				                   {d[InterfaceClassOffset],
				                    d[InterfaceClassOffset + 1],
				                    d[InterfaceClassOffset + 2], 0});
		}
	}
	return record;
}

struct Server::Connection {
	int fd = -1;
	std::unique_ptr<UrbSession> session; // once the device is attached to this connection
	std::vector<uint8_t> input;          // operations not yet whole
	std::vector<uint8_t> output;
	bool closeWhenFlushed = false;
	bool closed = false;
};

Server::Server(UsbDeviceModel &device, ExportedDevice exported, ServerLog log)
    : device_(device), exported_(std::move(exported)), log_(std::move(log))
{
}

Server::~Server()
{
	for (auto &connection : connections_)
		if (!connection->closed)
			::close(connection->fd);
	for (int fd : listeners_)
		::close(fd);
}

bool Server::attached() const
{
	return std::any_of(connections_.begin(), connections_.end(),
	                   [](const auto &connection) { return connection->session != nullptr; });
}

void Server::addAttached(int fd)
{
	SetNonBlocking(fd);
	auto connection = std::make_unique<Connection>();
	connection->fd = fd;
	connection->session = std::make_unique<UrbSession>(device_);
	connections_.push_back(std::move(connection));
	log_("attached on fd " + std::to_string(fd));
}

void Server::addListener(int fd)
{
	SetNonBlocking(fd);
	listeners_.push_back(fd);
}

void Server::accept(int listener)
{
	int fd = ::accept(listener, nullptr, nullptr);
	if (fd < 0)
		return;
	SetNonBlocking(fd);
	auto connection = std::make_unique<Connection>();
	connection->fd = fd;
	connections_.push_back(std::move(connection));
}

void Server::close(Connection &connection, const std::string &why)
{
	if (connection.closed)
		return;
	connection.closed = true;
	if (connection.session) {
		log_("connection closed: " + why + " (" +
		     std::to_string(connection.session->submitted()) + " transfers)");
		// The camera's files are saved before the peer can see the connection end.
		if (onDetach)
			onDetach();
	} else if (!why.empty()) {
		log_("connection closed: " + why);
	}
	::close(connection.fd);
}

void Server::flush(Connection &connection)
{
	while (!connection.output.empty()) {
		ssize_t sent = ::send(connection.fd, connection.output.data(),
		                      connection.output.size(), MSG_NOSIGNAL);
		if (sent < 0 && errno == ENOTSOCK)
			sent = ::write(connection.fd, connection.output.data(),
			               connection.output.size());
		if (sent < 0 && (errno == EAGAIN || errno == EINTR))
			return;
		if (sent <= 0) {
			close(connection, std::string("write failed: ") + std::strerror(errno));
			return;
		}
		connection.output.erase(connection.output.begin(),
		                        connection.output.begin() + sent);
	}
	if (connection.closeWhenFlushed)
		close(connection, "");
}

void Server::serveOperations(Connection &connection)
{
	std::vector<uint8_t> &input = connection.input;
	if (input.size() < OpHeaderLength)
		return;
	uint16_t version = Get16(&input[0]);
	uint16_t code = Get16(&input[2]);
	if (version != ProtocolVersion) {
		close(connection, "malformed header: version " + std::to_string(version));
		return;
	}
	if (code == OpRequestDeviceList) {
		std::vector<uint8_t> interfaces;
		std::vector<uint8_t> record = DeviceRecord(device_, exported_, &interfaces);
		AppendOpHeader(connection.output, OpReplyDeviceList, OpStatusOk);
		Append32(connection.output, record.empty() ? 0 : 1);
		connection.output.insert(connection.output.end(), record.begin(), record.end());
		if (!record.empty())
			connection.output.insert(connection.output.end(), interfaces.begin(),
			                         interfaces.end());
		connection.closeWhenFlushed = true;
		input.clear();
		log_("device list sent");
		return;
	}
	if (code != OpRequestImport) {
		close(connection, "malformed header: operation " + std::to_string(code));
		return;
	}
	if (input.size() < OpHeaderLength + BusIdLength)
		return;
	std::string busId(
	    reinterpret_cast<const char *>(&input[OpHeaderLength]),
	    strnlen(reinterpret_cast<const char *>(&input[OpHeaderLength]), BusIdLength));
	std::vector<uint8_t> rest(input.begin() + OpHeaderLength + BusIdLength, input.end());
	input.clear();
	uint32_t status = OpStatusOk;
	std::vector<uint8_t> record;
	std::string why;
	if (busId != exported_.busId)
		status = OpStatusNoDevice;
	else if (attached())
		status = OpStatusDeviceBusy;
	else if (onImport && !onImport(why))
		status = OpStatusDeviceBusy;
	else if ((record = DeviceRecord(device_, exported_)).empty())
		status = OpStatusError;
	AppendOpHeader(connection.output, OpReplyImport, status);
	if (status != OpStatusOk) {
		if (why.empty())
			why = status == OpStatusDeviceBusy ? "already attached" : "no such device";
		log_("import of '" + busId + "' refused: " + why);
		connection.closeWhenFlushed = true;
		return;
	}
	connection.output.insert(connection.output.end(), record.begin(), record.end());
	connection.session = std::make_unique<UrbSession>(device_);
	log_("imported by a client");
	if (!rest.empty() && !connection.session->receive(rest, connection.output))
		close(connection, connection.session->closeReason());
}

void Server::readFrom(Connection &connection)
{
	uint8_t buffer[ReadChunk];
	ssize_t got = ::read(connection.fd, buffer, sizeof(buffer));
	if (got < 0 && (errno == EAGAIN || errno == EINTR))
		return;
	if (got <= 0) {
		close(connection, got == 0 ? "the client went away"
		                           : std::string("read failed: ") + std::strerror(errno));
		return;
	}
	if (connection.closeWhenFlushed)
		return;
	if (connection.session) {
		if (!connection.session->receive({buffer, size_t(got)}, connection.output))
			close(connection, connection.session->closeReason());
		return;
	}
	connection.input.insert(connection.input.end(), buffer, buffer + got);
	serveOperations(connection);
}

void Server::run(const volatile std::sig_atomic_t *stop)
{
	for (;;) {
		connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
		                                  [](const auto &c) { return c->closed; }),
		                   connections_.end());
		if (stop && *stop)
			return;
		if (listeners_.empty() && connections_.empty())
			return;
		std::vector<pollfd> fds;
		for (int fd : listeners_)
			fds.push_back({fd, POLLIN, 0});
		for (auto &connection : connections_)
			fds.push_back({connection->fd,
			               short(POLLIN | (connection->output.empty() ? 0 : POLLOUT)),
			               0});
		if (::poll(fds.data(), fds.size(), StopCheckMs) < 0) {
			if (errno == EINTR)
				continue;
			log_(std::string("poll failed: ") + std::strerror(errno));
			return;
		}
		for (size_t i = 0; i < listeners_.size(); ++i)
			if (fds[i].revents & POLLIN)
				accept(listeners_[i]);
		for (size_t i = listeners_.size(); i < fds.size(); ++i) {
			Connection &connection = *connections_[i - listeners_.size()];
			if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
				readFrom(connection);
			if (!connection.closed && !connection.output.empty())
				flush(connection);
			else if (!connection.closed && connection.closeWhenFlushed)
				close(connection, "");
		}
	}
}

} // namespace tevra::usbip
