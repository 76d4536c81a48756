// The SPI engine routines and the six steps every flash command sequence is made of.
#pragma once

#include <cstdint>

#include "channel/device_object.h"
#include "channel/register_access.h"

namespace tevra {

// Register routines, always through ReadRegister and WriteRegister. A failed read leaves the
// preset 0x00, so ClearLowBit then writes 0x00 and SetRegisterBit the bit's mask alone.
void ClearLowBit(RegisterAddress address, DeviceObject device);
// Bit numbers above 7 select no mask: the value read is written back unchanged.
void SetRegisterBit(RegisterAddress address, uint8_t bit, DeviceObject device);
// 1 once SpiStatus shows the byte done, 0 after SpiReadyPolls polls, each not-ready poll
// followed by a sleep.
int32_t WaitSpiReady(DeviceObject device);

// The bit forms: read-modify-write of the one bit, through ReadRegister and WriteRegister.
// None reports an outcome, and the result of WaitSpiReady is ignored.
void SpiEnable(DeviceObject device);
void SpiDisable(DeviceObject device);
void SpiSelect(DeviceObject device);
void SpiRelease(DeviceObject device);
void SpiSendByte(uint8_t byte, DeviceObject device);
// A failed read of SpiRxData leaves *destination as ReadRegister leaves it.
void SpiReceiveByte(uint8_t *destination, DeviceObject device);

// The register operations a whole-value step writes and reads through, and whether the step
// gives up at its first refused access or engine time-out. WaitSpiReady is the same routine
// in every form: its polls always go through ReadRegister.
struct RegisterOps {
	bool (*read)(RegisterAddress address, uint8_t *destination, DeviceObject device);
	bool (*write)(RegisterAddress address, uint8_t value, DeviceObject device);
	bool stopAtFailure;
};

// ReadRegister and WriteRegister (the driver first): every access of a step is made.
extern const RegisterOps DriverFirstOps;
// XuReadRegister and XuWriteRegister (the extension unit first): a step ends at its first
// failure.
extern const RegisterOps UnitFirstOps;

// The whole-value forms write whole registers. Each returns true when every access it made
// succeeded and, for a byte sent or received, the engine reported ready.
bool SpiEnable(const RegisterOps &ops, DeviceObject device);
bool SpiDisable(const RegisterOps &ops, DeviceObject device);
bool SpiSelect(const RegisterOps &ops, DeviceObject device);
bool SpiRelease(const RegisterOps &ops, DeviceObject device);
bool SpiSendByte(const RegisterOps &ops, uint8_t byte, DeviceObject device);
bool SpiReceiveByte(const RegisterOps &ops, uint8_t *destination, DeviceObject device);

} // namespace tevra
