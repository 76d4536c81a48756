// The controller's SPI engine registers, their bits and the whole values the library writes.
#pragma once

#include <cstdint>

#include "channel/register_access.h"

namespace tevra {

constexpr RegisterAddress SpiEngineEnable = 0x1080;
constexpr RegisterAddress SpiTransfer = 0x1081;
constexpr RegisterAddress SpiTxData = 0x1082;
constexpr RegisterAddress SpiRxData = 0x1083;
constexpr RegisterAddress SpiStatus = 0x1084;
// Mirror of the read command and its address, written only by the flash read.
constexpr RegisterAddress SpiReadCommand = 0x1088;
constexpr RegisterAddress SpiReadAddressHigh = 0x1089;   // address bits 16-23
constexpr RegisterAddress SpiReadAddressMiddle = 0x108A; // address bits 8-15
constexpr RegisterAddress SpiReadAddressLow = 0x108B;    // address bits 0-7
constexpr RegisterAddress SpiChipSelect = 0x1091;

// Bit numbers, for SetRegisterBit.
constexpr uint8_t SpiEnableBit = 0;    // of SpiEngineEnable
constexpr uint8_t SpiSendBit = 0;      // of SpiTransfer: send SpiTxData
constexpr uint8_t SpiReceiveBit = 1;   // of SpiTransfer: receive into SpiRxData
constexpr uint8_t SpiReleaseBit = 0;   // of SpiChipSelect: set releases the flash
constexpr uint8_t SpiReadyMask = 0x01; // of SpiStatus: the current byte is done

// Whole values of the whole-value steps.
constexpr uint8_t SpiEngineOn = 0x01;
constexpr uint8_t SpiEngineOff = 0x00;
constexpr uint8_t SpiSelected = 0x00;
constexpr uint8_t SpiReleased = 0x01;
constexpr uint8_t SpiStartSend = 0x01;
constexpr uint8_t SpiStartReceive = 0x02;
// Written to SpiRxData before every receive.
constexpr uint8_t SpiRxCleared = 0x00;

// The engine finishes a byte in microseconds; a request takes about a millisecond, so one
// poll normally finds it done. Give up after 50 polls 1 ms apart.
constexpr uint8_t SpiReadyPolls = 50;
constexpr uint32_t SpiReadyPollIntervalMs = 1;

} // namespace tevra
