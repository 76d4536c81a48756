// The topology scan for the device-specific node that answers the extension unit's set.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

// Lowest node id that passes the type test and the support probe; false when none does.
bool ScanForExtensionUnitNode(DeviceObject device, uint32_t *nodeFound);

} // namespace tevra
