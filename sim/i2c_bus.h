// The sensor I2C bus behind the controller's master: devices by slave byte, and a log.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace tevra::sim {

// A device on the bus, as the controller's master and the driver's firmware both drive it.
class I2cDevice
{
public:
	virtual ~I2cDevice() = default;
	// A start condition that addressed this device, and the direction of what follows.
	virtual void start(bool read) = 0;
	// One byte from the master; false when the device does not acknowledge it.
	virtual bool writeByte(uint8_t byte) = 0;
	virtual uint8_t readByte() = 0;
	virtual void stop() = 0;
};

// One transaction as it went over the wire.
struct I2cTransfer {
	uint8_t slave = 0;
	bool read = false;
	std::vector<uint8_t> bytes; // written, or received
	bool acknowledged = false;  // every byte was; false when nobody answered the slave byte
};

class I2cBus
{
public:
	// The device answers a slave byte that equals this one exactly.
	void attach(uint8_t slaveByte, I2cDevice *device) { devices_[slaveByte] = device; }
	void detach(uint8_t slaveByte) { devices_.erase(slaveByte); }

	// Start, slave byte, the bytes, stop. False on the first byte not acknowledged.
	bool write(uint8_t slaveByte, const uint8_t *bytes, unsigned count);
	bool read(uint8_t slaveByte, uint8_t *bytes, unsigned count);
	// A transaction that nobody acknowledges, as when a device is busy or absent.
	void refuse(uint8_t slaveByte, bool read);

	// The log of transactions is kept only while recording, as the camera's trace is.
	void recordTransfers(bool on) { recording_ = on; }
	const std::vector<I2cTransfer> &transfers() const { return transfers_; }
	void clearTransfers() { transfers_.clear(); }

private:
	I2cDevice *deviceAt(uint8_t slaveByte) const;
	void log(const I2cTransfer &transfer);

	bool recording_ = false;

	std::map<uint8_t, I2cDevice *> devices_;
	std::vector<I2cTransfer> transfers_;
};

} // namespace tevra::sim
