// Erasing the whole flash with the part's own commands: one chip erase, else its largest blocks.
#pragma once

#include <cstdint>
#include <string>

namespace tevra::parts {
struct FlashPart;
struct FlashEraser;
} // namespace tevra::parts

namespace tevra::tool {

// The command that clears the whole part fastest: its chip erase where its record has one,
// else the addressed erase of its largest block; null when the record names no eraser.
const parts::FlashEraser *WholePartEraser(const parts::FlashPart &part);

struct PartErase {
	const parts::FlashEraser *eraser = nullptr;
	unsigned commands = 0; // erase commands sent
};

// Lifts the write protection as a write does, then sends `eraser` over the whole part through
// the SPI engine, each command followed by the wait its datasheet gives (the typical time
// slept at once, then polls of the status until its maximum). Throws DeviceError naming what
// failed and what the flash may now hold, Interrupted between block erases after Ctrl-C.
PartErase EraseWholePart(void *device, const parts::FlashPart &part,
                         const parts::FlashEraser &eraser);

} // namespace tevra::tool
