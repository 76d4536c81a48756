// SimulatedCamera: a board of the simulator, loaded from and saved to the tool's state file.
#include "sim/simcam/simulated_camera.h"

#include <filesystem>
#include <stdexcept>

#include "platform/ks_guids.h"
#include "platform/ks_types.h"
#include "sim/board.h"
#include "sim/controller_profiles.h"
#include "sim/stand_in_parts.h"
#include "tools/tevra/files/file_names.h"
#include "tools/tevra/files/output_file.h"
#include "tools/tevra/files/sim_state.h"

namespace tevra::simcam {

namespace {

// HRESULT_FROM_WIN32(ERROR_BUSY): another process holds the camera.
constexpr HRESULT CameraBusy = HRESULT(0x800700AA);
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA): the state file no longer holds this camera.
constexpr HRESULT StateUnusable = HRESULT(0x8007000D);
// How the lock file names this process: the program that bound the camera, through us.
constexpr const char *HolderWords = "through tevra_simcam.dll";

} // namespace

SimulatedCamera::SimulatedCamera()
    : board_(sim::MakeDefaultBoard()), profile_(sim::DefaultControllerProfile().name),
      initialRegisters_(tool::CaptureRegisters(*board_))
{
	watchRequests();
}

void SimulatedCamera::watchRequests()
{
	board_->camera().faults().custom = [this](const sim::Call &call) {
		return beforeCall(call);
	};
}

std::optional<int32_t> SimulatedCamera::beforeCall(const sim::Call &call)
{
	if (stateFile_.empty() || !sim::IsRequest(call.kind) || lock_.held())
		return std::nullopt;
	std::string why;
	switch (lock_.tryTake(tool::LockFileBeside(stateFile_), true, why)) {
	case tool::FileLock::Outcome::Busy:
		return CameraBusy;
	case tool::FileLock::Outcome::Unavailable:
		// A folder that takes no lock file takes no save either.
		return std::nullopt;
	case tool::FileLock::Outcome::Taken:
		break;
	}
	lock_.describe(tool::HolderLine(tool::ThisProgramName(), HolderWords));
	if (!reload(why)) {
		lock_.release();
		return StateUnusable;
	}
	return std::nullopt;
}

bool SimulatedCamera::reload(std::string &error)
{
	std::error_code ignored;
	if (!std::filesystem::exists(tool::FilePath(stateFile_), ignored))
		return true;
	try {
		const tool::SimState state = tool::ReadSimState(stateFile_);
		if (tool::SimStateText(state) == savedText_)
			return true;
		// The camera's objects are out: only its contents can change under its users.
		if (state.profile != profile_ || state.part != board_->flash()->part().name) {
			error = "'" + stateFile_ + "' now holds another camera";
			return false;
		}
		tool::RestoreRegisters(*board_, initialRegisters_);
		tool::ApplySimState(state, *board_, stateFile_);
		savedText_ = stateText();
	} catch (const std::exception &failure) {
		error = failure.what();
		return false;
	}
	return true;
}

SimulatedCamera::~SimulatedCamera() = default;

void SimulatedCamera::setOuter(void *outerUnknown)
{
	outer_ = outerUnknown;
	board_->camera().setOuter(static_cast<IUnknown *>(outerUnknown));
}

bool SimulatedCamera::useStateFile(const std::string &path, std::string &error)
{
	std::error_code ignored;
	if (std::filesystem::exists(tool::FilePath(path), ignored)) {
		try {
			const tool::SimState state = tool::ReadSimState(path);
			const parts::FlashPart *part = sim::FindFlashPart(state.part);
			if (!part)
				throw std::runtime_error("unknown flash part '" + state.part + "'");
			// A state without a known profile name is a bare controller ("none").
			auto board =
			    sim::MakeDefaultBoard(sim::FindControllerProfile(state.profile), *part);
			std::vector<uint8_t> registers = tool::CaptureRegisters(*board);
			tool::ApplySimState(state, *board, path);
			board_ = std::move(board);
			watchRequests();
			initialRegisters_ = std::move(registers);
			profile_ = state.profile;
			savedText_ = stateText();
		} catch (const std::exception &failure) {
			error = failure.what();
			return false;
		}
		if (outer_)
			board_->camera().setOuter(static_cast<IUnknown *>(outer_));
	}
	stateFile_ = path;
	return true;
}

bool SimulatedCamera::save(std::string &error)
{
	if (stateFile_.empty())
		return true;
	try {
		// A camera that only answered questions leaves its file as it was.
		std::string text = stateText();
		if (text == savedText_)
			return true;
		const std::string why = tool::ReplaceFile(stateFile_, text);
		if (why.empty()) {
			savedText_ = std::move(text);
			return true;
		}
		error = "cannot write '" + stateFile_ + "': " + why;
	} catch (const std::exception &failure) {
		error = failure.what();
	}
	return false;
}

std::string SimulatedCamera::stateText()
{
	return tool::SimStateText(tool::CaptureSimState(*board_, profile_, initialRegisters_));
}

int32_t SimulatedCamera::queryKsInterface(const void *iid, void **out)
{
	const GUID &wanted = *static_cast<const GUID *>(iid);
	if (!(wanted == IID_IKsPropertySet || wanted == IID_IKsControl ||
	      wanted == IID_IKsTopologyInfo)) {
		*out = nullptr;
		return E_NOINTERFACE;
	}
	return static_cast<IUnknown *>(board_->device())->QueryInterface(&wanted, out);
}

int SimulatedCamera::outstandingReferences() const
{
	return board_->camera().outstandingReferences();
}

} // namespace tevra::simcam
