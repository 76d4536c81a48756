// SpiEngine: chip select from the enable and select bits, one byte clocked per start.
#include "sim/spi_engine.h"

namespace tevra::sim {

namespace {
// Turns register writes into chip-select edges and byte transfers on the connected device. Writes
// to the enable and chip-select registers go through updateChipSelect, and a start bit goes
// through clockByte, which leaves the received byte and a fresh not-ready count for later reads.
constexpr uint8_t EnableBit = 0x01;
constexpr uint8_t ReleaseBit = 0x01;
constexpr uint8_t SendBit = 0x01;
constexpr uint8_t ReceiveBit = 0x02;
constexpr uint8_t StartBits = SendBit | ReceiveBit;
constexpr uint8_t ReadyBit = 0x01;
} // namespace

void SpiEngine::connect(SpiDevice *device)
{
	// The old device sees its command end before the swap, and the new one sees a command begin if
	// the line is already active.
	if (selected_ && device_)
		device_->deselect();
	device_ = device;
	if (selected_ && device_)
		device_->select();
}

uint8_t SpiEngine::read(uint16_t address)
{
	if (address != SpiStatusRegister)
		return plain(address);
	// No value means never ready, unlike a count of 0, which is ready at once.
	if (!notReadyPolls_)
		return 0x00;
	if (notReadyLeft_ > 0) {
		--notReadyLeft_;
		return 0x00;
	}
	return ReadyBit;
}

void SpiEngine::write(uint16_t address, uint8_t value)
{
	switch (address) {
	case SpiStatusRegister:
		return; // read-only
	case SpiTransferRegister:
		plain(address) = value & uint8_t(~StartBits);
		if (value & StartBits)
			clockByte(value);
		return;
	default:
		plain(address) = value;
		if (address == SpiEnableRegister || address == SpiChipSelectRegister)
			updateChipSelect();
		return;
	}
}

void SpiEngine::updateChipSelect()
{
	bool active =
	    (plain(SpiEnableRegister) & EnableBit) && !(plain(SpiChipSelectRegister) & ReleaseBit);
	// Only a change of level reaches the device, so rewriting the same value does not restart its
	// command.
	if (active == selected_)
		return;
	selected_ = active;
	if (!device_)
		return;
	if (active)
		device_->select();
	else
		device_->deselect();
}

void SpiEngine::clockByte(uint8_t start)
{
	if (!(plain(SpiEnableRegister) & EnableBit))
		return;
	uint8_t out = (start & SendBit) ? plain(SpiTxRegister) : SpiDummyByte;
	// A device that is not selected leaves MISO to its pull-up.
	uint8_t in = (selected_ && device_) ? device_->transfer(out) : 0xFF;
	if (start & ReceiveBit)
		plain(SpiRxRegister) = in;
	++bytesClocked_;
	// With 2 polls, the next two status reads return 0 and the third returns the ready bit.
	notReadyLeft_ = notReadyPolls_.value_or(0);
}

} // namespace tevra::sim
