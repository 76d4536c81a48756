// WorkerProcess on Linux and other POSIX systems: posix_spawn of /proc/self/exe in a process
// group of its own, so that the terminal's Ctrl-C reaches the tray, which passes it on.
#include "tools/tevra/tray/worker_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/tevra/cli/errors.h"
#include "tools/tevra/cli/progress.h"

extern char **environ;

namespace tevra::tool {

namespace {

constexpr const char *OwnExecutable = "/proc/self/exe";
constexpr int ShellSignalBase = 128; // a shell's exit code for a death by signal N: 128 + N

std::string Cause(const std::string &what, int error)
{
	return what + ": " + std::strerror(error);
}

class PosixWorker : public WorkerProcess
{
public:
	PosixWorker(pid_t pid, int out, int err) : pid_(pid), out_(out), err_(err) {}
	~PosixWorker() override
	{
		close(out_);
		close(err_);
		if (!reaped_) {
			::kill(pid_, SIGKILL);
			waitpid(pid_, nullptr, 0);
		}
	}

	size_t read(Stream stream, char *buffer, size_t size) override
	{
		const int fd = stream == Stream::Out ? out_ : err_;
		for (;;) {
			const ssize_t got = ::read(fd, buffer, size);
			if (got >= 0)
				return size_t(got);
			if (errno != EINTR)
				return 0;
		}
	}

	WorkerEnd wait() override
	{
		// Waited for without reaping first: the tray's main thread may signal the worker at
		// any time, and a pid once reaped may already name another process.
		siginfo_t ended{};
		while (waitid(P_PID, id_t(pid_), &ended, WEXITED | WNOWAIT) < 0)
			if (errno != EINTR)
				return {ExitDeviceFailure, Cause("waiting for it failed", errno)};
		int status = 0;
		{
			std::lock_guard<std::mutex> lock(signalling_);
			if (waitpid(pid_, &status, 0) < 0)
				return {ExitDeviceFailure, Cause("waiting for it failed", errno)};
			reaped_ = true;
		}
		if (WIFEXITED(status))
			return {WEXITSTATUS(status), ""};
		const int signal = WTERMSIG(status);
		if (signal == SIGINT)
			return {ShellSignalBase + SIGINT, ""};
		return {ExitDeviceFailure, "killed by signal " + std::to_string(signal) + " (" +
		                               strsignal(signal) + ")"};
	}

	void interrupt() override
	{
		std::lock_guard<std::mutex> lock(signalling_);
		if (!reaped_)
			::kill(pid_, SIGINT);
	}

	void kill() override
	{
		std::lock_guard<std::mutex> lock(signalling_);
		if (!reaped_)
			::kill(pid_, SIGKILL);
	}

private:
	pid_t pid_;
	int out_;
	int err_;
	std::mutex signalling_; // a signal and the reaping never cross
	bool reaped_ = false;
};

struct Pipe {
	int read = -1;
	int write = -1;
	~Pipe()
	{
		for (int fd : {read, write})
			if (fd >= 0)
				close(fd);
	}
};

void Open(Pipe &pipe)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) != 0)
		throw DeviceError(Cause("cannot start a worker: a pipe failed", errno));
	pipe.read = fds[0];
	pipe.write = fds[1];
}

} // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::string &program,
                                                    const std::vector<std::string> &words)
{
	Pipe in, out, err;
	Open(in);
	Open(out);
	Open(err);
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
	posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
	posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
	posix_spawnattr_t attributes;
	posix_spawnattr_init(&attributes);
	// Its own process group: the terminal's Ctrl-C goes to the tray alone, which passes each
	// press on, so that one press is one press for every worker however it came.
	posix_spawnattr_setpgroup(&attributes, 0);
	sigset_t defaults, none;
	sigemptyset(&defaults);
	sigaddset(&defaults, SIGINT);
	sigaddset(&defaults, SIGPIPE);
	sigemptyset(&none);
	posix_spawnattr_setsigdefault(&attributes, &defaults);
	posix_spawnattr_setsigmask(&attributes, &none);
	posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
	                                          POSIX_SPAWN_SETSIGMASK);

	const std::string path = program.empty() ? OwnExecutable : program;
	std::vector<std::string> all = {program.empty() ? "tevra" : program};
	all.insert(all.end(), words.begin(), words.end());
	std::vector<char *> argv;
	for (std::string &word : all)
		argv.push_back(word.data());
	argv.push_back(nullptr);
	// The worker reports its progress to the tray instead of drawing it.
	std::string marker = std::string(TrayWorkerVariable) + "=1";
	std::vector<char *> environment;
	for (char **variable = environ; *variable; ++variable)
		environment.push_back(*variable);
	environment.push_back(marker.data());
	environment.push_back(nullptr);
	pid_t pid = 0;
	const int error =
	    posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environment.data());
	posix_spawn_file_actions_destroy(&actions);
	posix_spawnattr_destroy(&attributes);
	if (error != 0)
		throw DeviceError(Cause("cannot start a worker '" + path + "'", error));
	auto worker = std::make_unique<PosixWorker>(pid, out.read, err.read);
	out.read = -1;
	err.read = -1;
	return worker;
}

} // namespace tevra::tool
