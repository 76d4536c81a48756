// Board: owns the hardware blocks and maps them into the camera's register space.
#include "sim/board.h"

#include <algorithm>

#include "sim/default_image_sensor.h"
#include "sim/firmware_image.h"
#include "sim/sensor_write_service.h"

namespace tevra::sim {

Board::Board(CameraConfig config) : camera_(std::move(config))
{
	camera_.registers().attach(I2cMasterFirstRegister, I2cMasterLastRegister, &i2cMaster_);
	camera_.registers().attach(SpiEngineFirstRegister, SpiEngineLastRegister, &spiEngine_);
}

Board::Board(const ControllerProfile &profile, CameraConfig config) : Board(std::move(config))
{
	controller_ = std::make_unique<ControllerHardware>(camera_, profile);
}

Board::~Board()
{
	connectFlash(nullptr);
	// spiEngine_ is declared after camera_ and so destroyed before it; without the detach the
	// register space would outlive a block it still points to.
	camera_.registers().detach(&spiEngine_);
	camera_.registers().detach(&i2cMaster_);
}

void Board::connectFlash(SpiFlash *flash)
{
	spiEngine_.connect(flash);
	if (controller_)
		controller_->firmware().attachFlash(flash, flash ? flash->part().pageSize
		                                                 : parts::DefaultFlashPageSize);
}

SpiFlash &Board::fitFlash(const parts::FlashPart &part, unsigned writeProtectPin)
{
	connectFlash(nullptr);
	flash_ = std::make_unique<SpiFlash>(part, camera_.clock());
	camera_.gpio().setBoardLevel(writeProtectPin, true);
	flash_->wireWriteProtect(&camera_.gpio(), writeProtectPin);
	flash_->recordCommands(recording_);
	connectFlash(flash_.get());
	return *flash_;
}

void Board::record(bool on)
{
	recording_ = on;
	camera_.trace().record(on);
	i2cBus_.recordTransfers(on);
	if (flash_)
		flash_->recordCommands(on);
}

void Board::removeFlash()
{
	connectFlash(nullptr);
	flash_.reset();
}

I2cSensor &Board::fitSensor(I2cSensorConfig config)
{
	// Each sensor has its own allocation, so the pointer on the bus and the returned reference
	// stay valid when the vector grows.
	sensors_.push_back(std::make_unique<I2cSensor>(std::move(config)));
	I2cSensor &sensor = *sensors_.back();
	i2cBus_.attach(sensor.slaveByte(), &sensor);
	return sensor;
}

void Board::setSensorWriteService(bool serve, unsigned addressWidth)
{
	// With the empty handler the camera answers SensorWriteProperty with HRESULT_ERROR_NOT_FOUND.
	camera_.setSensorWriteHandler(serve ? MakeSensorWriteHandler(i2cBus_, addressWidth)
	                                    : SensorWriteHandler());
}

namespace {

void LoadFirmwareImage(SpiFlash &flash)
{
	std::vector<uint8_t> image = MakeFirmwareImage();
	// The smaller size wins: a longer image is cut at the end of the flash, a shorter one leaves
	// the remaining contents as they were.
	std::copy_n(image.begin(), std::min(image.size(), flash.contents().size()),
	            flash.contents().begin());
}

} // namespace

std::unique_ptr<Board> MakeBoardWithFlash(const parts::FlashPart &part)
{
	auto board = std::make_unique<Board>();
	LoadFirmwareImage(board->fitFlash(part));
	return board;
}

std::unique_ptr<Board> MakeBoard(const ControllerProfile &profile)
{
	return std::make_unique<Board>(profile);
}

std::unique_ptr<Board> MakeDefaultBoard()
{
	return MakeDefaultBoard(&DefaultControllerProfile(), DefaultFlashPart());
}

std::unique_ptr<Board> MakeDefaultBoard(const ControllerProfile *profile,
                                        const parts::FlashPart &part)
{
	auto board = profile ? MakeBoard(*profile) : std::make_unique<Board>();
	LoadFirmwareImage(board->fitFlash(part));
	board->fitSensor(DefaultImageSensor());
	board->setSensorWriteService(true);
	return board;
}

} // namespace tevra::sim
