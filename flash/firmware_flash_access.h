// Flash reads and writes carried out by the running firmware, eight bytes per command.
#pragma once

#include <cstdint>

#include "channel/command_selectors.h"
#include "channel/device_object.h"

namespace tevra {

// Every firmware flash command moves one chunk; a shorter tail travels as a whole chunk.
constexpr int32_t FirmwareChunkLength = 8;
// HighBank carries address bit 16 and nothing above it, so the commands end here.
constexpr int32_t FirmwareFlashAddressEnd = int32_t(2 * HighBankAddress);
// Bytes after a written tail go to the flash erased, so programming leaves them as they are.
constexpr uint8_t FirmwareChunkPadding = 0xFF;

// After the erase the flash is left this long before the firmware is asked to program it.
constexpr uint32_t FirmwareWriteEraseWaitMs = 1000;

// Controller families whose low five GPIO pins are set as driven-high outputs before a
// firmware write; every other family gets all eight pins so.
constexpr uint8_t LowPinPresetChipIds[] = {0x15, 0x16, 0x22, 0x23, 0x25, 0x32, 0x33,
                                           0x56, 0x70, 0x71, 0x76, 0x88, 0x90};
constexpr uint8_t LowPinPresetMask = 0x1F;
constexpr uint8_t AllPinsPreset = 0xFF;

// True when [address, address + length) lies within what the commands reach; an empty range
// needs only its start there.
bool FirmwareFlashRangeAddressable(int32_t address, int32_t length);

// HighBank of a chunk: set from the first chunk at or above 64 KiB on, for the whole call.
int32_t ChunkHighBank(int32_t chunkAddress, int32_t highBank);

// 1 when every chunk came back: `length` bytes stored into `buffer`. 0 at the first failure,
// the chunks before it stored. Refuses, before any request, a range it cannot address and a
// null buffer for a length above 0.
int32_t FirmwareFlashRead(int32_t address, uint8_t *buffer, int32_t length, DeviceObject device);

// Sets the GPIO pins as outputs driven high, by ChipId family; every outcome is ignored.
void PresetGpioForFirmwareWrite(DeviceObject device);

// Identifies the controller, releases the write protection, erases every unit the range
// touches and has the firmware program the data chunk by chunk, a tail padded with 0xFF.
// 1 when every chunk was taken; 0 before programming when a step fails, or at the first
// refused chunk with the earlier ones programmed. Refuses what FirmwareFlashRead refuses.
int32_t FirmwareFlashWrite(int32_t address, const uint8_t *data, int32_t length,
                           DeviceObject device);

} // namespace tevra
