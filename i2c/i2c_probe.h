// ProbeExtensionUnit: the one-time look for the extension unit that opens every I2C operation.
#pragma once

#include "channel/device_object.h"

namespace tevra {

// Runs while ProbeMarker is 0: up to two scans, each followed by a test register read.
void ProbeExtensionUnit(DeviceObject device);

} // namespace tevra
