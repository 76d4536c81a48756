// A simulated camera board: the camera's controller and the hardware fitted around it.
#pragma once

#include <memory>

#include "sim/camera.h"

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

private:
	Camera camera_;
};

// The camera the tool and the demos use when no other is asked for.
std::unique_ptr<Board> MakeDefaultBoard();

} // namespace tevra::sim
