// What the table of real flash parts says of the flash a camera identified: its name, size,
// maker's id, erase commands, and what its status register's bits mean.
#pragma once

#include <cstdint>
#include <string>

#include "flash/flash_id_table.h"
#include "flash/flash_identification.h"
#include "parts/flash_parts.h"
#include "tools/tevra/cli/json.h"

namespace tevra::tool {

// The real part that answers these id bytes as the library read them; null when the table
// holds none, or only a record kept for a controller table row that no silicon answers.
const parts::FlashPart *RealFlashPart(uint8_t manufacturerId, uint8_t deviceId1, uint8_t deviceId2);

// The real part of the camera's flash, after IdentifyFlash found `type`: looked up by its
// JEDEC id first (one more 0x9F request), else by the answer that settled the type. The
// library's FlashIdBytes are left as IdentifyFlash set them.
const parts::FlashPart *IdentifiedRealPart(void *camera, FlashType type);

// The id bytes a flash is shown by, after IdentifyFlash: its JEDEC id where that names a real
// part (the id IdentifiedRealPart finds it by), else the answer that settled its type. One
// more 0x9F request; FlashIdBytes are left as they were.
FlashId ShownFlashId(void *camera);

// The size of the camera's flash in bytes, after identifying it: the table of real parts'
// size for the part IdentifiedRealPart finds, or else what the JEDEC id's capacity byte says
// (2^n bytes for n = 0x10 to 0x18); 0 when neither tells.
uint64_t RealFlashSize(void *camera);

// "4 KiB (0x20), 64 KiB (0xD8), the whole part (0x60, 0xC7)"
std::string EraserText(const parts::FlashPart &part);
// "c22013-512k: 512 KiB, maker 0xC2, erases 4 KiB (0x20), ..."
std::string PartFactsText(const parts::FlashPart &part);
// name, size, manufacturerId, pageSize, protectBits, erasers ([{blockSize, opcode}], the
// whole-part erasers with blockSize the part's size and wholePart true)
JsonObject PartFactsJson(const parts::FlashPart &part);

// The status register as the part's facts name its bits, "0x9C: block protection BP0 BP1 BP2
// set (0x000000-0x07FFFF protected, the whole part); SRWD set"; for a part not in the table
// the byte, and that its bits are not known.
std::string StatusText(uint8_t status, const parts::FlashPart *part);
// value, bitsKnown, set (the names of the bits set), protected ({first, last} or null) and
// unknownBits (set bits the part does not name); all but value and bitsKnown null without
// the part.
JsonObject StatusJson(uint8_t status, const parts::FlashPart *part);

} // namespace tevra::tool
