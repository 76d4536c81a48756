// The SIGINT handler of flash jobs: a count of presses, and the exit on the second.
#include "tools/tevra/jobs/interrupts.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "tools/tevra/cli/errors.h"

namespace tevra::tool {

namespace {

// Ctrl-C: a count of presses, read between calls.
std::atomic<int> interrupts{0};
// Set once a job that Ctrl-C stopped has ended: the run is already on its way to exit 130,
// and a press more changes nothing.
volatile std::sig_atomic_t jobStopped = 0;
// With --json the one object a second Ctrl-C leaves on stdout.
volatile std::sig_atomic_t jsonReport = 0;
// The unfinished file a second Ctrl-C removes; set before the job, read by the handler only.
char partialFile[4096] = {};

extern "C" void OnInterrupt(int)
{
	std::signal(SIGINT, OnInterrupt); // some C libraries reset it at each signal
	if (jobStopped)
		return;
	if (interrupts.fetch_add(1) == 0) {
		static const char stopping[] =
		    "\ntevra: stopping after the current call; Ctrl-C again stops at once\n";
		ssize_t ignored = write(2, stopping, sizeof(stopping) - 1);
		(void)ignored;
		return;
	}
	static const char message[] = "\ntevra: stopped at once by a second Ctrl-C: what the flash "
	                              "holds in the job's range is not known\n";
	static const char json[] =
	    "{\"error\":\"stopped at once by a second Ctrl-C: what the "
	    "flash holds in the job's range is not known\",\"exitCode\":130}\n";
	ssize_t ignored = write(2, message, sizeof(message) - 1);
	if (jsonReport)
		ignored = write(1, json, sizeof(json) - 1);
	(void)ignored;
	if (partialFile[0])
		unlink(partialFile);
	_exit(ExitInterrupted);
}

void (*previousHandler)(int) = SIG_DFL;
int scopes = 0;

} // namespace

InterruptScope::InterruptScope(bool json)
{
	jsonReport = json;
	if (scopes++ == 0 && !jobStopped)
		previousHandler = std::signal(SIGINT, OnInterrupt);
}

InterruptScope::~InterruptScope()
{
	if (--scopes == 0) {
		partialFile[0] = 0;
		// A job that Ctrl-C stopped keeps the handler to the end of the run: a press more
		// while it reports and saves the simulated camera must not kill it silently.
		if (interrupts.load() > 0)
			jobStopped = 1;
		else
			std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler);
	}
}

bool InterruptRequested()
{
	return interrupts.load() > 0;
}

void OnSecondInterrupt(const std::string &path)
{
	if (path.size() >= sizeof(partialFile)) {
		partialFile[0] = 0;
		return;
	}
	std::memcpy(partialFile, path.c_str(), path.size() + 1);
}

} // namespace tevra::tool
