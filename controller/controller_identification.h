// IdentifyController: which ControllerTable row the camera's ROM and variant probes name.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

// Index of the ControllerTable row that the last successful identification matched; 0 at load.
extern int32_t MatchedControllerRow;

// The first row, in table order, of this address whose model and revision the block shows;
// -1 when none does.
int32_t MatchControllerRow(uint16_t romIdAddress, const uint8_t *block);

// 1 and the eight ControllerIdBytes when a row matched, 0 with nothing written otherwise.
int32_t IdentifyController(DeviceObject device, uint8_t *idBytes);

} // namespace tevra
