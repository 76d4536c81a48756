// The USB/IP server with the simulated camera: URB traffic, unlinks, refusals, network mode.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "channel/extension_unit_channel.h"
#include "sim/board.h"
#include "sim/usb_camera.h"
#include "tests/usbip/usbip_peer.h"

namespace tevra::test {
namespace {

class ServerTest : public ::testing::Test
{
protected:
	// The thread has to be joined before the members it uses go away, and destroying a joinable
	// std::thread would end the program.
	~ServerTest() override { stop(); }

	void start()
	{
		thread_ = std::thread([this] { server.run(&stop_); });
	}
	// An attached connection, as vhci-hcd's end of a direct attach; the host's end.
	int attachOne()
	{
		int pair[2];
		if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
			return -1;
		server.addAttached(pair[1]);
		return pair[0];
	}
	void attach()
	{
		host_ = attachOne();
		ASSERT_GE(host_, 0);
		start();
	}
	// A listener on a free loopback port, served from now on; its port.
	uint16_t listenOnLoopback()
	{
		uint16_t port = 0;
		int listener = LoopbackListener(port);
		EXPECT_GE(listener, 0);
		server.addListener(listener);
		start();
		return port;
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
		// Set here, before a test body starts the thread, so the assignment cannot race with the
		// server's use of it.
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
	// Command 8 writes 0x3C to register 0x2345. This one names the same register for reading, and
	// command 10 fetches the value, so the answer is right only if the server keeps their order.
	Bytes latch = Submit(9, false, 0, UnitRequest(uvc::SetCur, RegisterSelector, 4),
	                     {0x45, 0x23, 0x00, RegisterPayloadRead});
	Bytes read = Submit(10, true, 0, UnitRequest(uvc::GetCur, RegisterSelector, 4));
	// Selector 2 is not one of the unit's controls, so its GET_LEN must stall without disturbing
	// the commands before it.
	Bytes stalled = Submit(11, true, 0, UnitRequest(uvc::GetLen, 2, 2));
	for (const Bytes *part : {&latch, &read, &stalled})
		both.insert(both.end(), part->begin(), part->end());
	// A single write makes the server split the stream by itself: the first two commands carry
	// four data bytes each, the last two none.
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
	// Joins the server's thread first, so that nothing else is using the camera while its
	// registers are read.
	stop();
	EXPECT_EQ(board_->camera().registers().peek(0x2345), 0x3C);
}

TEST_F(ServerTest, UnansweredTransfersWaitForTheirUnlink)
{
	// Holds back the answer to the camera's request 0, which is the GET_CUR sent next.
	usb.leaveUnanswered(0);
	attach();
	Send(host_, Submit(5, true, 0, UnitRequest(uvc::GetCur, RegisterSelector, 4)));
	// USB/IP carries the direction in a field of its own, so the direction bit is masked off the
	// endpoint address. The setup packet means nothing on this endpoint and only brings the length
	// of 512.
	Send(host_, Submit(6, true, sim::StreamingEndpoint & 0x0F, {0, 0, 0, 0, 512}));
	// Silence can only be shown by waiting it out, so this takes the full 300 ms when all is well,
	// hence the short timeout.
	EXPECT_TRUE(Receive(host_, 1, 300).empty()) << "an answer came for a held transfer";

	// Unlink 20 cancels submit 5. The reply carries sequence 20, and its status says that the
	// transfer was still pending.
	Send(host_, Unlink(20, 5));
	Reply unlinked = ReceiveReply(host_);
	EXPECT_EQ(unlinked.command, RetUnlink);
	EXPECT_EQ(unlinked.sequence, 20u);
	EXPECT_EQ(unlinked.status, StatusUnlinked);
	Send(host_, Unlink(21, 6));
	EXPECT_EQ(ReceiveReply(host_).status, StatusUnlinked);

	// The device goes on answering; an unlink that comes after the answer finds nothing.
	Send(host_, Submit(22, true, 0, DeviceDescriptorRequest));
	// Replies are read strictly in order, so a late answer to transfer 5 or 6 would turn up here
	// in place of number 22.
	Reply answered = ReceiveReply(host_, true);
	EXPECT_EQ(answered.command, RetSubmit);
	EXPECT_EQ(answered.sequence, 22u);
	Send(host_, Unlink(23, 22));
	Reply late = ReceiveReply(host_);
	EXPECT_EQ(late.command, RetUnlink);
	// Transfer 22 had already been answered, so there was nothing to cancel, and the status is
	// zero rather than StatusUnlinked.
	EXPECT_EQ(late.status, StatusOk);
}

TEST_F(ServerTest, MalformedHeaderOrVanishedDeviceClosesTheConnectionOnly)
{
	struct Case {
		const char *what;
		size_t offset;
		uint32_t value;
	};
	// Each row overwrites one 32-bit header field of an otherwise valid command. The direction may
	// only be 0 or 1 and the endpoint 0 to 15, and the transfer length goes one past its limit.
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
		// Each case gets a server of its own, since the connection it serves does not survive the
		// bad header.
		Server one(usb, ExportedDevice{}, [](const std::string &) {});
		int detached = 0;
		one.onDetach = [&detached] { ++detached; };
		one.addAttached(pair[1]);
		Bytes bad = Submit(1, false, 0, UnitRequest(uvc::SetCur, RegisterSelector, 4),
		                   {0, 0, 0, 0});
		Put32(&bad[c.offset], c.value);
		// Sent before the server runs: the command is small enough to wait in the socket's buffer,
		// so everything can happen on this one thread.
		Send(pair[0], bad);
		one.run(nullptr); // returns once its only connection is closed
		EXPECT_TRUE(ClosedByPeer(pair[0])) << c.what;
		EXPECT_EQ(detached, 1) << c.what;
		::close(pair[0]);
	}
	EXPECT_EQ(board_->flash()->contents(), flashBefore);
	// The setup packet in each bad command was a valid register request, so a count of zero shows
	// that the header was refused before anything was passed on.
	EXPECT_EQ(board_->camera().requestCount(), 0u);

