// Test fixture: a board with the I2C master, sensors on its bus, and helpers to read traces.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "i2c/i2c_master_registers.h"
#include "sim/board.h"
#include "sim/default_image_sensor.h"
#include "tests/library_state.h"

namespace tevra::test {

// What the library had loaded into the master when it wrote the start register.
struct LoadedTransaction {
	uint8_t command;
	std::array<uint8_t, I2cDataWindowLength> window;
	bool operator==(const LoadedTransaction &) const = default;
};

inline void PrintTo(const LoadedTransaction &t, std::ostream *out)
{
	char text[48];
	std::snprintf(text, sizeof(text), "{%02X: %02X %02X %02X %02X %02X}", t.command,
	              t.window[0], t.window[1], t.window[2], t.window[3], t.window[4]);
	*out << text;
}

// A sensor with 8-bit register addresses whose 256 registers are all writable.
inline sim::I2cSensorConfig FlatSensor8(uint8_t slaveByte)
{
	std::vector<uint8_t> values(256);
	for (unsigned i = 0; i < values.size(); ++i)
		values[i] = uint8_t(0xA0 ^ i);
	return {slaveByte, 1, {{0x00, values, true}}};
}

class I2cTest : public ::testing::Test
{
protected:
	static constexpr uint8_t Sensor16Slave = sim::DefaultSensorSlave;
	static constexpr uint8_t Sensor8Slave = 0x42;

	I2cTest()
	{
		ResetLibraryState();
		board.record(true);
	}
	~I2cTest() override { EXPECT_EQ(camera.outstandingReferences(), 0); }

	void *device() { return board.device(); }
	// Marks the probe as done, so that traces show the I2C master alone.
	void probed()
	{
		ProbeMarker = 1;
		camera.trace().clear();
		board.i2cBus().clearTransfers();
	}
	std::vector<std::string> log() const { return camera.trace().registerLog(); }

	std::vector<LoadedTransaction> loaded() const
	{
		std::vector<LoadedTransaction> out;
		LoadedTransaction current{};
		for (const sim::RegisterAccess &access : camera.trace().registers) {
			if (!access.write)
				continue;
			if (access.address == I2cControl)
				current.command = access.value;
			else if (access.address >= I2cDataWindow &&
			         access.address <= I2cDataWindowLast)
				current.window[access.address - I2cDataWindow] = access.value;
			else if (access.address == I2cStart)
				out.push_back(current);
		}
		return out;
	}

	sim::Board board;
	sim::Camera &camera = board.camera();
	sim::ScopedVirtualSleep virtualSleep{camera.clock()};
	sim::I2cSensor &sensor16 = board.fitSensor(sim::DefaultImageSensor());
	sim::I2cSensor &sensor8 = board.fitSensor(FlatSensor8(Sensor8Slave));
	sim::I2cMaster &master = board.i2cMaster();
};

} // namespace tevra::test
