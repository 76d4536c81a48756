// ClearLowBit, SetRegisterBit, WaitSpiReady and the bit and whole-value forms of the steps.
#include "flash/spi_engine.h"

#include "channel/extension_unit_channel.h"
#include "flash/spi_engine_registers.h"
#include "platform/sleep.h"

namespace tevra {

namespace {

// Indexed by bit number: entry 3 is 0x08.
constexpr uint8_t BitMasks[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
constexpr uint8_t BitCount = sizeof(BitMasks);

bool DriverFirstRead(RegisterAddress address, uint8_t *destination, DeviceObject device)
{
	return ReadRegisterReporting(address, destination, device);
}

bool DriverFirstWrite(RegisterAddress address, uint8_t value, DeviceObject device)
{
	return WriteRegisterReporting(address, value, device);
}

// Any result other than ChannelOk becomes false, which ends a step run with UnitFirstOps.
bool UnitFirstRead(RegisterAddress address, uint8_t *destination, DeviceObject device)
{
	return XuReadRegister(address, destination, device) == ChannelOk;
}

bool UnitFirstWrite(RegisterAddress address, uint8_t value, DeviceObject device)
{
	return XuWriteRegister(address, value, device) == ChannelOk;
}

// The accesses of one whole-value step, in order, and whether all of them succeeded.
class Step
{
public:
	Step(const RegisterOps &ops, DeviceObject device) : ops_(ops), device_(device) {}

	void write(RegisterAddress address, uint8_t value)
	{
		// The trailing `&& ok_` makes a failure stick: under DriverFirstOps later accesses still
		// run, but their success cannot turn the result back to true.
		if (goOn())
			ok_ = ops_.write(address, value, device_) && ok_;
	}
	void read(RegisterAddress address, uint8_t *destination)
	{
		if (goOn())
			ok_ = ops_.read(address, destination, device_) && ok_;
	}
	// Polls through WaitSpiReady whichever ops the step was given; a timeout counts as a failed
	// access.
	void waitReady()
	{
		if (goOn())
			ok_ = WaitSpiReady(device_) == 1 && ok_;
	}
	bool ok() const { return ok_; }

private:
	bool goOn() const { return ok_ || !ops_.stopAtFailure; }

	const RegisterOps &ops_;
	DeviceObject device_;
	bool ok_ = true;
};

} // namespace

// The last field is stopAtFailure: false carries a step through to its end after a failed access,
// true skips what is left of it.
const RegisterOps DriverFirstOps = {DriverFirstRead, DriverFirstWrite, false};
const RegisterOps UnitFirstOps = {UnitFirstRead, UnitFirstWrite, true};

// Read-modify-write that keeps bits 1 to 7. If the read stores nothing, the preset makes the value
// written 0x00.
void ClearLowBit(RegisterAddress address, DeviceObject device)
{
	uint8_t value = 0x00;
	ReadRegister(address, &value, device);
	value &= uint8_t(~BitMasks[0]);
	WriteRegister(address, value, device);
}

void SetRegisterBit(RegisterAddress address, uint8_t bit, DeviceObject device)
{
	uint8_t value = 0x00;
	ReadRegister(address, &value, device);
	// A bit number above 7 has no mask, so the value read is written back unchanged.
	if (bit < BitCount)
		value |= BitMasks[bit];
	WriteRegister(address, value, device);
}

int32_t WaitSpiReady(DeviceObject device)
{
	// The counter is a uint8_t, so SpiReadyPolls must stay at 255 or below, or a flash engine that
	// never gets ready would hold the loop forever.
	for (uint8_t polls = 0; polls < SpiReadyPolls;) {
		// Reset for each poll, so a read that stores nothing counts as not ready.
		uint8_t status = 0x00;
		ReadRegister(SpiStatus, &status, device);
		if (status & SpiReadyMask)
			return 1;
		Sleep(SpiReadyPollIntervalMs);
		++polls;
	}
	return 0;
}

void SpiEnable(DeviceObject device)
{
	SetRegisterBit(SpiEngineEnable, SpiEnableBit, device);
}

void SpiDisable(DeviceObject device)
{
	ClearLowBit(SpiEngineEnable, device);
}

// Chip select is active low: clearing the bit selects the flash, setting it releases.
void SpiSelect(DeviceObject device)
{
	ClearLowBit(SpiChipSelect, device);
}

void SpiRelease(DeviceObject device)
{
	SetRegisterBit(SpiChipSelect, SpiReleaseBit, device);
}

void SpiSendByte(uint8_t byte, DeviceObject device)
{
	// The byte has to be in place before the send bit starts the transfer. A timeout of the wait
	// is not reported.
	WriteRegister(SpiTxData, byte, device);
	SetRegisterBit(SpiTransfer, SpiSendBit, device);
	WaitSpiReady(device);
}

void SpiReceiveByte(uint8_t *destination, DeviceObject device)
{
	WriteRegister(SpiRxData, SpiRxCleared, device);
	SetRegisterBit(SpiTransfer, SpiReceiveBit, device);
	WaitSpiReady(device);
	// Read even after a timed-out wait; the caller cannot tell.
	ReadRegister(SpiRxData, destination, device);
}

// The whole-value forms write the register without reading it first, so its other bits are
// replaced, not kept.
bool SpiEnable(const RegisterOps &ops, DeviceObject device)
{
	Step step(ops, device);
	step.write(SpiEngineEnable, SpiEngineOn);
	return step.ok();
}

bool SpiDisable(const RegisterOps &ops, DeviceObject device)
{
	Step step(ops, device);
	step.write(SpiEngineEnable, SpiEngineOff);
	return step.ok();
}

bool SpiSelect(const RegisterOps &ops, DeviceObject device)
{
	Step step(ops, device);
	step.write(SpiChipSelect, SpiSelected);
	return step.ok();
}

bool SpiRelease(const RegisterOps &ops, DeviceObject device)
{
	Step step(ops, device);
	step.write(SpiChipSelect, SpiReleased);
	return step.ok();
}

bool SpiSendByte(const RegisterOps &ops, uint8_t byte, DeviceObject device)
{
	Step step(ops, device);
	step.write(SpiTxData, byte);
	step.write(SpiTransfer, SpiStartSend);
	step.waitReady();
	return step.ok();
}

// With UnitFirstOps a failure before the last access leaves `destination` untouched; with
// DriverFirstOps the read is still tried.
bool SpiReceiveByte(const RegisterOps &ops, uint8_t *destination, DeviceObject device)
{
	Step step(ops, device);
	step.write(SpiRxData, SpiRxCleared);
	step.write(SpiTransfer, SpiStartReceive);
	step.waitReady();
	step.read(SpiRxData, destination);
	return step.ok();
}

} // namespace tevra