	// An unplugged camera drops the connection without an answer.
	board_->camera().faults().unplugAt(0);
	attach();
	Send(host_, Submit(1, true, 0, UnitRequest(uvc::GetCur, RegisterSelector, 4)));
	// The close has to come with no byte before it, so the host sees a lost device and not a
	// failed transfer.
	EXPECT_TRUE(ClosedByPeer(host_));
	EXPECT_EQ(detaches_, 1);
}

TEST_F(ServerTest, NetworkModeListsAndImportsOneClientAtATime)
{
	uint16_t port = listenOnLoopback();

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

TEST_F(ServerTest, ControlTransfersAreAnsweredAsAHostControllerWouldAnswerThem)
{
	attach();
	// An OUT data stage moves wLength bytes, however long the buffer behind it.
	Bytes longer{0x45, 0x23, 0x5A, RegisterPayloadWrite, 0, 0, 0, 0, 0, 0};
	Send(host_, Submit(1, false, 0, UnitRequest(uvc::SetCur, RegisterSelector, 4), longer));
	Reply written = ReceiveReply(host_);
	EXPECT_EQ(written.status, StatusOk);
	EXPECT_EQ(written.actualLength, 4u);
	const uint64_t requests = board_->camera().requestCount();

	// A data stage against bmRequestType's direction stalls and never reaches the camera.
	struct Case {
		const char *what;
		bool in;
		SetupPacket setup;
		Bytes data;
	};
	const Case cases[] = {
	    {.what = "IN URB, OUT GET_DESCRIPTOR",
	     .in = true,
	     .setup = {0x00, uvc::RequestGetDescriptor, uvc::DescriptorDevice << 8, 0, 18},
	     .data = {}},
	    {.what = "IN URB, OUT SET_CUR",
	     .in = true,
	     .setup = UnitRequest(uvc::SetCur, RegisterSelector, 4),
	     .data = {}},
	    {.what = "OUT URB, IN GET_CUR",
	     .in = false,
	     .setup = UnitRequest(uvc::GetCur, RegisterSelector, 4),
	     .data = {0x45, 0x23, 0x77, RegisterPayloadWrite}},
	};
	uint32_t sequence = 10;
	for (const Case &c : cases) {
		Send(host_, Submit(++sequence, c.in, 0, c.setup, c.data));
		Reply reply = ReceiveReply(host_);
		EXPECT_EQ(reply.sequence, sequence) << c.what;
		EXPECT_EQ(reply.status, StatusStall) << c.what;
		EXPECT_EQ(reply.actualLength, 0u) << c.what;
	}
	EXPECT_EQ(board_->camera().requestCount(), requests);

	// The unlink of a transfer that was never submitted finds nothing to unlink.
	Send(host_, Unlink(30, 999));
	Reply unknown = ReceiveReply(host_);
	EXPECT_EQ(unknown.command, RetUnlink);
	EXPECT_EQ(unknown.status, StatusNoEntry);
	stop();
	EXPECT_EQ(board_->camera().registers().peek(0x2345), 0x5A);
}

TEST_F(ServerTest, HeldTransfersAreCappedOnEachConnectionAndInAll)
{
	ServerLimits limits;
	limits.maxHeldTransfers = 4;
	limits.maxHeldInAll = 6;
	server.setLimits(limits);
	const int first = attachOne();
	const int second = attachOne();
	ASSERT_GE(first, 0);
	ASSERT_GE(second, 0);
	start();
	const SetupPacket none{};
	const uint32_t endpoint = sim::StreamingEndpoint & 0x0F;
	for (uint32_t sequence = 1; sequence <= 5; ++sequence)
		Send(first, Submit(sequence, true, endpoint, none));
	Reply refused = ReceiveReply(first);
	EXPECT_EQ(refused.sequence, 5u);
	EXPECT_EQ(refused.status, StatusNoMemory);
	// Four held on the first connection leave room for two on the second.
	for (uint32_t sequence = 1; sequence <= 3; ++sequence)
		Send(second, Submit(sequence, true, endpoint, none));
	Reply full = ReceiveReply(second);
	EXPECT_EQ(full.sequence, 3u);
	EXPECT_EQ(full.status, StatusNoMemory);
	EXPECT_TRUE(Receive(first, 1, 200).empty());
	EXPECT_TRUE(Receive(second, 1, 1).empty());

	// An unlink frees room for the next.
	Send(first, Unlink(6, 1));
	EXPECT_EQ(ReceiveReply(first).status, StatusUnlinked);
	Send(second, Submit(4, true, endpoint, none));
	EXPECT_TRUE(Receive(second, 1, 200).empty()) << "no room after an unlink";
	Send(second, Unlink(5, 4));
	EXPECT_EQ(ReceiveReply(second).status, StatusUnlinked);
	stop();
	::close(first);
	::close(second);
}

TEST_F(ServerTest, APeerThatLeavesItsRepliesUnreadIsNotReadUntilItReadsThem)
{
	ServerLimits limits;
	limits.maxUnsentBytes = 64 * 1024;
	server.setLimits(limits);
	attach();
	// GET_DESCRIPTOR requests of 48 bytes, each answered with 66, sent and never read.
	SetupPacket device = DeviceDescriptorRequest;
	device.length = DeviceDescriptorLength;
	constexpr size_t Batch = 256;
	constexpr size_t MostSent = 64 << 20;
	uint32_t sequence = 0;
	size_t sent = 0;
	Bytes pending;
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (sent < MostSent && std::chrono::steady_clock::now() < until) {
		if (pending.empty())
			for (size_t i = 0; i < Batch; ++i) {
				Bytes one = Submit(++sequence, true, 0, device);
				pending.insert(pending.end(), one.begin(), one.end());
			}
		pollfd wait{host_, POLLOUT, 0};
		if (::poll(&wait, 1, 300) <= 0)
			break; // the server stopped reading
		ssize_t wrote = ::send(host_, pending.data(), pending.size(), MSG_DONTWAIT);
		ASSERT_GT(wrote, 0);
		sent += size_t(wrote);
		pending.erase(pending.begin(), pending.begin() + wrote);
	}
	EXPECT_LT(sent, size_t(4 << 20)) << "the server went on reading a peer that does not read";

	// Reading the replies lets the rest in: every request is answered, in order.
	uint32_t answered = 0;
	const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (answered < sequence && std::chrono::steady_clock::now() < drained) {
		if (!pending.empty()) {
			ssize_t wrote = ::send(host_, pending.data(), pending.size(), MSG_DONTWAIT);
			if (wrote > 0)
				pending.erase(pending.begin(), pending.begin() + wrote);
		}
		Reply reply = ReceiveReply(host_, true);
		if (reply.sequence != answered + 1 || reply.data.size() != DeviceDescriptorLength) {
			ADD_FAILURE() << "reply " << reply.sequence << " after " << answered;
			break;
		}
		++answered;
	}
	EXPECT_EQ(answered, sequence);
}

TEST_F(ServerTest, ConnectionsAreCappedAndTheOldestThatHasNotImportedMakesRoom)
{
	ServerLimits limits;
	limits.maxConnections = 3;
	server.setLimits(limits);
	const uint16_t port = listenOnLoopback();
	int waiting[3];
	for (int &fd : waiting) {
		fd = ConnectTo(port);
		ASSERT_GE(fd, 0);
		Send(fd, Bytes{0x01, 0x11}); // half an operation header, never finished
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
	}
	const int importer = ConnectTo(port);
	ASSERT_EQ(Import(importer, "1-1"), OpStatusOk);
	EXPECT_TRUE(ClosedByPeer(waiting[0])) << "the oldest waiting connection stayed open";
	// The camera's holder is never the one to make room.
	const int more = ConnectTo(port);
	EXPECT_TRUE(ClosedByPeer(waiting[1]));
	Send(importer, Submit(1, true, 0, DeviceDescriptorRequest));
	EXPECT_EQ(ReceiveReply(importer, true).data, sim::UsbCameraDeviceDescriptor());
	stop();
	EXPECT_LE(server.openConnections(), limits.maxConnections);
	for (int fd : {waiting[0], waiting[1], waiting[2], importer, more})
		::close(fd);
}

// Milliseconds until the peer sees its connection closed, or -1 when it stays open for `most`.
int64_t MillisecondsUntilClosed(int fd, int most)
{
	const auto start = std::chrono::steady_clock::now();
	pollfd wait{fd, POLLIN, 0};
	uint8_t byte;
	if (::poll(&wait, 1, most) != 1 || ::read(fd, &byte, 1) != 0)
		return -1;
	return std::chrono::duration_cast<std::chrono::milliseconds>(
	           std::chrono::steady_clock::now() - start)
	    .count();
}

TEST_F(ServerTest, PeersThatStallOrIdleAreDroppedAndTheCameraFreed)
{
	ServerLimits limits;
	limits.importTimeout = std::chrono::milliseconds(300);
	limits.stallTimeout = std::chrono::milliseconds(300);
	limits.idleTimeout = std::chrono::milliseconds(800);
	server.setLimits(limits);
	const uint16_t port = listenOnLoopback();

	// Half an operation header, never finished, or a device list never read: dropped.
	const int halfHeader = ConnectTo(port);
	Send(halfHeader, Bytes{0x01, 0x11, 0x80});
	EXPECT_GE(MillisecondsUntilClosed(halfHeader, 3000), 0)
	    << "a peer that did not import stayed";
	::close(halfHeader);

	// The 48-byte header of a 64 KiB OUT transfer, and nothing after it.
	const int staller = ConnectTo(port);
	ASSERT_EQ(Import(staller, "1-1"), OpStatusOk);
	SetupPacket big = UnitRequest(uvc::SetCur, RegisterSelector, 0xFFFF);
	Bytes header = Submit(1, false, 0, big, Bytes(MaxTransferLength, 0));
	header.resize(UrbHeaderLength);
	Put32(&header[SubmitBufferLengthOffset], MaxTransferLength);
	Send(staller, header);
	EXPECT_GE(MillisecondsUntilClosed(staller, 3000), 0)
	    << "a stalled transfer kept the camera";
	::close(staller);

	// A peer that imports, is answered, then says nothing: dropped after the idle time-out,
	// not before, while one that keeps talking stays.
	const int idle = ConnectTo(port);
	ASSERT_EQ(Import(idle, "1-1"), OpStatusOk);
	for (uint32_t sequence = 1; sequence <= 6; ++sequence) {
		std::this_thread::sleep_for(std::chrono::milliseconds(250));
		Send(idle, Submit(sequence, true, 0, DeviceDescriptorRequest));
		ASSERT_EQ(ReceiveReply(idle, true).sequence, sequence) << "dropped while talking";
	}
	EXPECT_GE(MillisecondsUntilClosed(idle, 3000), 600) << "an idle import kept the camera";
	::close(idle);

	const int next = ConnectTo(port);
	EXPECT_EQ(Import(next, "1-1"), OpStatusOk) << "the camera was not freed";
	stop();
	::close(next);
	EXPECT_EQ(detaches_, 2);
	// Each was dropped for its time-out, not for what it sent.
	std::string log;
	for (const std::string &line : log_)
		log += line + "\n";
	for (const char *why :
	     {"no import within 0.3 s", "stalled in the middle of a transfer for 0.3 s",
	      "idle for 0.8 s with the camera imported"})
		EXPECT_NE(log.find(why), std::string::npos) << why << " not in\n" << log;
}

volatile std::sig_atomic_t childStop = 0;

extern "C" void StopChild(int)
{
	childStop = 1;
}

// Clock ticks of CPU the process has used, user and system, from /proc/PID/stat.
long CpuTicks(pid_t pid)
{
	std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
	std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
	std::istringstream fields(text.substr(text.rfind(')') + 2));
	std::string field;
	long user = 0, system = 0;
	// After the name: state is field 3, utime 14 and stime 15.
	for (int number = 3; number <= 15 && fields >> field; ++number) {
		if (number == 14)
			user = std::stol(field);
		if (number == 15)
			system = std::stol(field);
	}
	return user + system;
}

// A server out of descriptors neither spins nor stops: it frees the descriptor of a peer that
// has not imported, rests while none can be freed, and accepts again once one is.
TEST(ServerDescriptorsTest, AcceptOutOfDescriptorsRestsAndRecovers)
{
	uint16_t port = 0;
	const int listener = LoopbackListener(port);
	ASSERT_GE(listener, 0);
	const pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		std::signal(SIGTERM, StopChild);
		auto board = sim::MakeDefaultBoard();
		sim::UsbCamera usb(board->camera());
		Server server(usb, ExportedDevice{}, [](const std::string &) {});
		server.addListener(listener);
		// Room for one connection's descriptor: the lowest free one, and none above it.
		const int lowest = dup(listener);
		::close(lowest);
		rlimit limit{rlim_t(lowest + 1), rlim_t(lowest + 1)};
		if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
			_exit(3);
		server.run(&childStop);
		_exit(0);
	}
	::close(listener);

	const int silent = ConnectTo(port); // takes the one descriptor and never imports
	ASSERT_GE(silent, 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	const int importer = ConnectTo(port);
	ASSERT_GE(importer, 0);
	EXPECT_EQ(Import(importer, "1-1"), OpStatusOk);
	EXPECT_TRUE(ClosedByPeer(silent)) << "the waiting peer kept the only descriptor";

	// Nothing can be freed now: a queued connection must not keep the server busy.
	const int queued = ConnectTo(port);
	ASSERT_GE(queued, 0);
	const long before = CpuTicks(child);
	std::this_thread::sleep_for(std::chrono::seconds(1));
	const long used = CpuTicks(child) - before;
	EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 5) << "the server spun for " << used << " ticks";

	// The importer leaves: its descriptor goes to the queued connection, which imports.
	::close(importer);
	EXPECT_EQ(Import(queued, "1-1"), OpStatusOk);
	::close(queued);
	::close(silent);
	kill(child, SIGTERM);
	int status = -1;
	waitpid(child, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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

// One controller register written through the extension unit's register selector.
void WriteRegister(int fd, uint32_t sequence, uint16_t address, uint8_t value)
{
	const Bytes write{uint8_t(address), uint8_t(address >> 8), value, RegisterPayloadWrite};
	Send(fd,
	     Submit(sequence, false, 0,
	            UnitRequest(uvc::SetCur, uint8_t(RegisterSelector), uint16_t(write.size())),
	            write));
	EXPECT_EQ(ReceiveReply(fd).status, StatusOk);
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
	WriteRegister(peer, 3, 0x1001, 0x66);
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
	WriteRegister(peer, 1, 0x1001, 0x66);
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
