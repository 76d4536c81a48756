// Device::Open: the simulated camera and its files, or a real camera through the camera finder.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/board.h"
#include "sim/virtual_clock.h"
#include "tools/tevra/camera_finder.h"
#include "tools/tevra/cli.h"
#include "tools/tevra/sim_device_options.h"
#include "tools/tevra/sim_state.h"

namespace tevra::tool {

namespace {

// A raw flash image: its bytes from address 0, the rest of the part erased.
std::vector<uint8_t> ReadFlashFile(const std::string &path, const sim::FlashPart &part,
                                   const char *what)
{
	std::ifstream file(path, std::ios::binary);
	if (!file)
		throw UsageError(std::string("cannot read ") + what + " '" + path + "'");
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
	                           std::istreambuf_iterator<char>());
	if (bytes.size() > part.size)
		throw UsageError(std::string(what) + " '" + path + "' holds " +
		                 std::to_string(bytes.size()) + " bytes, more than the " +
		                 std::to_string(part.size) + " of flash part " + part.name);
	bytes.resize(part.size, 0xFF);
	return bytes;
}

bool Exists(const std::string &path)
{
	std::error_code error;
	return std::filesystem::exists(path, error);
}

// A simulated camera whose Sleep runs on its virtual clock, so jobs finish at once.
class SimulatedDevice : public Device
{
public:
	SimulatedDevice(std::unique_ptr<sim::Board> board, SimDeviceOptions options,
	                std::string profile, const std::string &tracePath)
	    : board_(std::move(board)), sleep_(board_->camera().clock()),
	      options_(std::move(options)), profile_(std::move(profile))
	{
		if (tracePath.empty())
			return;
		trace_.reset(std::fopen(tracePath.c_str(), "w"));
		if (!trace_)
			throw UsageError("cannot write the trace to '" + tracePath + "'");
		board_->camera().trace().streamTo(trace_.get());
	}
	~SimulatedDevice() override { board_->camera().trace().streamTo(nullptr); }
	void *object() override { return board_->device(); }
	sim::Camera *simulated() override { return &board_->camera(); }
	sim::Board *simulatedBoard() override { return board_.get(); }

	void close() override
	{
		if (!options_.flashFile.empty() && !board_->flash()->saveImage(options_.flashFile))
			throw DeviceError("cannot save the simulated flash to '" +
			                  options_.flashFile + "'");
		if (!options_.stateFile.empty() &&
		    !WriteSimState(options_.stateFile, CaptureSimState(*board_, profile_)))
			throw DeviceError("cannot save the simulated camera to '" +
			                  options_.stateFile + "'");
	}

private:
	std::unique_ptr<sim::Board> board_;
	sim::ScopedVirtualSleep sleep_;
	SimDeviceOptions options_;
	std::string profile_;
	// unique_ptr calls this only for a non-null pointer, so a run without a trace closes nothing.
	struct CloseFile {
		void operator()(std::FILE *file) const { std::fclose(file); }
	};
	std::unique_ptr<std::FILE, CloseFile> trace_;
};

std::unique_ptr<Device> OpenSimulated(const SimDeviceOptions &options, const std::string &tracePath)
{
	const sim::ControllerProfile *profile =
	    options.profileGiven ? options.profile : &sim::DefaultControllerProfile();
	const sim::FlashPart *part = options.part ? options.part : &sim::DefaultFlashPart();

	// A state file, once there, is the camera: the options may only repeat what it says.
	std::optional<SimState> state;
	if (!options.stateFile.empty() && Exists(options.stateFile)) {
		state = ReadSimState(options.stateFile);
		if (options.profileGiven && ProfileName(profile) != state->profile)
			throw UsageError("state file '" + options.stateFile + "' holds a " +
			                 state->profile + " camera, not " + ProfileName(profile));
		if (options.part && options.part->name != state->part)
			throw UsageError("state file '" + options.stateFile +
			                 "' holds flash part " + state->part + ", not " +
			                 options.part->name);
		profile = state->profile == ProfileName(nullptr)
		              ? nullptr
		              : sim::FindControllerProfile(state->profile);
		part = sim::FindFlashPart(state->part);
	}
	std::optional<std::vector<uint8_t>> contents;
	if (!options.flashFile.empty() && Exists(options.flashFile))
		contents = ReadFlashFile(options.flashFile, *part, "flash file");
	std::optional<std::vector<uint8_t>> image;
	if (!options.imageFile.empty())
		image = ReadFlashFile(options.imageFile, *part, "image");

	auto board = sim::MakeDefaultBoard(profile, *part);
	if (state)
		ApplySimState(*state, *board, options.stateFile);
	if (contents)
		board->flash()->contents() = *contents;
	if (image)
		board->flash()->contents() = *image;
	if (options.unplugAt)
		board->camera().faults().unplugAt(*options.unplugAt);
	if (options.refuseAt)
		board->camera().faults().refuseRequest(*options.refuseAt);
	if (!options.interruptAt.empty())
		board->camera().faults().custom =
		    [presses =
		         options.interruptAt](const sim::Call &call) -> std::optional<HRESULT> {
			if (sim::IsRequest(call.kind) &&
			    std::find(presses.begin(), presses.end(), call.requestIndex) !=
			        presses.end())
				std::raise(SIGINT);
			return std::nullopt;
		};
	return std::make_unique<SimulatedDevice>(std::move(board), options, ProfileName(profile),
	                                         tracePath);
}

} // namespace

// The choice is made from a single listing, and the finder that produced it also opens the camera.
std::unique_ptr<Device> OpenCamera(const GlobalOptions &options)
{
	auto finder = MakeCameraFinder();
	const std::vector<CameraInfo> cameras = finder->list();
	return finder->open(SelectCamera(options.device, cameras, finder->searched()), options);
}

std::unique_ptr<Device> Device::Open(const GlobalOptions &options)
{
	if (options.device.rfind("sim", 0) == 0)
		return OpenSimulated(ParseSimDevice(options.device), options.trace);
	if (!options.trace.empty())
		throw UsageError("--trace FILE records the requests of a simulated camera only");
	return OpenCamera(options);
}

} // namespace tevra::tool
