// The two ways to the camera's SPI flash: the SPI engine, and the firmware's flash commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tevra::tool {

class Device;

// One path as plain data: its reach and its calls. Each call moves one range; the write
// erases every unit the range touches before programming it.
struct FlashPath {
	const char *name;
	uint64_t limit; // one past the highest address the path reaches
	bool (*read)(uint32_t address, uint8_t *buffer, uint32_t length, void *device);
	bool (*write)(uint32_t address, const uint8_t *data, uint32_t length, void *device);
	// Erases the unit holding `address` and programs nothing; null when the path cannot.
	bool (*eraseUnit)(uint32_t address, void *device);
	// The most one call of a job moves: each write call pays a fixed erase wait, so calls are
	// long, but no longer than about 30 s of a camera at 1 ms a request, which is as long as
	// Ctrl-C may wait for the job to stop.
	uint32_t callBytes;
	// About how many requests a byte costs to read and to write (bench/flash_bench), for the
	// size a job's trace will grow to.
	double readRequestsPerByte;
	double writeRequestsPerByte;
};

// The flash's status register (0x05) through the SPI engine; nothing when the camera did not
// answer.
std::optional<uint8_t> ReadFlashStatus(void *device);

const FlashPath &SpiFlashPath();
const FlashPath &FirmwareFlashPath();

enum class Via { Auto, Firmware, Spi };
// "auto", "firmware" or "spi"; a usage error otherwise.
Via ParseVia(const std::string &text);
// The highest end a range may have on the path that `via` names (the SPI path's for auto).
uint64_t ViaLimit(Via via);

// The path a job of [first, end) takes, and the one line that says why and which bytes go
// which way. With auto a range that runs past the firmware's reach is split there: the bytes
// below it go through the firmware, the rest through the SPI engine (`upper`).
struct PathChoice {
	const FlashPath *path;
	std::string reason;
	const FlashPath *upper = nullptr;
	uint64_t split = 0;
};
// Identifies the controller first, as the flash calls need its table row: the firmware path
// needs a camera that answers, and with auto takes the part of the range within its reach.
// Throws DeviceError when the firmware path was asked for and the camera does not answer.
PathChoice ChooseFlashPath(Via via, uint64_t first, uint64_t end, Device &device);

} // namespace tevra::tool
