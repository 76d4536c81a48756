// The flash parts a simulated board can carry: the real parts, and stand-ins that exist only
// in the model (for a library table row no known part answers, and a large part to measure on).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/flash_parts.h"

namespace tevra::sim {

// Records no known part answers to, each kept for the library table row whose ids it gives.
const std::vector<parts::FlashPart> &StandInParts();
// True for a record of StandInParts(), false for a real part.
bool IsStandIn(const parts::FlashPart &part);
// Every part a board can be fitted with by name: the real parts, then the stand-ins.
const std::vector<parts::FlashPart> &FlashCatalog();
// Null when no real part nor stand-in has that name.
const parts::FlashPart *FindFlashPart(const std::string &name);
// The part a default board carries: 512 KiB with 4 KiB sectors.
const parts::FlashPart &DefaultFlashPart();
constexpr uint32_t LargeBenchPartSize = 16 * 1024 * 1024;
// A 16 MiB flash for measuring only: the default part grown to 16 MiB. No real part is this
// one; the table of real parts holds none so large. It answers 0x9F alone, with an id whose
// capacity byte gives its size.
parts::FlashPart LargeBenchPart();

} // namespace tevra::sim
