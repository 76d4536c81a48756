// Board: owns the hardware blocks and maps them into the camera's register space.
#include "sim/board.h"

#include <algorithm>

#include "i2c/i2c_master_registers.h"
#include "sim/default_image_sensor.h"
#include "sim/firmware_image.h"
#include "sim/sensor_write_service.h"

namespace tevra::sim {

Board::Board(CameraConfig config) : camera_(std::move(config))
{
	camera_.registers().attach(I2cControl, I2cSetupMode, &i2cMaster_);
	camera_.registers().attach(SpiEngineFirstRegister, SpiEngineLastRegister, &spiEngine_);
}

Board::~Board()
{
	camera_.registers().detach(&spiEngine_);
	spiEngine_.connect(nullptr);
}

SpiFlash &Board::fitFlash(const FlashPart &part, unsigned writeProtectPin)
{
	spiEngine_.connect(nullptr);
	flash_ = std::make_unique<SpiFlash>(part, camera_.clock());
	camera_.gpio().setBoardLevel(writeProtectPin, true);
	flash_->wireWriteProtect(&camera_.gpio(), writeProtectPin);
	spiEngine_.connect(flash_.get());
	return *flash_;
}

void Board::removeFlash()
{
	spiEngine_.connect(nullptr);
	flash_.reset();
}

std::unique_ptr<Board> MakeBoardWithFlash(const FlashPart &part)
{
	auto board = std::make_unique<Board>();
	SpiFlash &flash = board->fitFlash(part);
	std::vector<uint8_t> image = MakeFirmwareImage();
	std::copy_n(image.begin(), std::min(image.size(), flash.contents().size()),
	            flash.contents().begin());
	return board;
}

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
	auto board = MakeBoardWithFlash(DefaultFlashPart());
	board->fitSensor(DefaultImageSensor());
	board->setSensorWriteService(true);
	return board;
}

} // namespace tevra::sim
