// The running firmware's flash registers: the opcodes it programs with and its unlock key.
#pragma once

#include <cstdint>

namespace tevra {

constexpr uint16_t FlashWriteEnableOpcodeRegister = 0x05F3;
constexpr uint16_t FlashProgramOpcodeRegister = 0x05F5;
// FlashWriteKey goes into four consecutive registers from here, first byte first.
constexpr uint16_t FlashWriteKeyRegister = 0x05F8;

// The fixed unlock code that the firmware wants before it programs the flash; it is the
// same for every host and every controller, so it is part of the protocol.
constexpr unsigned FlashWriteKeyLength = 4;
constexpr uint8_t FlashWriteKey[FlashWriteKeyLength] = {0x5A, 0x5A, 0xA5, 0xA5};

} // namespace tevra
