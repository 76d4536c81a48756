// A simulated camera board: the camera's controller and the hardware fitted around it.
#pragma once

#include <memory>

#include "sim/camera.h"
#include "sim/controller_hardware.h"

namespace tevra::sim {

class Board
{
public:
	// A bare camera: register space, GPIO and extension unit, no controller model.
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

private:
	Camera camera_;
	std::unique_ptr<ControllerHardware> controller_;
};

// The camera the tool and the demos use when no other is asked for.
std::unique_ptr<Board> MakeDefaultBoard();
// A camera with any controller, for tests and for the tool's choice of profile.
std::unique_ptr<Board> MakeBoard(const ControllerProfile &profile);

} // namespace tevra::sim
