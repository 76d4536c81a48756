// Server: a poll loop over the listeners and connections; the network mode's operations.
#include "sim/usbip/usbip_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/usbip/urb_session.h"
#include "sim/usbip/usbip_protocol.h"
#include "sim/usbip/usbip_wire.h"
#include "sim/uvc_codes.h"

namespace tevra::usbip {

namespace {

// A single poll loop in run() drives all connections: it closes those past their deadline, accepts
// new ones, reads what peers send and flushes replies. A network connection first collects bytes
// in `input` until serveOperations() can answer a whole operation; a successful import gives it a
// UrbSession, which then takes its bytes, while addAttached() starts with one. Replies gather in
// `output`, whose size decides whether the peer is read and its commands served. close() releases
// the descriptor but leaves the object in connections_ until run() sweeps it at the top of a
// round, so code that walks the list has to skip closed entries.
constexpr size_t ReadChunk = 65536;
// How often a waiting server looks whether it was asked to stop.
constexpr int StopCheckMs = 100;
// How long the listeners rest after accept() ran out of descriptors or memory.
constexpr std::chrono::milliseconds AcceptRest{200};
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

std::string Seconds(std::chrono::milliseconds time)
{
	char text[32];
	// %g drops trailing zeros: 1500 ms gives "1.5 s" and 30000 ms gives "30 s".
	std::snprintf(text, sizeof(text), "%g s", double(time.count()) / 1000);
	return text;
}

// EMFILE is the process's descriptor limit and ENFILE the system's; the other two are memory
// shortages. accept() rests the listeners on these and merely returns on other errors.
bool OutOfResources(int error)
{
	return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// One loop serves every peer, so a read or send that blocked on one descriptor would hold up all
// the others.
void SetNonBlocking(int fd)
{
	int flags = fcntl(fd, F_GETFL);
	// The flags are read first and written back with one bit added, so the descriptor's other
	// status flags survive. If they cannot be read, nothing is changed.
	if (flags >= 0)
		fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// A standard GET_DESCRIPTOR on the device; empty when it stalls.
std::vector<uint8_t> Descriptor(UsbDeviceModel &device, uint8_t type, uint16_t length)
{
	// wValue carries the descriptor type in its high byte and the descriptor index, here 0, in the
	// low one: type 2 becomes 0x0200.
	SetupPacket setup{sim::uvc::RequestTypeDirectionIn, sim::uvc::RequestGetDescriptor,
	                  uint16_t(type << 8), 0, length};
	std::vector<uint8_t> bytes(length, 0);
	ControlAnswer answer = device.control(setup, bytes);
	if (answer.status != ControlStatus::Done)
		return {};
	// The device's count is capped at the buffer's size, so the result can be shorter than asked
	// for but never longer. Callers that need a full descriptor check its size.
	bytes.resize(std::min<size_t>(answer.length, length));
	return bytes;
}

// Writes a fixed-width field padded with zeros. At most field - 1 bytes of text are copied, so a
// longer text is cut and the field still ends in a zero byte; `field` must be at least 1.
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

// Builds the record that both the device list and the import reply carry, by asking the device for
// its descriptors each time. An empty result means that the device or configuration descriptor
// could not be read in full. The interface records go to `interfaces` separately because only the
// device list sends them.
std::vector<uint8_t> DeviceRecord(UsbDeviceModel &device, const ExportedDevice &exported,
                                  std::vector<uint8_t> *interfaces)
{
	std::vector<uint8_t> deviceDescriptor =
	    Descriptor(device, sim::uvc::DescriptorDevice, DeviceDescriptorLength);
	// The configuration is read twice: these first 9 bytes hold the total length, which the second
	// read then asks for.
	std::vector<uint8_t> header =
	    Descriptor(device, sim::uvc::DescriptorConfiguration, ConfigurationHeaderLength);
	if (deviceDescriptor.size() < DeviceDescriptorLength ||
	    header.size() < ConfigurationHeaderLength)
		return {};
	// Descriptor fields are little-endian: bytes 0x22 0x01 make 0x0122, or 290 bytes.
	uint16_t totalLength = uint16_t(header[ConfigurationTotalLengthOffset] |
	                                header[ConfigurationTotalLengthOffset + 1] << 8);
	std::vector<uint8_t> configuration =
	    Descriptor(device, sim::uvc::DescriptorConfiguration, totalLength);

	std::vector<uint8_t> record;
	// The appends below must keep this order, since the peer finds fields by position: 256 + 32
	// bytes of text, three 32-bit numbers, three 16-bit ids and six single bytes add up to the 312
	// of DeviceRecordLength.
	AppendText(record, exported.path, DevicePathLength);
	AppendText(record, exported.busId, BusIdLength);
	Append32(record, exported.busNumber);
	Append32(record, exported.deviceNumber);
	Append32(record, device.speed());
	// idVendor, idProduct and bcdDevice: little-endian in the descriptor, big on the wire.
	for (size_t field = 0; field < 3; ++field) {
		const uint8_t *value = &deviceDescriptor[DeviceVendorOffset + 2 * field];
		// Bytes 0x34 0x12 in the descriptor become the value 0x1234, which goes out as 0x12 0x34.
		Append16(record, uint16_t(value[0] | value[1] << 8));
	}
	for (size_t field = 0; field < 3; ++field)
		record.push_back(deviceDescriptor[DeviceClassOffset + field]);
	record.push_back(header[ConfigurationValueOffset]);
	record.push_back(deviceDescriptor[DeviceConfigurationCountOffset]);
	record.push_back(header[ConfigurationInterfaceCountOffset]);
	if (interfaces) {
		interfaces->clear();
		// Each descriptor starts with its own length, which leads to the next: a 9-byte header
		// followed by an 8-byte descriptor puts the third at offset 17. A length under 2 ends the
		// walk, as 0 would otherwise loop forever.
		for (size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2;
		     at += configuration[at]) {
			const uint8_t *d = &configuration[at];
			bool whole =
			    at + d[0] <= configuration.size() && d[0] >= InterfaceDescriptorLength;
			// Only alternate setting 0 counts, so an interface with several settings is listed
			// once. Its record is class, subclass, protocol and a padding byte.
			if (whole && d[1] == sim::uvc::DescriptorInterface &&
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
	bool networkPeer = false;            // accepted from a listener: held to its time-outs
	std::unique_ptr<UrbSession> session; // once the device is attached to this connection
	std::vector<uint8_t> input;          // operations not yet whole
	std::vector<uint8_t> output;
	bool closeWhenFlushed = false;
	bool closed = false;
	std::chrono::steady_clock::time_point opened;
	std::chrono::steady_clock::time_point lastTraffic; // the last byte read or sent
};

Server::Server(UsbDeviceModel &device, ExportedDevice exported, ServerLog log, ServerLimits limits)
    : device_(device), exported_(std::move(exported)), log_(std::move(log)), limits_(limits)
{
}

// Descriptors are closed directly, not through close(), so neither log_ nor onDetach runs here. A
// connection already closed is skipped because its descriptor number may belong to something else
// by now.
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
	return std::any_of(connections_.begin(), connections_.end(), [](const auto &connection) {
		return connection->session != nullptr && !connection->closed;
	});
}

size_t Server::openConnections() const
{
	return size_t(std::count_if(connections_.begin(), connections_.end(),
	                            [](const auto &connection) { return !connection->closed; }));
}

// Closed connections are left out of the sum because close() has already added their count to
// closedTransfers_; including them until the sweep would count them twice.
uint64_t Server::transfers() const
{
	uint64_t count = closedTransfers_;
	for (const auto &connection : connections_)
		if (connection->session && !connection->closed)
			count += connection->session->submitted();
	return count;
}

// Takes ownership of `fd`. The connection begins with a session, so it skips the import step, and
// networkPeer stays false, which exempts it from the import and idle time-outs but not from the
// stall one.
void Server::addAttached(int fd)
{
	SetNonBlocking(fd);
	auto connection = std::make_unique<Connection>();
	connection->fd = fd;
	connection->session = std::make_unique<UrbSession>(device_);
	connection->opened = connection->lastTraffic = Clock::now();
	connections_.push_back(std::move(connection));
	log_("attached on fd " + std::to_string(fd));
}

// Takes ownership of `fd`, which must already be listening; the destructor closes it.
void Server::addListener(int fd)
{
	SetNonBlocking(fd);
	listeners_.push_back(fd);
}

// Closes the connection that has waited longest without importing; false when none has.
bool Server::makeRoom(const std::string &why)
{
	Connection *oldest = nullptr;
	for (auto &connection : connections_)
		if (!connection->closed && !connection->session &&
		    (!oldest || connection->opened < oldest->opened))
			oldest = connection.get();
	// The descriptor is free as soon as close() returns, though the entry itself stays until the
	// next sweep. Connections with a session are never chosen, so an attached client is not
	// dropped for a newcomer.
	if (oldest)
		close(*oldest, why);
	return oldest != nullptr;
}

void Server::accept(int listener, Clock::time_point now)
{
	int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
	if (fd < 0) {
		int error = errno;
		if (!OutOfResources(error))
			return; // the peer gave up before its turn, or a signal came
		// The connection stays queued and the listener readable: rest instead of spinning,
		// and free a descriptor for it if a peer that has not imported holds one.
		if (!acceptFailing_)
			log_(std::string("cannot accept a connection: ") + std::strerror(error));
		// The flag keeps a lasting shortage to one log line; the next successful accept clears it,
		// so a later shortage is logged again.
		acceptFailing_ = true;
		listenersRestUntil_ = now + AcceptRest;
		makeRoom("closed to free a descriptor for a new connection");
		return;
	}
	acceptFailing_ = false;
	// The new descriptor is not in connections_ yet, so reaching the limit already means one too
	// many. With a limit of 8 and 8 open, one that has not imported must go, or the newcomer is
	// refused.
	if (openConnections() >= limits_.maxConnections &&
	    !makeRoom("closed to make room for a new connection")) {
		log_("connection refused: " + std::to_string(limits_.maxConnections) +
		     " connections open");
		::close(fd);
		return;
	}
	++accepted_;
	auto connection = std::make_unique<Connection>();
	connection->fd = fd;
	connection->networkPeer = true;
	connection->opened = connection->lastTraffic = now;
	connections_.push_back(std::move(connection));
}

// Safe to repeat: a second call does nothing, so the descriptor is closed once and onDetach runs
// once.
void Server::close(Connection &connection, const std::string &why)
{
	if (connection.closed)
		return;
	// Set before onDetach runs, so attached() no longer counts this connection if the callback
	// asks.
	connection.closed = true;
	if (connection.session) {
		closedTransfers_ += connection.session->submitted();
		log_("connection closed: " + why + " (" +
		     std::to_string(connection.session->submitted()) + " transfers)");
		// The camera's files are saved before the peer can see the connection end.
		if (onDetach)
			onDetach();
	} else if (!why.empty()) {
		// An empty reason marks an expected end, after the last reply was flushed, and is not
		// logged.
		log_("connection closed: " + why);
	}
	::close(connection.fd);
}

// Sends until the output is empty or the descriptor would block; what remains waits for POLLOUT in
// a later round. The connection may be closed on return, so callers check `closed` before using it
// further.
void Server::flush(Connection &connection)
{
	while (!connection.output.empty()) {
		ssize_t sent = ::send(connection.fd, connection.output.data(),
		                      connection.output.size(), MSG_NOSIGNAL);
		// send() works only on sockets; for another kind of descriptor, such as a pipe, write()
		// takes over. MSG_NOSIGNAL makes a vanished peer an EPIPE error here instead of a SIGPIPE
		// that could end the process.
		if (sent < 0 && errno == ENOTSOCK)
			sent = ::write(connection.fd, connection.output.data(),
			               connection.output.size());
		if (sent < 0 && (errno == EAGAIN || errno == EINTR))
			return;
		if (sent <= 0) {
			close(connection, std::string("write failed: ") + std::strerror(errno));
			return;
		}
		// A send may take only part of the output, so just the bytes sent are removed.
		connection.output.erase(connection.output.begin(),
		                        connection.output.begin() + sent);
		connection.lastTraffic = Clock::now();
	}
	if (connection.closeWhenFlushed)
		close(connection, "");
}

// Called after each read until the connection has a session. It returns without consuming anything
// while the operation is incomplete, so the next call parses the same bytes again from the start.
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
		// The number of devices that follow: 0 when the record could not be built, and then no
		// record is appended.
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
	// The bus id has not all arrived yet; `input` is kept for the next read.
	if (input.size() < OpHeaderLength + BusIdLength)
		return;
	// strnlen stops at the field's end, so a bus id that fills all 32 bytes without a zero is
	// still read within bounds.
	std::string busId(
	    reinterpret_cast<const char *>(&input[OpHeaderLength]),
	    strnlen(reinterpret_cast<const char *>(&input[OpHeaderLength]), BusIdLength));
	// A client may send its first transfers right behind the import request. They are saved before
	// `input` is cleared and served once the session exists.
	std::vector<uint8_t> rest(input.begin() + OpHeaderLength + BusIdLength, input.end());
	input.clear();
	uint32_t status = OpStatusOk;
	std::vector<uint8_t> record;
	std::string why;
	// The order matters: onImport runs only for the right bus id and while nobody is attached, and
	// the device is asked for its record only after onImport has agreed.
	if (busId != exported_.busId)
		status = OpStatusNoDevice;
	else if (attached())
		status = OpStatusDeviceBusy;
	else if (onImport && !onImport(why))
		status = OpStatusDeviceBusy;
	else if ((record = DeviceRecord(device_, exported_)).empty())
		status = OpStatusError;
	AppendOpHeader(connection.output, OpReplyImport, status);
	// A refusal is the header alone, without a record. The connection closes once it is flushed.
	if (status != OpStatusOk) {
		if (why.empty())
			why = status == OpStatusDeviceBusy ? "already attached" : "no such device";
		log_("import of '" + busId + "' refused: " + why);
		connection.closeWhenFlushed = true;
		return;
	}
	connection.output.insert(connection.output.end(), record.begin(), record.end());
	connection.session = std::make_unique<UrbSession>(device_);
	++imports_;
	log_("imported by a client");
	if (!rest.empty())
		serve(connection, rest);
}

// The limit over all connections is shared: with maxHeldInAll at 100 and 70 transfers held by
// others, this one may hold up to 30, or fewer if maxHeldTransfers is lower.
SessionRoom Server::room(const Connection &connection) const
{
	size_t heldElsewhere = 0;
	for (const auto &other : connections_)
		if (other.get() != &connection && other->session && !other->closed)
			heldElsewhere += other->session->heldTransfers();
	// The comparison guards an unsigned subtraction, which would wrap to a huge allowance if the
	// others held more than the limit.
	size_t inAll =
	    limits_.maxHeldInAll > heldElsewhere ? limits_.maxHeldInAll - heldElsewhere : 0;
	return {std::min(limits_.maxHeldTransfers, inAll), limits_.maxUnsentBytes};
}

// Needs a session. An empty `bytes` is valid and makes the session go on with the commands it has
// buffered.
void Server::serve(Connection &connection, std::span<const uint8_t> bytes)
{
	if (!connection.session->receive(bytes, connection.output, room(connection)))
		close(connection, connection.session->closeReason());
}

// A peer whose replies pile up is not read until it has read them.
bool Server::reads(const Connection &connection) const
{
	if (connection.output.size() >= limits_.maxUnsentBytes)
		return false;
	return !connection.session || !connection.session->backlog();
}

// Returns the earliest time at which the connection must be closed, with the reason in `why`;
// time_point::max() means no deadline applies. run() also uses it to bound its wait.
Server::Clock::time_point Server::deadline(const Connection &connection, std::string *why) const
{
	Clock::time_point when = Clock::time_point::max();
	auto sooner = [&](Clock::time_point at, const std::string &reason) {
		// The comparison is strict, so when two deadlines fall together the one added first gives
		// the reason.
		if (at < when) {
			when = at;
			if (why)
				*why = reason;
		}
	};
	if (connection.closed)
		return when;
	if (!connection.session) {
		// Counted from `opened`, not from the last traffic, so sending a byte now and then does
		// not extend the time to import.
		if (connection.networkPeer)
			sooner(connection.opened + limits_.importTimeout,
			       "no import within " + Seconds(limits_.importTimeout));
		return when;
	}
	if (connection.session->midCommand())
		sooner(connection.lastTraffic + limits_.stallTimeout,
		       "stalled in the middle of a transfer for " + Seconds(limits_.stallTimeout));
	else if (!connection.output.empty())
		sooner(connection.lastTraffic + limits_.stallTimeout,
		       "replies left unread for " + Seconds(limits_.stallTimeout));
	// An idleTimeout of zero turns this limit off.
	if (connection.networkPeer && limits_.idleTimeout.count() > 0)
		sooner(connection.lastTraffic + limits_.idleTimeout,
		       "idle for " + Seconds(limits_.idleTimeout) + " with the camera imported");
	return when;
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
	connection.lastTraffic = Clock::now();
	// Once the final reply is queued, further input is read and dropped. Reading goes on so that
	// the peer's hang-up is still noticed.
	if (connection.closeWhenFlushed)
		return;
	if (connection.session) {
		serve(connection, {buffer, size_t(got)});
		return;
	}
	connection.input.insert(connection.input.end(), buffer, buffer + got);
	serveOperations(connection);
}

// Returns when `*stop` becomes nonzero, when no listener or connection is left, or when poll()
// fails. `stop` may be null, and then only the other two end it.
void Server::run(const volatile std::sig_atomic_t *stop)
{
	for (;;) {
		Clock::time_point now = Clock::now();
		Clock::time_point next = now + std::chrono::milliseconds(StopCheckMs);
		for (auto &connection : connections_) {
			std::string why;
			Clock::time_point due = deadline(*connection, &why);
			if (due <= now)
				close(*connection, why);
			else
				next = std::min(next, due);
		}
		// The only place where entries leave the list. Nothing is removed while events are handled
		// below, so indexes and references into connections_ stay good there.
		connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
		                                  [](const auto &c) { return c->closed; }),
		                   connections_.end());
		if (stop && *stop)
			return;
		if (listeners_.empty() && connections_.empty())
			return;
		std::vector<pollfd> fds;
		bool listening = now >= listenersRestUntil_;
		if (!listening)
			next = std::min(next, listenersRestUntil_);
		// A negative descriptor is ignored by poll(). Resting listeners keep their slots this way,
		// so fds[i] still matches listeners_[i] and the connections still start right after them.
		for (int fd : listeners_)
			fds.push_back({listening ? fd : -1, POLLIN, 0});
		for (auto &connection : connections_)
			fds.push_back({connection->fd,
			               short((reads(*connection) ? POLLIN : 0) |
			                     (connection->output.empty() ? 0 : POLLOUT)),
			               0});
		// Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and spin until the
		// deadline came.
		auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
		if (::poll(fds.data(), fds.size(), int(std::max<int64_t>(wait.count(), 0))) < 0) {
			// A signal may have set `*stop`, so the round starts over and checks it.
			if (errno == EINTR)
				continue;
			log_(std::string("poll failed: ") + std::strerror(errno));
			return;
		}
		now = Clock::now();
		for (size_t i = 0; i < listeners_.size(); ++i)
			if (fds[i].revents & POLLIN)
				accept(listeners_[i], now);
		// accept() may have appended connections meanwhile, but the bound is fds.size(), so those
		// wait for the next round and the older ones keep their index.
		for (size_t i = listeners_.size(); i < fds.size(); ++i) {
			Connection &connection = *connections_[i - listeners_.size()];
			if (connection.closed)
				continue; // made room for a new one
			// poll() reports POLLHUP and POLLERR without being asked; the read then returns the
			// end of the stream or the error, and readFrom() closes the connection.
			if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && reads(connection))
				readFrom(connection);
			// Replies just produced are sent at once, without waiting for another poll() to report
			// POLLOUT.
			if (!connection.closed && !connection.output.empty())
				flush(connection);
			else if (!connection.closed && connection.closeWhenFlushed)
				close(connection, "");
			// Replies drained: the commands that waited for them are served now.
			if (!connection.closed && connection.session &&
			    connection.session->backlog() &&
			    connection.output.size() < limits_.maxUnsentBytes)
				serve(connection, {});
		}
	}
}

} // namespace tevra::usbip
