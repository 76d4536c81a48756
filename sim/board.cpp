// Board: owns the hardware blocks and maps them into the camera's register space.
#include "sim/board.h"

namespace tevra::sim {

Board::Board(CameraConfig config) : camera_(std::move(config))
{
}

Board::Board(const ControllerProfile &profile, CameraConfig config)
    : camera_(std::move(config)),
      controller_(std::make_unique<ControllerHardware>(camera_, profile))
{
}

Board::~Board() = default;

std::unique_ptr<Board> MakeDefaultBoard()
{
	return MakeBoard(DefaultControllerProfile());
}

std::unique_ptr<Board> MakeBoard(const ControllerProfile &profile)
{
	return std::make_unique<Board>(profile);
}

} // namespace tevra::sim
