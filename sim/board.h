// A simulated camera board: the camera's controller and the hardware fitted around it.
#pragma once

#include <memory>
#include <vector>

#include "sim/camera.h"
#include "sim/controller_hardware.h"
#include "sim/stand_in_parts.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_master.h"
#include "sim/i2c_sensor.h"
#include "sim/spi_engine.h"
#include "sim/spi_flash.h"

namespace tevra::sim {

class Board
{
public:
	// A bare camera: register space, GPIO, I2C master, SPI engine, no controller model.
	explicit Board(CameraConfig config = {});
	// A camera whose controller is built to the profile, its firmware running.
	explicit Board(const ControllerProfile &profile, CameraConfig config = {});
	~Board();
	Board(const Board &) = delete;
	Board &operator=(const Board &) = delete;

	Camera &camera() { return camera_; }
	void *device() { return camera_.device(); }
	// Null on a bare camera.
	ControllerHardware *controller() { return controller_.get(); }

	// The controller's I2C master and the sensor bus it drives.
	I2cMaster &i2cMaster() { return i2cMaster_; }
	I2cBus &i2cBus() { return i2cBus_; }
	// Puts a sensor on the bus, answering its slave byte.
	I2cSensor &fitSensor(I2cSensorConfig config);
	const std::vector<std::unique_ptr<I2cSensor>> &sensors() const { return sensors_; }
	// Whether the driver serves SensorWriteProperty, and the address width it was built for.
	void setSensorWriteService(bool serve, unsigned addressWidth = 2);

	// The controller's SPI engine and the flash on its bus (none until one is fitted). The
	// firmware, where there is one, drives the same flash.
	SpiEngine &spiEngine() { return spiEngine_; }
	SpiFlash *flash() { return flash_.get(); }
	// Replaces the flash with an erased one of this part, its WP# on a GPIO pin that the
	// board pulls high.
	SpiFlash &fitFlash(const parts::FlashPart &part,
	                   unsigned writeProtectPin = DefaultWriteProtectPin);
	void removeFlash();

	// Turns on (or off) the camera's trace, the flash's command log and the I2C bus's log,
	// for a flash fitted later too. All are off on a new board.
	void record(bool on);

private:
	void connectFlash(SpiFlash *flash);

	I2cBus i2cBus_;
	I2cMaster i2cMaster_{i2cBus_};
	std::vector<std::unique_ptr<I2cSensor>> sensors_;
	Camera camera_;
	SpiEngine spiEngine_;
	std::unique_ptr<SpiFlash> flash_;
	std::unique_ptr<ControllerHardware> controller_;
	bool recording_ = false;
};

// A bare board whose flash, of this part, holds the firmware image.
std::unique_ptr<Board> MakeBoardWithFlash(const parts::FlashPart &part);
// A camera with any controller, for tests and for the tool's choice of profile.
std::unique_ptr<Board> MakeBoard(const ControllerProfile &profile);
// The camera the tool and the demos use when no other is asked for: the default controller
// profile, the default flash part holding the firmware image, and an image sensor with
// 16-bit register addresses at slave byte 0x6C, whose writes the driver also serves.
std::unique_ptr<Board> MakeDefaultBoard();
// The default camera with another controller (null: a bare controller without ROM or
// firmware) and another flash part, which holds the firmware image as far as it fits.
std::unique_ptr<Board> MakeDefaultBoard(const ControllerProfile *profile,
                                        const parts::FlashPart &part);

} // namespace tevra::sim
