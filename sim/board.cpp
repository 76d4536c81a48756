// Board: owns the hardware blocks and maps them into the camera's register space.
#include "sim/board.h"

namespace tevra::sim {

Board::Board(CameraConfig config) : camera_(std::move(config)) {}

Board::~Board() = default;

std::unique_ptr<Board> MakeDefaultBoard()
{
	return std::make_unique<Board>();
}

} // namespace tevra::sim
