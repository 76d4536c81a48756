// IdentifyFlash: four identification commands, each answer looked up in the FlashIdTable.
#pragma once

#include <cstdint>

#include "channel/device_object.h"
#include "flash/flash_opcodes.h"
#include "flash/flash_id_table.h"

namespace tevra {

// The answer of the last identification command sent in the process; 0 at load.
struct FlashId {
	uint8_t ManufacturerId; // after at most one continuation code
	uint8_t DeviceId1;
	uint8_t DeviceId2; // FlashIdAnyDevice when the command yields one device id byte
};
extern FlashId FlashIdBytes;

// One identification command: the bytes sent after it and the device id bytes it yields.
struct IdentificationTry {
	uint8_t command;
	uint8_t DummyCount;
	uint8_t DeviceIdCount;
};

// Tried in this order; the first answer the table knows settles the type.
inline constexpr IdentificationTry IdentificationTries[] = {
    {FlashReadJedecId, 0, 2},
    {FlashReadIdShort, 0, 1},
    {FlashReadIdAddressed, FlashAddressBytes, 1},
    {FlashReadSignature, FlashAddressBytes, 1},
};

// Sends `command` and DummyCount 0x00 bytes, then receives the answer into FlashIdBytes:
// two device id bytes when DeviceIdCount is 2, else one.
void ReadFlashId(uint8_t command, uint8_t DummyCount, uint8_t DeviceIdCount, DeviceObject device);
// The first FlashIdTable row from row 1 on that matches FlashIdBytes, else row 0.
const FlashIdRow &MatchedFlashIdRow();
// The type of that row: 0 when nothing matched.
FlashType LookUpFlashType();
// The type of the fitted flash; 0 when no try's answer is in the table.
FlashType IdentifyFlash(DeviceObject device);

} // namespace tevra
