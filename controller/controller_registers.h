// Controller registers that identification senses: family id, variant probe bits, GPIO.
#pragma once

#include <cstdint>

namespace tevra {

constexpr uint16_t ChipIdRegister = 0x101F;
// Bit 4 of this register decides which id the ChipId register shows.
constexpr uint16_t ChipIdSourceRegister = 0x100A;
constexpr uint8_t ChipIdSourceBit = 0x10;
// Bits 4-6 of this register exist on one variant only: set, they read back.
constexpr uint16_t FeatureProbeRegister = 0x1185;
constexpr uint8_t FeatureProbeBits = 0x70;

constexpr uint16_t GpioInputRegister = 0x1005;
constexpr uint16_t GpioOutputRegister = 0x1006;
constexpr uint16_t GpioDirectionRegister = 0x1007; // a set bit makes the pin an output

} // namespace tevra
