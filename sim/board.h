// A simulated camera board: the camera's controller and the hardware fitted around it.
#pragma once

#include <memory>
#include <vector>

#include "sim/camera.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_master.h"
#include "sim/i2c_sensor.h"
#include "sim/flash_catalog.h"
#include "sim/spi_engine.h"
#include "sim/spi_flash.h"

namespace tevra::sim {

class Board
{
public:
	explicit Board(CameraConfig config = {});
	~Board();
	Board(const Board &) = delete;
	Board &operator=(const Board &) = delete;

	Camera &camera() { return camera_; }
	void *device() { return camera_.device(); }

	// The controller's I2C master and the sensor bus it drives.
	I2cMaster &i2cMaster() { return i2cMaster_; }
	I2cBus &i2cBus() { return i2cBus_; }
	// Puts a sensor on the bus, answering its slave byte.
	I2cSensor &fitSensor(I2cSensorConfig config);
	// Whether the driver serves SensorWriteProperty, and the address width it was built for.
	void setSensorWriteService(bool serve, unsigned addressWidth = 2);
	// The controller's SPI engine and the flash on its bus (none until one is fitted).
	SpiEngine &spiEngine() { return spiEngine_; }
	SpiFlash *flash() { return flash_.get(); }
	// Replaces the flash with an erased one of this part, its WP# on a GPIO pin that the
	// board pulls high.
	SpiFlash &fitFlash(const FlashPart &part,
	                   unsigned writeProtectPin = DefaultWriteProtectPin);
	void removeFlash();

private:
	// Declared before the camera, which maps the master and calls the driver's service.
	I2cBus i2cBus_;
	I2cMaster i2cMaster_{i2cBus_};
	std::vector<std::unique_ptr<I2cSensor>> sensors_;
	Camera camera_;
	SpiEngine spiEngine_;
	std::unique_ptr<SpiFlash> flash_;
};

// The camera the tool and the demos use when no other is asked for: an image sensor with
// 16-bit register addresses at slave byte 0x6C, whose writes the driver also serves.
// A board whose flash, of this part, holds the firmware image.
std::unique_ptr<Board> MakeBoardWithFlash(const FlashPart &part);
// The camera the tool and the demos use when no other is asked for: the default flash part
// holding the firmware image.
std::unique_ptr<Board> MakeDefaultBoard();

} // namespace tevra::sim
