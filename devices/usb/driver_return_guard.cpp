// DriverReturnGuard: a forked watcher that only makes system calls, so forking here is safe.
#include "devices/usb/driver_return_guard.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tevra::usbcam {

namespace {

// The process's usbfs file may close a moment after the pipe does: ask a few times.
constexpr int ConnectAttempts = 5;
constexpr long ConnectIntervalNs = 200 * 1000 * 1000;

[[noreturn]] void Watch(int pipeEnd, const char *usbNode, int interfaceNumber)
{
	// Ctrl-C and hang-ups reach the whole process group; the watcher must outlive them.
	setsid();
	for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
		std::signal(signal, SIG_IGN);
	// Inherited descriptors would keep the claim on the interface alive: keep only the pipe.
	if (pipeEnd > 0)
		close_range(0, unsigned(pipeEnd - 1), 0);
	close_range(unsigned(pipeEnd + 1), ~0u, 0);
	// A byte: this process gave the driver back itself. The end of the pipe: it could not.
	char byte;
	ssize_t got;
	do
		got = read(pipeEnd, &byte, 1);
	while (got < 0 && errno == EINTR);
	if (got > 0)
		_exit(0);
	for (int attempt = 0; attempt < ConnectAttempts; ++attempt) {
		const int fd = open(usbNode, O_RDWR | O_CLOEXEC);
		if (fd >= 0) {
			usbdevfs_ioctl command{interfaceNumber, USBDEVFS_CONNECT, nullptr};
			ioctl(fd, USBDEVFS_IOCTL, &command);
			close(fd);
		}
		const timespec pause{0, ConnectIntervalNs};
		nanosleep(&pause, nullptr);
	}
	_exit(0);
}

} // namespace

void DriverReturnGuard::start(const std::string &usbNode, int interfaceNumber)
{
	stop(true);
	int ends[2];
	if (pipe2(ends, O_CLOEXEC) != 0)
		return; // without a watcher the driver still comes back on every ordinary path
	const std::string node = usbNode; // the child reads its own copy
	const pid_t child = fork();
	if (child == 0) {
		close(ends[1]);
		Watch(ends[0], node.c_str(), interfaceNumber);
	}
	close(ends[0]);
	if (child < 0) {
		close(ends[1]);
		return;
	}
	child_ = child;
	pipe_ = ends[1];
}

void DriverReturnGuard::stop(bool reconnect)
{
	if (pipe_ >= 0) {
		const char done = 1;
		if (!reconnect && write(pipe_, &done, 1) != 1)
			reconnect = true; // the watcher reads the end of the pipe instead
		close(pipe_);
	}
	pipe_ = -1;
	if (child_ > 0) {
		int status;
		while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
		}
	}
	child_ = -1;
}

} // namespace tevra::usbcam
