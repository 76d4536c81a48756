// I2cBus: the addressed device takes each transaction; nobody answering is a NACK.
#include "sim/i2c_bus.h"

namespace tevra::sim {

// Hands each transaction to the device attached under exactly that slave byte, framed by its start
// and stop, and logs one entry per transaction while recording, even when nobody answers.
I2cDevice *I2cBus::deviceAt(uint8_t slaveByte) const
{
	auto found = devices_.find(slaveByte);
	return found == devices_.end() ? nullptr : found->second;
}

bool I2cBus::write(uint8_t slaveByte, const uint8_t *bytes, unsigned count)
{
	I2cTransfer transfer{slaveByte, false, {}, false};
	I2cDevice *device = deviceAt(slaveByte);
	if (device) {
		device->start(false);
		transfer.acknowledged = true;
		for (unsigned i = 0; i < count && transfer.acknowledged; ++i) {
			// A refused byte is logged too: when the second of three is refused, the entry holds
			// two and the third is never sent.
			if (recording_)
				transfer.bytes.push_back(bytes[i]);
			transfer.acknowledged = device->writeByte(bytes[i]);
		}
		device->stop();
	}
	log(transfer);
	return transfer.acknowledged;
}

// With no device the buffer keeps its old contents, so callers must check the result.
bool I2cBus::read(uint8_t slaveByte, uint8_t *bytes, unsigned count)
{
	I2cTransfer transfer{slaveByte, true, {}, false};
	I2cDevice *device = deviceAt(slaveByte);
	if (device) {
		device->start(true);
		transfer.acknowledged = true;
		for (unsigned i = 0; i < count; ++i) {
			bytes[i] = device->readByte();
			if (recording_)
				transfer.bytes.push_back(bytes[i]);
		}
		device->stop();
	}
	log(transfer);
	return transfer.acknowledged;
}

void I2cBus::refuse(uint8_t slaveByte, bool read)
{
	log(I2cTransfer{slaveByte, read, {}, false});
}

void I2cBus::log(const I2cTransfer &transfer)
{
	if (recording_)
		transfers_.push_back(transfer);
}

} // namespace tevra::sim
