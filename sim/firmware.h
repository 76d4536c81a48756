// The controller's running firmware behind the extension unit's command selectors.
//
// Memory map of the 18-bit transfer address:
//   0x00000-0x0FFFF  the controller's address space, as register access sees it (registers
//                    and RAM below 0x8000, the mask ROM above on a fitted controller)
//   0x10000-0x3FFFF  the firmware's extended data memory, three banks of RAM, zero at power-up
//
// TransferSelector takes two fixed lengths, and the length names the target: 12 bytes move
// firmware memory (reads only; a 12-byte write is stalled), 11 bytes move SPI flash (read or
// program). Either length fetches the answer of the last read. Other lengths are stalled, as
// are a reserved control bit 6, a count above eight, and flash commands without a flash.
// RomBlockSelector takes 12 bytes: the SET names address and count, the GET answers with up to
// eight bytes of the controller's address space and their number in byte 2.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/ks_types.h"
#include "parts/flash_parts.h"
#include "sim/spi_bus.h"

namespace tevra::sim {

class Camera;
struct UnitRequest;

constexpr uint32_t FirmwareMemorySize = 0x40000;
constexpr uint32_t ExtendedMemoryFirst = 0x10000;

// The firmware's flash registers in the controller's RAM: the write-enable and program opcodes
// it sends, and the four-byte key it wants there before it programs.
constexpr uint16_t FlashWriteEnableOpcodeRegister = 0x05F3;
constexpr uint16_t FlashProgramOpcodeRegister = 0x05F5;
constexpr uint16_t FlashWriteKeyRegister = 0x05F8;
constexpr unsigned FlashWriteKeyLength = 4;
// The unlock key of the protocol, the same for every host and controller: two equal bytes,
// then two that are the first one's complement.
constexpr uint8_t FlashWriteKey[FlashWriteKeyLength] = {0x5A, 0x5A, 0xA5, 0xA5};

struct FirmwareOptions {
	// Programs with the opcodes in the firmware's opcode registers, and only after the host
	// has written the unlock key; otherwise with write enable 0x06 and page program 0x02.
	bool opcodeRegisters = false;
};

class Firmware
{
public:
	// Serves the camera's command selectors from now on.
	Firmware(Camera &camera, FirmwareOptions options);
	Firmware(const Firmware &) = delete;
	Firmware &operator=(const Firmware &) = delete;

	// The SPI flash the firmware reads and programs, and the page its programs keep within
	// (the firmware is built for its board's flash); null leaves flash commands stalled.
	void attachFlash(SpiDevice *flash, uint32_t pageSize = parts::DefaultFlashPageSize)
	{
		flash_ = flash;
		flashPageSize_ = pageSize;
	}

	uint8_t peekMemory(uint32_t address);
	void pokeMemory(uint32_t address, uint8_t value);

private:
	HRESULT serveTransfer(UnitRequest &request);
	HRESULT serveRomBlock(UnitRequest &request);
	HRESULT readFlash(uint32_t address, unsigned count);
	HRESULT programFlash(uint32_t address, const uint8_t *data, unsigned count);
	HRESULT programAutoIncrement(uint32_t address, const uint8_t *data, unsigned count,
	                             uint8_t writeEnable);
	bool hostUnlockedProgramming();
	bool waitUntilFlashReady();
	uint8_t memoryRead(uint32_t address, uint32_t nodeId);

	Camera &camera_;
	FirmwareOptions options_;
	SpiDevice *flash_ = nullptr;
	uint32_t flashPageSize_ = parts::DefaultFlashPageSize;
	std::vector<uint8_t> extended_;
	uint32_t nodeId_ = 0;

	std::array<uint8_t, 3> transferHeader_{}; // address and control of the last transfer SET
	std::array<uint8_t, 8> transferAnswer_{};
	std::array<uint8_t, 2> romBlockAddress_{};
	uint8_t romBlockCount_ = 0;
	std::array<uint8_t, 8> romBlockAnswer_{};
};

} // namespace tevra::sim
