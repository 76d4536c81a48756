// The firmware's command selectors of the extension unit: memory, ROM and flash transfers.
#pragma once

#include <cstdint>

#include "channel/device_object.h"

namespace tevra {

// Node id of the extension unit that the last successful FindCommandNode found; 0 at load.
extern uint32_t CommandNode;

// Up to eight bytes in either direction at an 18-bit address.
constexpr uint32_t TransferSelector = 3;
// An eight-byte block at a 16-bit controller address.
constexpr uint32_t RomBlockSelector = 4;

// TransferPayload comes in two lengths: the memory commands carry one trailing byte more.
constexpr uint32_t MemoryTransferLength = 12;
constexpr uint32_t FlashTransferLength = 11;
constexpr uint32_t RomBlockPayloadLength = 12;

// Byte offsets within both payloads.
constexpr unsigned PayloadAddressLow = 0;
constexpr unsigned PayloadAddressMiddle = 1;
constexpr unsigned PayloadControl = 2; // TransferControl, or the ROM block's byte count
constexpr unsigned PayloadData = 3;

// TransferControl: direction, address bits 16-17, byte count.
constexpr uint8_t TransferReadBit = 0x80;
constexpr uint8_t TransferBankMask = 0x30;
constexpr unsigned TransferBankShift = 12; // address bits 16-17 land in control bits 4-5
constexpr uint8_t TransferCountMask = 0x0F;
constexpr uint8_t MaxTransferCount = 8;

constexpr uint32_t HighBankAddress = 0x10000; // address bit 16, set by HighBank
constexpr uint8_t RomBlockLength = 8;

uint8_t TransferControl(bool read, uint32_t address, uint8_t count);

int32_t FindCommandNode(DeviceObject device);
int32_t ReadMemoryRequest(DeviceObject device, uint32_t address, uint8_t count);
int32_t ReadMemoryResult(DeviceObject device, uint8_t *destination);
int32_t ReadRomBlock(DeviceObject device, uint16_t address, uint8_t *destination);
int32_t FirmwareFlashRead8(uint8_t addressMiddle, uint8_t addressLow, uint8_t *destination,
                           int32_t HighBank, DeviceObject device);
int32_t FirmwareFlashWrite8(uint8_t addressMiddle, uint8_t addressLow, const uint8_t *source,
                            int32_t HighBank, DeviceObject device);

} // namespace tevra
