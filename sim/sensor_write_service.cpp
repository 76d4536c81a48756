// MakeSensorWriteHandler: the driver turns one SensorWriteProperty record into a bus write.
#include "sim/sensor_write_service.h"

#include <vector>

namespace tevra::sim {

// Builds a handler that checks a write record, lays out its address and value bytes, and sends
// them in one bus write. It holds the bus by reference, so the bus must outlive it.
SensorWriteHandler MakeSensorWriteHandler(I2cBus &bus, unsigned addressWidth)
{
	return [&bus, addressWidth](const SensorWrite &write) -> HRESULT {
		uint32_t addressLimit = addressWidth == 1 ? 0xFF : 0xFFFF;
		if (write.dataLength < 1 || write.dataLength > 2 || write.slaveAddress > 0xFF ||
		    write.address > addressLimit)
			return E_INVALIDARG;
		std::vector<uint8_t> bytes;
		// Width 2, address 0x3012 and two-byte value 0x01F4 give 30 12 01 F4.
		if (addressWidth == 2)
			bytes.push_back(uint8_t(write.address >> 8));
		bytes.push_back(uint8_t(write.address & 0xFF));
		if (write.dataLength == 2)
			bytes.push_back(uint8_t((write.value >> 8) & 0xFF));
		bytes.push_back(uint8_t(write.value & 0xFF));
		if (!bus.write(uint8_t(write.slaveAddress), bytes.data(), unsigned(bytes.size())))
			return HRESULT_ERROR_GEN_FAILURE;
		return S_OK;
	};
}

} // namespace tevra::sim
