// Device::Open: the simulated camera, the only device this build can open.
#include "tools/tevra/cli.h"

#include "sim/board.h"
#include "sim/virtual_clock.h"

namespace tevra::tool {

namespace {

// A simulated camera whose Sleep runs on its virtual clock, so jobs finish at once.
class SimulatedDevice : public Device
{
public:
	explicit SimulatedDevice(std::unique_ptr<sim::Board> board)
	    : board_(std::move(board)), sleep_(board_->camera().clock())
	{
	}
	void *object() override { return board_->device(); }
	sim::Camera *simulated() override { return &board_->camera(); }
	sim::Board &board() { return *board_; }

private:
	std::unique_ptr<sim::Board> board_;
	sim::ScopedVirtualSleep sleep_;
};

} // namespace

std::unique_ptr<Device> Device::Open(const std::string &spec)
{
	if (spec == "sim")
		return std::make_unique<SimulatedDevice>(sim::MakeDefaultBoard());
	throw UsageError("unknown device '" + spec + "' (this build knows: sim)");
}

} // namespace tevra::tool
