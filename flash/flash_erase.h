// Erasing the flash ahead of programming, with the erase command that suits its type.
#pragma once

#include <cstdint>

#include "channel/device_object.h"
#include "flash/flash_id_table.h"

namespace tevra {

// The erase command of a flash type and the step between the units it erases. A type with
// no opcode is not erased: EraseForWrite then reports `noEraseSucceeds`.
struct EraseCommand {
	uint8_t opcode;
	uint32_t unitSize;
	bool noEraseSucceeds;
};
EraseCommand EraseCommandFor(FlashType type);

// Erases the unit holding `address`; true when the last register write was accepted. Type 10
// reports success without erasing; other types without an erase command report failure.
uint8_t EraseForWrite(int32_t address, DeviceObject device);
// Enables the SPI engine, waits until the flash is not busy, disables the engine; 1 when the
// flash came ready.
int32_t WaitForFlashIdle(DeviceObject device);

// How an erase of a range ended. Only a failed wait stops a write: the type's own answer
// (no erase command, or an erase whose last write was refused) leaves programming to go on.
enum class RangeErase : uint8_t {
	Erased,     // the last unit's erase reported success
	NotErased,  // the last unit's erase reported failure, as EraseForWrite would
	WaitFailed, // the flash did not come ready between two units; later ones not sent
};
// Erases every unit that [address, address + length) touches with the erase command of the
// flash's type, obtained once for the whole range, waiting between erases until the flash is
// no longer busy; a length of 0 or below erases the unit at `address` only. After a failed
// wait the flash is released and the SPI engine disabled.
RangeErase EraseRangeForWrite(int32_t address, int32_t length, DeviceObject device);
// Ends a write whose wait for the flash failed: the flash released and the SPI engine
// disabled, nothing more sent. Returns 0, the write's result.
int32_t AbandonFlashWrite(DeviceObject device);

} // namespace tevra
