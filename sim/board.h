// A simulated camera board: the camera's controller and the hardware fitted around it.
#pragma once

#include <memory>

#include "sim/camera.h"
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

	// The controller's SPI engine and the flash on its bus (none until one is fitted).
	SpiEngine &spiEngine() { return spiEngine_; }
	SpiFlash *flash() { return flash_.get(); }
	// Replaces the flash with an erased one of this part, its WP# on a GPIO pin that the
	// board pulls high.
	SpiFlash &fitFlash(const FlashPart &part,
	                   unsigned writeProtectPin = DefaultWriteProtectPin);
	void removeFlash();

private:
	Camera camera_;
	SpiEngine spiEngine_;
	std::unique_ptr<SpiFlash> flash_;
};

// A board whose flash, of this part, holds the firmware image.
std::unique_ptr<Board> MakeBoardWithFlash(const FlashPart &part);
// The camera the tool and the demos use when no other is asked for: the default flash part
// holding the firmware image.
std::unique_ptr<Board> MakeDefaultBoard();

} // namespace tevra::sim
