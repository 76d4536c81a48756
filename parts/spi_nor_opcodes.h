// Opcodes of SPI NOR flash parts, as their datasheets list them.
#pragma once

#include <cstdint>

namespace tevra::parts::opcode {

constexpr uint8_t WriteStatus = 0x01;
constexpr uint8_t PageProgram = 0x02;
constexpr uint8_t Read = 0x03;
constexpr uint8_t WriteDisable = 0x04;
constexpr uint8_t ReadStatus = 0x05;
constexpr uint8_t WriteEnable = 0x06;
constexpr uint8_t ReadIdShort = 0x15;
constexpr uint8_t SectorErase = 0x20;
constexpr uint8_t EnableWriteStatus = 0x50;
constexpr uint8_t HalfBlockErase = 0x52;
constexpr uint8_t ChipErase = 0x60;
constexpr uint8_t OldChipErase = 0x62;
constexpr uint8_t AlternateChipErase = 0xC7;
constexpr uint8_t ReadIdAddressed = 0x90;
constexpr uint8_t ReadJedecId = 0x9F;
constexpr uint8_t ReadSignature = 0xAB;
constexpr uint8_t AutoIncrementProgram = 0xAF;
constexpr uint8_t AlternateSectorErase = 0xD7;
constexpr uint8_t BlockErase = 0xD8;

} // namespace tevra::parts::opcode
