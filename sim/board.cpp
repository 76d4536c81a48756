// Board: owns the hardware blocks and maps them into the camera's register space.
#include "sim/board.h"

#include "i2c/i2c_master_registers.h"
#include "sim/default_image_sensor.h"
#include "sim/sensor_write_service.h"

namespace tevra::sim {

Board::Board(CameraConfig config) : camera_(std::move(config))
{
	camera_.registers().attach(I2cControl, I2cSetupMode, &i2cMaster_);
}

Board::~Board() = default;

I2cSensor &Board::fitSensor(I2cSensorConfig config)
{
	sensors_.push_back(std::make_unique<I2cSensor>(std::move(config)));
	I2cSensor &sensor = *sensors_.back();
	i2cBus_.attach(sensor.slaveByte(), &sensor);
	return sensor;
}

void Board::setSensorWriteService(bool serve, unsigned addressWidth)
{
	camera_.setSensorWriteHandler(serve ? MakeSensorWriteHandler(i2cBus_, addressWidth)
	                                    : SensorWriteHandler());
}

std::unique_ptr<Board> MakeDefaultBoard()
{
	auto board = std::make_unique<Board>();
	board->fitSensor(DefaultImageSensor());
	board->setSensorWriteService(true);
	return board;
}

} // namespace tevra::sim
