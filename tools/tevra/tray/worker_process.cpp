// What every platform's worker shares: reading a stream to its end.
#include "tools/tevra/tray/worker_process.h"

namespace tevra::tool {

namespace {

constexpr size_t ReadChunk = 4096;

} // namespace

std::string WorkerProcess::readAll(Stream stream)
{
	std::string all;
	char buffer[ReadChunk];
	while (size_t got = read(stream, buffer, sizeof(buffer)))
		all.append(buffer, got);
	return all;
}

} // namespace tevra::tool
