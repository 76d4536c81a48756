// The USB/IP server with the simulated camera: URB traffic, unlinks, refusals, network mode.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "channel/extension_unit.h"
#include "channel/extension_unit_channel.h"
#include "sim/usbip/usbip_protocol.h"
#include "sim/usbip/usbip_server.h"
#include "sim/usbip/usbip_wire.h"
#include "devices/uvc/uvc_constants.h"
#include "sim/board.h"
#include "sim/usb_camera.h"
#include "sim/usb_camera_descriptors.h"

namespace tevra::test {
namespace {

using namespace usbip;
using Bytes = std::vector<uint8_t>;

constexpr int ReplyTimeoutMs = 3000;

Bytes Submit(uint32_t sequence, bool in, uint32_t endpoint, const SetupPacket &setup,
             const Bytes &out = {})
{
	Bytes command(UrbHeaderLength, 0);
	Put32(&command[0], CmdSubmit);
	Put32(&command[4], sequence);
	Put32(&command[8], DeviceId(1, 2));
	Put32(&command[12], in ? DirectionIn : DirectionOut);
	Put32(&command[16], endpoint);
	Put32(&command[SubmitBufferLengthOffset], in ? setup.length : uint32_t(out.size()));
	uint8_t *s = &command[SetupOffset];
	s[0] = setup.requestType;
	s[1] = setup.request;
	s[2] = uint8_t(setup.value);
	s[3] = uint8_t(setup.value >> 8);
	s[4] = uint8_t(setup.index);
	s[5] = uint8_t(setup.index >> 8);
	s[6] = uint8_t(setup.length);
	s[7] = uint8_t(setup.length >> 8);
	command.insert(command.end(), out.begin(), out.end());
	return command;
}

Bytes Unlink(uint32_t sequence, uint32_t target)
{
	Bytes command(UrbHeaderLength, 0);
	Put32(&command[0], CmdUnlink);
	Put32(&command[4], sequence);
	Put32(&command[UnlinkSequenceOffset], target);
	return command;
}

const SetupPacket DeviceDescriptorRequest{uvc::RequestTypeDirectionIn, uvc::RequestGetDescriptor,
                                          uvc::DescriptorDevice << 8, 0, 64};
SetupPacket UnitRequest(uint8_t request, uint8_t selector, uint16_t length)
{
	bool in = request != uvc::SetCur;
	return {in ? uvc::RequestTypeClassInterfaceIn : uvc::RequestTypeClassInterfaceOut, request,
	        uint16_t(selector << 8), uvc::EntityIndex(sim::ExtensionUnitId, 0), length};
}

void Send(int fd, const Bytes &bytes)
{
	ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// Exactly `length` bytes, or fewer when the peer closed or nothing came in time.
Bytes Receive(int fd, size_t length, int timeoutMs = ReplyTimeoutMs)
{
	Bytes bytes;
	while (bytes.size() < length) {
		pollfd wait{fd, POLLIN, 0};
		if (::poll(&wait, 1, timeoutMs) <= 0)
			break;
		uint8_t chunk[4096];
		ssize_t got = ::read(fd, chunk, std::min(sizeof(chunk), length - bytes.size()));
		if (got <= 0)
			break;
		bytes.insert(bytes.end(), chunk, chunk + got);
	}
	return bytes;
}

bool ClosedByPeer(int fd)
{
	uint8_t byte;
	pollfd wait{fd, POLLIN, 0};
	return ::poll(&wait, 1, ReplyTimeoutMs) == 1 && ::read(fd, &byte, 1) == 0;
}

struct Reply {
	uint32_t command = 0, sequence = 0;
	int32_t status = 0;
	uint32_t actualLength = 0;
	Bytes data;
};

Reply ReceiveReply(int fd, bool in = false)
{
	Reply reply;
	Bytes header = Receive(fd, UrbHeaderLength);
	if (header.size() != UrbHeaderLength) {
		ADD_FAILURE() << "no reply header";
		return reply;
	}
	reply.command = Get32(&header[0]);
	reply.sequence = Get32(&header[4]);
	reply.status = int32_t(Get32(&header[ReturnStatusOffset]));
	reply.actualLength = Get32(&header[ReturnActualLengthOffset]);
	if (in && reply.command == RetSubmit)
		reply.data = Receive(fd, reply.actualLength);
	return reply;
}

class ServerTest : public ::testing::Test
{
protected:
	~ServerTest() override { stop(); }

	void start()
	{
		thread_ = std::thread([this] { server.run(&stop_); });
	}
	// An attached connection, as vhci-hcd's end of a direct attach.
	void attach()
	{
		int pair[2];
		ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
		server.addAttached(pair[1]);
		host_ = pair[0];
		start();
	}
	void stop()
	{
		stop_ = 1;
		if (thread_.joinable())
			thread_.join();
		if (host_ >= 0)
			::close(host_);
		host_ = -1;
	}
	std::unique_ptr<sim::Board> board_ = sim::MakeDefaultBoard();
	sim::UsbCamera usb{board_->camera()};
	std::atomic<int> detaches_{0};
	std::vector<std::string> log_;
	Server server{usb, ExportedDevice{},
	              [this](const std::string &line) { log_.push_back(line); }};
	int host_ = -1;
	volatile std::sig_atomic_t stop_ = 0;
	std::thread thread_;

	void SetUp() override
	{
		server.onDetach = [this] { ++detaches_; };
	}
};

TEST_F(ServerTest, ControlTransfersArriveInAnyPiecesAndAreAnsweredInOrder)
{
	int pair[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
	server.addAttached(pair[1]);
	host_ = pair[0];
	start();

	// One byte at a time: the server waits for whole commands.
	for (uint8_t byte : Submit(7, true, 0, DeviceDescriptorRequest))
		Send(host_, {byte});
	Reply device = ReceiveReply(host_, true);
	EXPECT_EQ(device.command, RetSubmit);
	EXPECT_EQ(device.sequence, 7u);
	EXPECT_EQ(device.status, StatusOk);
	EXPECT_EQ(device.data, sim::UsbCameraDeviceDescriptor());

	// Three commands in one write: a register write (OUT with data), its read-back, a stall.
	Bytes both = Submit(8, false, 0, UnitRequest(uvc::SetCur, RegisterSelector, 4),
	                    {0x45, 0x23, 0x3C, RegisterPayloadWrite});
	Bytes latch = Submit(9, false, 0, UnitRequest(uvc::SetCur, RegisterSelector, 4),
	                     {0x45, 0x23, 0x00, RegisterPayloadRead});
	Bytes read = Submit(10, true, 0, UnitRequest(uvc::GetCur, RegisterSelector, 4));
	Bytes stalled = Submit(11, true, 0, UnitRequest(uvc::GetLen, 2, 2));
	for (const Bytes *part : {&latch, &read, &stalled})
		both.insert(both.end(), part->begin(), part->end());
	Send(host_, both);
	Reply written = ReceiveReply(host_);
	EXPECT_EQ(written.sequence, 8u);
	EXPECT_EQ(written.status, StatusOk);
	EXPECT_EQ(written.actualLength, 4u);
	EXPECT_EQ(ReceiveReply(host_).sequence, 9u);
	Reply readBack = ReceiveReply(host_, true);
	EXPECT_EQ(readBack.sequence, 10u);
	EXPECT_EQ(readBack.data, Bytes({0x45, 0x23, 0x3C, RegisterPayloadRead}));
	Reply stall = ReceiveReply(host_, true);
	EXPECT_EQ(stall.sequence, 11u);
	EXPECT_EQ(stall.status, StatusStall);
	EXPECT_EQ(stall.actualLength, 0u);
	stop();
	EXPECT_EQ(board_->camera().registers().peek(0x2345), 0x3C);
}

TEST_F(ServerTest, UnansweredTransfersWaitForTheirUnlink)
{
	usb.leaveUnanswered(0);
	attach();
	Send(host_, Submit(5, true, 0, UnitRequest(uvc::GetCur, RegisterSelector, 4)));
	Send(host_, Submit(6, true, sim::StreamingEndpoint & 0x0F, {0, 0, 0, 0, 512}));
	EXPECT_TRUE(Receive(host_, 1, 300).empty()) << "an answer came for a held transfer";

	Send(host_, Unlink(20, 5));
	Reply unlinked = ReceiveReply(host_);
	EXPECT_EQ(unlinked.command, RetUnlink);
	EXPECT_EQ(unlinked.sequence, 20u);
	EXPECT_EQ(unlinked.status, StatusUnlinked);
	Send(host_, Unlink(21, 6));
	EXPECT_EQ(ReceiveReply(host_).status, StatusUnlinked);

	// The device goes on answering; an unlink that comes after the answer finds nothing.
	Send(host_, Submit(22, true, 0, DeviceDescriptorRequest));
	Reply answered = ReceiveReply(host_, true);
	EXPECT_EQ(answered.command, RetSubmit);
	EXPECT_EQ(answered.sequence, 22u);
	Send(host_, Unlink(23, 22));
	Reply late = ReceiveReply(host_);
	EXPECT_EQ(late.command, RetUnlink);
	EXPECT_EQ(late.status, StatusOk);
}

TEST_F(ServerTest, MalformedHeaderOrVanishedDeviceClosesTheConnectionOnly)
{
	struct Case {
		const char *what;
		size_t offset;
		uint32_t value;
	};
	const Case cases[] = {
	    {"unknown command", 0, 0x00000009},
	    {"direction", 12, 7},
	    {"endpoint", 16, 16},
	    {"transfer length", SubmitBufferLengthOffset, MaxTransferLength + 1},
	    {"packets", SubmitPacketCountOffset, 100000},
	};
	const Bytes flashBefore = board_->flash()->contents();
	for (const Case &c : cases) {
		int pair[2];
		ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
		Server one(usb, ExportedDevice{}, [](const std::string &) {});
		int detached = 0;
		one.onDetach = [&detached] { ++detached; };
		one.addAttached(pair[1]);
		Bytes bad = Submit(1, false, 0, UnitRequest(uvc::SetCur, RegisterSelector, 4),
		                   {0, 0, 0, 0});
		Put32(&bad[c.offset], c.value);
		Send(pair[0], bad);
		one.run(nullptr); // returns once its only connection is closed
		EXPECT_TRUE(ClosedByPeer(pair[0])) << c.what;
		EXPECT_EQ(detached, 1) << c.what;
		::close(pair[0]);
	}
	EXPECT_EQ(board_->flash()->contents(), flashBefore);
	EXPECT_EQ(board_->camera().requestCount(), 0u);

	// An unplugged camera drops the connection without an answer.
	board_->camera().faults().unplugAt(0);
	attach();
	Send(host_, Submit(1, true, 0, UnitRequest(uvc::GetCur, RegisterSelector, 4)));
	EXPECT_TRUE(ClosedByPeer(host_));
	EXPECT_EQ(detaches_, 1);
}

int ConnectTo(uint16_t port)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_port = htons(port);
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0) {
		::close(fd);
		return -1;
	}
	return fd;
}

Bytes Operation(uint16_t code, const std::string &busId = "")
{
	Bytes request;
	Append16(request, ProtocolVersion);
	Append16(request, code);
	Append32(request, 0);
	if (code == OpRequestImport) {
		request.resize(request.size() + BusIdLength, 0);
		std::copy(busId.begin(), busId.end(), request.end() - long(BusIdLength));
	}
	return request;
}

// The import's status, and the device record when it was granted.
uint32_t Import(int fd, const std::string &busId, Bytes *record = nullptr)
{
	Send(fd, Operation(OpRequestImport, busId));
	Bytes header = Receive(fd, OpHeaderLength);
	if (header.size() != OpHeaderLength || Get16(&header[2]) != OpReplyImport)
		return 0xFFFFFFFF;
	uint32_t status = Get32(&header[4]);
	if (status == OpStatusOk && record)
		*record = Receive(fd, DeviceRecordLength);
	return status;
}

TEST_F(ServerTest, NetworkModeListsAndImportsOneClientAtATime)
{
	int listener = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in address{};
	address.sin_family = AF_INET;
	address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
	ASSERT_EQ(listen(listener, 4), 0);
	socklen_t length = sizeof(address);
	getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
	uint16_t port = ntohs(address.sin_port);
	server.addListener(listener);
	start();

	int lister = ConnectTo(port);
	ASSERT_GE(lister, 0);
	Send(lister, Operation(OpRequestDeviceList));
	Bytes list =
	    Receive(lister, OpHeaderLength + 4 + DeviceRecordLength + 2 * InterfaceRecordLength);
	ASSERT_EQ(list.size(), OpHeaderLength + 4 + DeviceRecordLength + 2 * InterfaceRecordLength);
	EXPECT_EQ(Get16(&list[0]), ProtocolVersion);
	EXPECT_EQ(Get16(&list[2]), OpReplyDeviceList);
	EXPECT_EQ(Get32(&list[8]), 1u);
	const uint8_t *record = &list[12];
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(record + DevicePathLength)), "1-1");
	EXPECT_EQ(Get32(record + 296), SpeedHigh);
	EXPECT_EQ(Get16(record + 300), sim::UsbCameraVendorId);
	EXPECT_EQ(Get16(record + 302), sim::UsbCameraProductId);
	EXPECT_EQ(record[311], 2); // bNumInterfaces
	EXPECT_EQ(Bytes(list.end() - 8, list.end()),
	          Bytes({uvc::ClassVideo, uvc::SubclassVideoControl, 0, 0, uvc::ClassVideo,
	                 uvc::SubclassVideoStreaming, 0, 0}));
	EXPECT_TRUE(ClosedByPeer(lister));
	::close(lister);

