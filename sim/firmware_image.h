// The recognisable firmware image that a default simulated board's flash holds.
#pragma once

#include <cstdint>
#include <vector>

namespace tevra::sim {

constexpr uint8_t FirmwareImageMagic[4] = {'T', 'V', 'F', 'W'};
constexpr uint32_t FirmwareImageLength = 32 * 1024;
constexpr uint32_t FirmwareImageVersion = 0x00010000;
constexpr uint32_t FirmwareImageHeaderLength = 16;

// A 16-byte header (magic, version, body length, body checksum, all little-endian) and a
// counting pattern, FirmwareImageLength bytes in all; the rest of the flash stays erased.
std::vector<uint8_t> MakeFirmwareImage();
// Another build of it: its version in the header, and `length` bytes in all (at least the
// header's). The low half of the version shifts the pattern, so two builds differ throughout.
std::vector<uint8_t> MakeFirmwareImage(uint32_t version, uint32_t length);

} // namespace tevra::sim
