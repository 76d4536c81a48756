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
	sim::Board *simulatedBoard() override { return board_.get(); }

private:
	std::unique_ptr<sim::Board> board_;
	sim::ScopedVirtualSleep sleep_;
};

} // namespace

std::unique_ptr<Device> Device::Open(const std::string &spec)
{
	if (spec == "sim")
		return std::make_unique<SimulatedDevice>(sim::MakeDefaultBoard());
	const std::string partPrefix = "sim:";
	if (spec.rfind(partPrefix, 0) == 0) {
		std::string name = spec.substr(partPrefix.size());
		if (const sim::FlashPart *part = sim::FindFlashPart(name))
			return std::make_unique<SimulatedDevice>(sim::MakeBoardWithFlash(*part));
		std::string known;
		for (const sim::FlashPart &catalogPart : sim::FlashCatalog())
			known += (known.empty() ? "" : ", ") + catalogPart.name;
		throw UsageError("no simulated flash part '" + name + "' (known: " + known + ")");
	}
	throw UsageError("unknown device '" + spec + "' (this build knows: sim, sim:PART)");
}

} // namespace tevra::tool