	int first = ConnectTo(port);
	Bytes imported;
	ASSERT_EQ(Import(first, "1-1", &imported), OpStatusOk);
	EXPECT_EQ(imported, Bytes(record, record + DeviceRecordLength));

	// A second import while the first holds the device is refused; the first is unharmed.
	int second = ConnectTo(port);
	EXPECT_EQ(Import(second, "1-1"), OpStatusDeviceBusy);
	EXPECT_TRUE(ClosedByPeer(second));
	::close(second);
	int unknown = ConnectTo(port);
	EXPECT_EQ(Import(unknown, "3-7"), OpStatusNoDevice);
	::close(unknown);
	int garbage = ConnectTo(port);
	Send(garbage, Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0});
	EXPECT_TRUE(ClosedByPeer(garbage));
	::close(garbage);

	Send(first, Submit(1, true, 0, DeviceDescriptorRequest));
	EXPECT_EQ(ReceiveReply(first, true).data, sim::UsbCameraDeviceDescriptor());

	// The client vanishes: the device is free again for the next one.
	::close(first);
	int again = -1;
	uint32_t status = 0xFFFFFFFF;
	for (int attempt = 0; attempt < 50 && status != OpStatusOk; ++attempt) {
		if (again >= 0)
			::close(again);
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		again = ConnectTo(port);
		status = Import(again, "1-1");
	}
	EXPECT_EQ(status, OpStatusOk);
	EXPECT_EQ(detaches_, 1);
	::close(again);
}

