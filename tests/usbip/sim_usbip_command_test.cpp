// `tevra sim usbip` as a program: where it listens, what it prints, how it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include "channel/extension_unit_channel.h"
#include "tests/usbip/usbip_peer.h"
#include "tools/tevra/cli/errors.h"

namespace tevra::test {
namespace {

constexpr int ExitWaitMs = 5000;

// The tool running as a child, its stdout and stderr on pipes.
class ToolRun
{
public:
	// With `ownNetwork`, in a network namespace of its own where one can be made: what it
	// binds is then reachable from nowhere.
	explicit ToolRun(const std::vector<std::string> &args, bool ownNetwork = false)
	{
		int out[2], err[2];
		if (pipe(out) != 0 || pipe(err) != 0)
			return;
		pid_ = fork();
		if (pid_ == 0) {
			dup2(out[1], STDOUT_FILENO);
			dup2(err[1], STDERR_FILENO);
			for (int fd : {out[0], out[1], err[0], err[1]})
				::close(fd);
			if (ownNetwork)
				unshare(CLONE_NEWUSER | CLONE_NEWNET);
			std::vector<char *> argv{const_cast<char *>(TEVRA_TOOL)};
			for (const std::string &arg : args)
				argv.push_back(const_cast<char *>(arg.c_str()));
			argv.push_back(nullptr);
			execv(TEVRA_TOOL, argv.data());
			_exit(127);
		}
		::close(out[1]);
		::close(err[1]);
		out_ = out[0];
		err_ = err[0];
	}
	~ToolRun()
	{
		if (pid_ > 0 && status_ < 0) {
			kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
		for (int fd : {out_, err_})
			if (fd >= 0)
				::close(fd);
	}
	ToolRun(const ToolRun &) = delete;
	ToolRun &operator=(const ToolRun &) = delete;

	// The next line of stdout, without its newline; empty when none came in time.
	std::string line(int timeoutMs = ReplyTimeoutMs)
	{
		const auto until =
		    std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
		while (outText_.find('\n') == std::string::npos &&
		       std::chrono::steady_clock::now() < until)
			if (!readSome(out_, outText_, 50))
				break;
		size_t end = outText_.find('\n');
		if (end == std::string::npos)
			return "";
		std::string first = outText_.substr(0, end);
		outText_.erase(0, end + 1);
		return first;
	}
	// Sends `signal` and waits for the exit: its code, or -1 when it did not end in time. The
	// rest of stdout and stderr is read then.
	int stop(int signal)
	{
		kill(pid_, signal);
		for (int waited = 0; waited < ExitWaitMs / 10 && status_ < 0; ++waited) {
			int status = 0;
			if (waitpid(pid_, &status, WNOHANG) == pid_)
				status_ = WIFEXITED(status) ? WEXITSTATUS(status)
				                            : 128 + WTERMSIG(status);
			else
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		while (readSome(out_, outText_, 100)) {
		}
		while (readSome(err_, errText_, 100)) {
		}
		return status_;
	}
	const std::string &restOfStdout() const { return outText_; }
	const std::string &stderrText() const { return errText_; }

private:
	static bool readSome(int fd, std::string &text, int timeoutMs)
	{
		pollfd wait{fd, POLLIN, 0};
		if (::poll(&wait, 1, timeoutMs) != 1)
			return false;
		char chunk[4096];
		ssize_t got = ::read(fd, chunk, sizeof(chunk));
		if (got <= 0)
			return false;
		text.append(chunk, size_t(got));
		return true;
	}

	pid_t pid_ = -1;
	int out_ = -1, err_ = -1;
	int status_ = -1;
	std::string outText_, errText_;
};

// A connection to ADDR:PORT as the tool prints it: 127.0.0.1:N or [::1]:N.
int ConnectToPrinted(const std::string &address, uint16_t port)
{
	const bool v6 = address.front() == '[';
	int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
	sockaddr_storage where{};
	if (v6) {
		auto *in6 = reinterpret_cast<sockaddr_in6 *>(&where);
		in6->sin6_family = AF_INET6;
		in6->sin6_port = htons(port);
		inet_pton(AF_INET6, address.substr(1, address.size() - 2).c_str(), &in6->sin6_addr);
	} else {
		auto *in = reinterpret_cast<sockaddr_in *>(&where);
		in->sin_family = AF_INET;
		in->sin_port = htons(port);
		inet_pton(AF_INET, address.c_str(), &in->sin_addr);
	}
	if (connect(fd, reinterpret_cast<sockaddr *>(&where),
	            v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)) < 0) {
		::close(fd);
		return -1;
	}
	return fd;
}

bool Ipv6Loopback()
{
	int fd = socket(AF_INET6, SOCK_STREAM, 0);
	sockaddr_in6 address{};
	address.sin6_family = AF_INET6;
	address.sin6_addr = in6addr_loopback;
	bool bound =
	    fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
	if (fd >= 0)
		::close(fd);
	return bound;
}

TEST(SimUsbipCommandTest, JsonSaysWhereItListensAndEndsOnSigintWithOneReport)
{
	ToolRun tool({"--json", "sim", "usbip", "--listen", "127.0.0.1:0"});
	const std::string listening = tool.line();
	std::smatch match;
	ASSERT_TRUE(std::regex_match(
	    listening, match,
	    std::regex(R"(\{"event":"listening","address":"127\.0\.0\.1","port":([0-9]+)\})")))
	    << listening;
	const uint16_t port = uint16_t(std::stoi(match[1]));
	ASSERT_NE(port, 0);
	const int client = ConnectTo(port);
	ASSERT_GE(client, 0);
	ASSERT_EQ(Import(client, "1-1"), OpStatusOk);
	Send(client, Submit(1, true, 0, DeviceDescriptorRequest));
	EXPECT_EQ(ReceiveReply(client, true).data, sim::UsbCameraDeviceDescriptor());

	EXPECT_EQ(tool.stop(SIGINT), tool::ExitInterrupted);
	EXPECT_EQ(tool.restOfStdout(),
	          "{\"event\":\"stopped\",\"reason\":\"SIGINT\",\"connections\":1,"
	          "\"imports\":1,\"transfers\":1,\"exitCode\":130}\n");
	EXPECT_EQ(tool.stderrText().find("warning"), std::string::npos) << tool.stderrText();
	::close(client);
}

TEST(SimUsbipCommandTest, ListensOnHostNamesAndIpv6AndEndsOnSigtermWithExit0)
{
	struct Case {
		const char *listen;
		const char *address; // as it is printed
	};
	const Case cases[] = {
	    {.listen = "localhost:0", .address = "(?:127\\.0\\.0\\.1|\\[::1\\])"},
	    {.listen = "[::1]:0", .address = "\\[::1\\]"},
	};
	std::string notRun;
	for (const Case &c : cases) {
		if (std::string(c.listen).find("::1") != std::string::npos && !Ipv6Loopback()) {
			notRun += std::string(" ") + c.listen;
			continue;
		}
		ToolRun tool({"sim", "usbip", "--listen", c.listen});
		const std::string listening = tool.line();
		std::smatch match;
		ASSERT_TRUE(std::regex_match(
		    listening, match,
		    std::regex(std::string("listening on (") + c.address + "):([0-9]+)")))
		    << c.listen << ": " << listening << tool.stderrText();
		const int lister = ConnectToPrinted(match[1], uint16_t(std::stoi(match[2])));
		ASSERT_GE(lister, 0) << c.listen;
		Send(lister, Operation(OpRequestDeviceList));
		Bytes reply = Receive(lister, OpHeaderLength + 4);
		ASSERT_EQ(reply.size(), OpHeaderLength + 4) << c.listen;
		EXPECT_EQ(Get32(&reply[OpHeaderLength]), 1u) << c.listen;
		::close(lister);

		EXPECT_EQ(tool.stop(SIGTERM), 0) << c.listen;
		// A name of both loopbacks (localhost in a stock /etc/hosts) is listened on twice:
		// the other address's line comes before the last.
		const std::string rest = tool.restOfStdout();
		EXPECT_TRUE(std::regex_match(
		    rest, std::regex("(listening on [^\n]*\n)?stopped \\(SIGTERM\\): 1 connections "
		                     "accepted, 0 imports, 0 transfers\n")))
		    << c.listen << ": " << rest;
	}
	if (!notRun.empty())
		GTEST_SKIP() << "this machine has no IPv6 loopback address for" << notRun;
}

TEST(SimUsbipCommandTest, WarnsWhenItListensBeyondLoopback)
{
	// In a network namespace of its own, where one can be made, nothing outside can reach it.
	ToolRun tool({"sim", "usbip", "--listen", "0.0.0.0:0"}, true);
	const std::string listening = tool.line();
	EXPECT_TRUE(
	    std::regex_match(listening, std::regex("listening on 0\\.0\\.0\\.0:[1-9][0-9]*")))
	    << listening;
	EXPECT_EQ(tool.stop(SIGTERM), 0);
	EXPECT_NE(tool.stderrText().find("warning: 0.0.0.0:"), std::string::npos)
	    << tool.stderrText();
	EXPECT_NE(tool.stderrText().find("beyond this machine"), std::string::npos);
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

} // namespace
} // namespace tevra::test
