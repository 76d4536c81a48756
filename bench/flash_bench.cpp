// Cost of a 64 KiB flash write and read-back on the simulated camera, one row per flash path.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "sim/board.h"
#include "tevra/tevra.h"

namespace {

using namespace tevra;

constexpr int32_t ImageAddress = 0x10000;
constexpr int32_t ImageLength = 64 * 1024;

// One way of moving flash bytes between host and camera; true when the call reported success.
struct FlashPath {
	const char *name;
	bool (*write)(int32_t address, const uint8_t *data, int32_t length, void *device);
	bool (*read)(int32_t address, uint8_t *buffer, int32_t length, void *device);
};

bool SpiEngineWrite(int32_t address, const uint8_t *data, int32_t length, void *device)
{
	return TevraSFWrite(address, data, length, device) == 1;
}

bool SpiEngineRead(int32_t address, uint8_t *buffer, int32_t length, void *device)
{
	// The read reports nothing; its bytes are checked against the image below.
	TevraSFRead(address, buffer, length, device);
	return true;
}

bool FirmwareWrite(int32_t address, const uint8_t *data, int32_t length, void *device)
{
	return CustomTevraSFWrite(address, data, length, device) == 1;
}

bool FirmwareRead(int32_t address, uint8_t *buffer, int32_t length, void *device)
{
	return CustomTevraSFRead(address, buffer, length, device) == 1;
}

const FlashPath Paths[] = {
    {"spi-engine", SpiEngineWrite, SpiEngineRead},
    {"firmware", FirmwareWrite, FirmwareRead},
};

struct Cost {
	uint64_t requests = 0;
	uint64_t virtualUs = 0;
	uint64_t sleptMs = 0;
	double wallMs = 0;
	bool ok = false;
};

// Runs one operation on the board's camera and measures what it cost there.
template <typename Operation>
Cost Measure(sim::Board &board, Operation operation)
{
	sim::Camera &camera = board.camera();
	uint64_t requests = camera.requestCount();
	uint64_t nowUs = camera.clock().nowUs();
	uint64_t sleptMs = camera.clock().sleptMs();
	auto start = std::chrono::steady_clock::now();
	Cost cost;
	cost.ok = operation();
	cost.wallMs =
	    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
	        .count();
	cost.requests = camera.requestCount() - requests;
	cost.virtualUs = camera.clock().nowUs() - nowUs;
	cost.sleptMs = camera.clock().sleptMs() - sleptMs;
	// The trace keeps every call; drop it between operations to bound the memory.
	camera.trace().clear();
	return cost;
}

void PrintRow(const char *path, const char *operation, const Cost &cost)
{
	std::printf("%-12s %-6s %10llu %9.2f %11.1f %9.1f %9.0f  %s\n", path, operation,
	            (unsigned long long)cost.requests, double(cost.requests) / ImageLength,
	            double(cost.virtualUs) / 1e6, double(cost.sleptMs) / 1e3, cost.wallMs,
	            cost.ok ? "yes" : "NO");
}

} // namespace

int main()
{
	std::vector<uint8_t> image(ImageLength);
	uint32_t seed = 0x2545F491;
	for (uint8_t &byte : image) {
		seed = seed * 1103515245u + 12345u;
		byte = uint8_t(seed >> 16);
	}

	std::printf("%d KiB at 0x%X on the default simulated camera (%s flash), %.1f ms per "
	            "request\n\n",
	            ImageLength / 1024, ImageAddress, sim::DefaultFlashPart().name.c_str(),
	            double(sim::CameraConfig{}.requestLatencyUs) / 1000);
	std::printf("%-12s %-6s %10s %9s %11s %9s %9s  %s\n", "path", "op", "requests", "req/byte",
	            "virtual s", "sleep s", "wall ms", "correct");
	bool allOk = true;
	for (const FlashPath &path : Paths) {
		std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard();
		sim::ScopedVirtualSleep sleep(board->camera().clock());
		void *device = board->device();

		Cost write = Measure(*board, [&] {
			return path.write(ImageAddress, image.data(), ImageLength, device) &&
			       std::equal(image.begin(), image.end(),
			                  board->flash()->contents().begin() + ImageAddress);
		});
		std::vector<uint8_t> back(ImageLength);
		Cost read = Measure(*board, [&] {
			return path.read(ImageAddress, back.data(), ImageLength, device) &&
			       back == image;
		});
		PrintRow(path.name, "write", write);
		PrintRow(path.name, "read", read);
		allOk = allOk && write.ok && read.ok;
	}
	return allOk ? 0 : 1;
}