// `tevra sim usbip --fd N`: the tool serves an inherited socket as vhci-hcd's end of an attach,
// and saves the camera's state file once that end is closed.
TEST(SimUsbipFdTest, TheToolServesAnInheritedSocketAndSavesTheCameraOnClose)
{
	char folder[] = "/tmp/tevra-usbip-fd-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const std::string state = std::string(folder) + "/camera.state";
	int pair[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
	const pid_t server = fork();
	ASSERT_GE(server, 0);
	if (server == 0) {
		::close(pair[0]);
		const std::string device = "sim:state=" + state;
		const std::string fd = std::to_string(pair[1]);
		execl(TEVRA_TOOL, TEVRA_TOOL, "--quiet", "--device", device.c_str(), "sim", "usbip",
		      "--fd", fd.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	::close(pair[1]);
	const int host = pair[0];

	Send(host, Submit(1, true, 0, DeviceDescriptorRequest));
	const Reply descriptor = ReceiveReply(host, true);
	EXPECT_EQ(descriptor.status, StatusOk);
	EXPECT_EQ(descriptor.data, sim::UsbCameraDeviceDescriptor());
	// Register 0x2345 <- 0x66 through the extension unit's register selector.
	const Bytes write{0x45, 0x23, 0x66, RegisterPayloadWrite};
	Send(host,
	     Submit(2, false, 0,
	            UnitRequest(uvc::SetCur, uint8_t(RegisterSelector), uint16_t(write.size())),
	            write));
	const Reply written = ReceiveReply(host);
	EXPECT_EQ(written.sequence, 2u);
	EXPECT_EQ(written.status, StatusOk);

	::close(host);
	int status = -1;
	for (int waited = 0; waited < ReplyTimeoutMs / 10; ++waited) {
		if (waitpid(server, &status, WNOHANG) == server)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	if (!WIFEXITED(status)) {
		kill(server, SIGKILL);
		waitpid(server, &status, 0);
		FAIL() << "the server did not end when its socket closed";
	}
	EXPECT_EQ(WEXITSTATUS(status), 0);
	std::ifstream saved(state);
	std::stringstream text;
	text << saved.rdbuf();
	EXPECT_NE(text.str().find("\nreg 0x2340 00000000006600"), std::string::npos) << text.str();
	std::remove(state.c_str());
	std::remove((state + ".lock").c_str());
	rmdir(folder);
}

// The tool's run on the camera: its exit code and what it printed on stdout and stderr.
struct ToolRun {
	int exitCode = -1;
	std::string output;
};

ToolRun RunTool(const std::string &arguments)
{
	ToolRun run;
	FILE *pipe = popen((std::string(TEVRA_TOOL) + " " + arguments + " 2>&1").c_str(), "r");
	if (!pipe)
		return run;
	char chunk[512];
	size_t got;
	while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
		run.output.append(chunk, got);
	const int status = pclose(pipe);
	run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	return run;
}

// One controller register through the extension unit's register selector of an imported camera.
uint8_t ReadRegister(int fd, uint32_t sequence, uint16_t address)
{
	const Bytes select{uint8_t(address), uint8_t(address >> 8), 0, RegisterPayloadRead};
	Send(fd,
	     Submit(sequence, false, 0,
	            UnitRequest(uvc::SetCur, uint8_t(RegisterSelector), uint16_t(select.size())),
	            select));
	EXPECT_EQ(ReceiveReply(fd).status, StatusOk);
	Send(fd,
	     Submit(sequence + 1, true, 0,
	            UnitRequest(uvc::GetCur, uint8_t(RegisterSelector), RegisterPayloadLength)));
	const Reply value = ReceiveReply(fd, true);
	EXPECT_EQ(value.data.size(), RegisterPayloadLength);
	return value.data.size() > 2 ? value.data[2] : 0;
}

// `tevra --device sim:state=STATE sim usbip --listen 127.0.0.1:0`, and the port it took.
struct ListeningTool {
	pid_t pid = -1;
	uint16_t port = 0;
	int output = -1; // its stdout
};

ListeningTool StartListening(const std::string &state)
{
	ListeningTool tool;
	int out[2];
	if (pipe(out) != 0)
		return tool;
	tool.pid = fork();
	if (tool.pid == 0) {
		dup2(out[1], STDOUT_FILENO);
		::close(out[0]);
		::close(out[1]);
		const std::string device = "sim:state=" + state;
		execl(TEVRA_TOOL, TEVRA_TOOL, "--device", device.c_str(), "sim", "usbip",
		      "--listen", "127.0.0.1:0", static_cast<char *>(nullptr));
		_exit(127);
	}
	::close(out[1]);
	tool.output = out[0];
	// "listening on 127.0.0.1:PORT"
	std::string line;
	for (Bytes byte; (byte = Receive(out[0], 1)).size() == 1 && byte[0] != '\n';)
		line += char(byte[0]);
	const size_t colon = line.rfind(':');
	if (colon != std::string::npos)
		tool.port = uint16_t(std::stoul(line.substr(colon + 1)));
	return tool;
}

// Ends the server as Ctrl-C would; its exit code, or -1 when it did not exit.
int Stop(const ListeningTool &tool)
{
	kill(tool.pid, SIGTERM);
	int status = -1;
	waitpid(tool.pid, &status, 0);
	::close(tool.output);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `tevra sim usbip --listen`: the camera is the server's only while a peer has it imported.
// A tool run in between is not refused and not undone: the next import starts from what it
// saved. A run while a peer has it is refused, naming the server.
TEST(SimUsbipListenTest, TheServerHoldsTheCameraOnlyWhileAPeerHasItAndTakesUpWhatOthersSaved)
{
	char folder[] = "/tmp/tevra-usbip-listen-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const std::string state = std::string(folder) + "/camera.state";
	const std::string device = " --device sim:state=" + state + " ";
	ASSERT_EQ(RunTool(device + "reg write 0x1000 0x11").exitCode, 0);

	const ListeningTool server = StartListening(state);
	ASSERT_NE(server.port, 0);
	const uint16_t port = server.port;

	// No peer yet: another run has the camera and saves it.
	const ToolRun between = RunTool(device + "reg write 0x1000 0x5A");
	EXPECT_EQ(between.exitCode, 0) << between.output;

	const int peer = ConnectTo(port);
	ASSERT_GE(peer, 0);
	Bytes record;
	ASSERT_EQ(Import(peer, "1-1", &record), OpStatusOk);
	EXPECT_EQ(ReadRegister(peer, 1, 0x1000), 0x5A);
	const ToolRun refused = RunTool(device + "reg read 0x1000");
	EXPECT_EQ(refused.exitCode, 1);
	EXPECT_NE(refused.output.find("the camera is in use by another tevra (pid " +
	                              std::to_string(server.pid) +
	                              ": sim usbip --listen 127.0.0.1:0)"),
	          std::string::npos)
	    << refused.output;
	// The peer writes and goes; its write is saved, and the other run's is kept.
	const Bytes write{0x01, 0x10, 0x66, RegisterPayloadWrite};
	Send(peer,
	     Submit(3, false, 0,
	            UnitRequest(uvc::SetCur, uint8_t(RegisterSelector), uint16_t(write.size())),
	            write));
	EXPECT_EQ(ReceiveReply(peer).status, StatusOk);
	::close(peer);

	ToolRun after;
	for (int attempt = 0; attempt < 100; ++attempt) {
		after = RunTool(device + "--json reg read 0x1001");
		if (after.exitCode == 0)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	EXPECT_NE(after.output.find("\"value\":102"), std::string::npos) << after.output;
	const ToolRun kept = RunTool(device + "--json reg read 0x1000");
	EXPECT_NE(kept.output.find("\"value\":90"), std::string::npos) << kept.output;

	EXPECT_EQ(Stop(server), 0);
	std::remove(state.c_str());
	std::remove((state + ".lock").c_str());
	rmdir(folder);
}

// A save that fails at a peer's detach is reported; the server keeps serving with the camera
// as the peer left it, and the next detach saves it.
TEST(SimUsbipListenTest, AFailedSaveAtADetachKeepsTheServerAndTheCameraUntilTheNextSave)
{
	char folder[] = "/tmp/tevra-usbip-save-XXXXXX";
	ASSERT_NE(mkdtemp(folder), nullptr);
	const std::string state = std::string(folder) + "/camera.state";
	const ListeningTool server = StartListening(state);
	ASSERT_NE(server.port, 0);

	int peer = ConnectTo(server.port);
	Bytes record;
	ASSERT_EQ(Import(peer, "1-1", &record), OpStatusOk);
	const Bytes write{0x01, 0x10, 0x66, RegisterPayloadWrite};
	Send(peer,
	     Submit(1, false, 0,
	            UnitRequest(uvc::SetCur, uint8_t(RegisterSelector), uint16_t(write.size())),
	            write));
	EXPECT_EQ(ReceiveReply(peer).status, StatusOk);
	// A folder where the state file goes: no rename can put a file there, not even root's.
	ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
	::close(peer);

	// The next peer meets the camera as the first left it.
	uint32_t status = 0xFFFFFFFF;
	for (int attempt = 0; attempt < 100 && status != OpStatusOk; ++attempt) {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		peer = ConnectTo(server.port);
		status = peer < 0 ? status : Import(peer, "1-1", &record);
		if (status != OpStatusOk && peer >= 0)
			::close(peer);
	}
	ASSERT_EQ(status, OpStatusOk);
	EXPECT_EQ(ReadRegister(peer, 2, 0x1001), 0x66);
	ASSERT_EQ(rmdir(state.c_str()), 0);
	::close(peer);

	ToolRun saved;
	for (int attempt = 0; attempt < 100; ++attempt) {
		saved = RunTool("--json --device sim:state=" + state + " reg read 0x1001");
		if (saved.exitCode == 0)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	EXPECT_NE(saved.output.find("\"value\":102"), std::string::npos) << saved.output;
	EXPECT_EQ(Stop(server), 0);
	std::remove(state.c_str());
	std::remove((state + ".lock").c_str());
	rmdir(folder);
}

} // namespace
} // namespace tevra::test
