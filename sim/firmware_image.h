// The recognisable firmware image that a default simulated board's flash holds.
#pragma once

#include <cstdint>
#include <vector>

namespace tevra::sim {

constexpr uint8_t FirmwareImageMagic[4] = {'T', 'V', 'F', 'W'};
constexpr uint32_t FirmwareImageLength = 32 * 1024;

// A 16-byte header (magic, version, body length, body checksum, all little-endian) and a
// counting pattern, FirmwareImageLength bytes in all; the rest of the flash stays erased.
std::vector<uint8_t> MakeFirmwareImage();

} // namespace tevra::sim
