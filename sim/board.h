// A simulated camera board: the camera's controller and the hardware fitted around it.
#pragma once

#include <memory>
#include <vector>

#include "sim/camera.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_master.h"
#include "sim/i2c_sensor.h"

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

private:
	// Declared before the camera, which maps the master and calls the driver's service.
	I2cBus i2cBus_;
	I2cMaster i2cMaster_{i2cBus_};
	std::vector<std::unique_ptr<I2cSensor>> sensors_;
	Camera camera_;
};

// The camera the tool and the demos use when no other is asked for: an image sensor with
// 16-bit register addresses at slave byte 0x6C, whose writes the driver also serves.
std::unique_ptr<Board> MakeDefaultBoard();

} // namespace tevra::sim
