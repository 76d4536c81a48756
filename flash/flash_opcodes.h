// The SPI NOR flash commands the library sends, and the bytes that travel with them.
#pragma once

#include <cstdint>

namespace tevra {

// Identification: manufacturer id then device id bytes.
constexpr uint8_t FlashReadJedecId = 0x9F;     // no address; two device id bytes
constexpr uint8_t FlashReadIdShort = 0x15;     // no address; one device id byte
constexpr uint8_t FlashReadIdAddressed = 0x90; // three address bytes first
constexpr uint8_t FlashReadSignature = 0xAB;   // three dummy bytes first

// Read, program and erase: each is followed by three address bytes, most significant first.
constexpr uint8_t FlashRead = 0x03;
constexpr uint8_t FlashPageProgram = 0x02;          // up to one page of data
constexpr uint8_t FlashAutoIncrementProgram = 0xAF; // one byte; later 0xAF carry one byte each
constexpr uint8_t FlashSectorErase = 0x20;          // 4 KiB
constexpr uint8_t FlashBlockErase = 0xD8;
constexpr uint8_t FlashAlternateSectorErase = 0xD7; // 4 KiB on the parts that use it

// Write enable latch and status register.
constexpr uint8_t FlashWriteEnable = 0x06;
constexpr uint8_t FlashWriteDisable = 0x04;
constexpr uint8_t FlashReadStatus = 0x05;
constexpr uint8_t FlashWriteStatus = 0x01;       // one status byte
constexpr uint8_t FlashEnableWriteStatus = 0x50; // needed before 0x01 on some parts
constexpr uint8_t FlashStatusBusy = 0x01;        // write or erase in progress

constexpr uint8_t FlashAddressBytes = 3;
// Three address bytes reach 16 MiB; a range past that would wrap to the start of the flash.
constexpr int64_t FlashAddressSpan = int64_t(1) << 24;
constexpr uint32_t FlashPageSize = 256;
constexpr uint32_t FlashSmallPageSize = 32;    // the page of the few parts with a small buffer
constexpr uint32_t FlashSectorSize = 4 * 1024; // what 0x20 and 0xD7 erase
// Sent for address and dummy bytes that carry nothing.
constexpr uint8_t FlashDummyByte = 0x00;
// A JEDEC manufacturer id of this value means: the real id follows.
constexpr uint8_t FlashContinuationCode = 0x7F;

} // namespace tevra
