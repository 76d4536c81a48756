// Controller register access, property-set channel first and extension unit second.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

using RegisterAddress = uint16_t;

// The register operations of the exports: the property-set record carries the address whole.
bool ReadRegisterReporting(uint32_t address, uint8_t *destination, DeviceObject device);
bool WriteRegisterReporting(uint32_t address, uint8_t value, DeviceObject device);

// The same operations for the library's own sequences, which ignore the outcome.
void ReadRegister(RegisterAddress address, uint8_t *destination, DeviceObject device);
void WriteRegister(RegisterAddress address, uint8_t value, DeviceObject device);

} // namespace tevra
