// A worker: this tool started again as a process of its own for one camera of a tray, its
// stdout and stderr read through pipes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tevra::tool {

// How a worker ended: its exit code, and for one that did not exit on its own, how it died.
struct WorkerEnd {
	int exitCode = 0;
	std::string
	    death; // empty when it exited; else e.g. "killed by signal 11 (Segmentation fault)"
};

class WorkerProcess
{
public:
	enum class Stream { Out, Err };

	// Starts `program` (empty: this tool's own executable) with `words` as its arguments, its
	// stdin empty; throws DeviceError saying why it could not.
	static std::unique_ptr<WorkerProcess> Start(const std::string &program,
	                                            const std::vector<std::string> &words);
	virtual ~WorkerProcess() = default;
	// Blocks for the next bytes of one stream: how many, 0 at its end. Each stream is read
	// by one thread.
	virtual size_t read(Stream stream, char *buffer, size_t size) = 0;
	// All of one stream to its end.
	std::string readAll(Stream stream);
	// Waits for the worker to end; call once both streams reached their end.
	virtual WorkerEnd wait() = 0;
	// Passes Ctrl-C on to the worker, where it does not share the tool's console.
	virtual void interrupt() = 0;
	// Stops it at once.
	virtual void kill() = 0;
};

} // namespace tevra::tool
