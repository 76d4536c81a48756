// The flash's status register and plain commands to it: protection written by the part's own bits.
#pragma once

#include <cstdint>
#include <optional>

namespace tevra::parts {
struct FlashPart;
} // namespace tevra::parts

namespace tevra::tool {

// Status register bits that may protect blocks on a part not known (block protect, top/bottom,
// SRWD); WIP, WEL and the auto-increment bit say nothing about protection.
constexpr uint8_t UnknownPartProtectionBits = 0xBC;

// The bits that protect blocks on `part`: its block-protect and top/bottom bits and bit 7, not
// a read-only bit such as one that shows the WP# pin; the guess above for a part not known.
uint8_t ProtectionBitsOf(const parts::FlashPart *part);

// One command of `count` bytes in a selection of its own through the SPI engine, which must be
// enabled; the selection is released whatever happened.
bool SendFlashCommand(const uint8_t *bytes, unsigned count, void *device);

// Writes `value` into the status register through the SPI engine: write enable (and 0x50 on
// the parts that take a status write only after it), 0x01 and the byte, then waits while the
// part is busy. A part whose set SPRL lets a write change bit 7 alone gets one write clearing
// it first. Returns the status read afterwards; nothing when the camera did not answer.
std::optional<uint8_t> WriteFlashStatus(void *device, const parts::FlashPart *part, uint8_t value);

} // namespace tevra::tool
