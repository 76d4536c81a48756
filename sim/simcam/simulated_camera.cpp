// SimulatedCamera: a board of the simulator, loaded from and saved to its state file.
#include "sim/simcam/simulated_camera.h"

#include <filesystem>
#include <stdexcept>

#include "platform/ks_guids.h"
#include "platform/ks_types.h"
#include "sim/board.h"
#include "sim/controller_profiles.h"
#include "files/file_names.h"
#include "files/replace_file.h"
#include "sim/stand_in_parts.h"
#include "sim/state/sim_state.h"

namespace tevra::simcam {

namespace {

// HRESULT_FROM_WIN32(ERROR_BUSY): another process holds the camera.
constexpr HRESULT CameraBusy = HRESULT(0x800700AA);
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA): the state file no longer holds this camera.
constexpr HRESULT StateUnusable = HRESULT(0x8007000D);
// How the lock file names this process: the program that bound the camera, through us.
constexpr const char *HolderWords = "through tevra_simcam.dll";

} // namespace

// Starts as the default board, so the camera is usable without a state file. The register snapshot
// is taken before any request can change them and serves as the baseline for capturing state. It
// reads *board_, so board_ must be initialised first.
SimulatedCamera::SimulatedCamera()
    : board_(sim::MakeDefaultBoard()), profile_(sim::DefaultControllerProfile().name),
      initialRegisters_(sim::CaptureRegisters(*board_))
{
	watchRequests();
}

// The hook is stored in the board's camera, not here, so it has to be set again whenever board_ is
// replaced, as useStateFile does.
void SimulatedCamera::watchRequests()
{
	board_->camera().faults().custom = [this](const sim::Call &call) {
		return beforeCall(call);
	};
}

std::optional<int32_t> SimulatedCamera::beforeCall(const sim::Call &call)
{
	// The lock is taken at the first request and not when the filter is bound, so merely listing
	// cameras does not block another process. Once it is held, later requests leave here at once.
	if (stateFile_.empty() || !sim::IsRequest(call.kind) || lock_.held() || unlockable_)
		return std::nullopt;
	std::string why;
	switch (lock_.tryTake(files::LockFileBeside(stateFile_), true, why)) {
	case files::FileLock::Outcome::Busy:
		return CameraBusy;
	case files::FileLock::Outcome::Unavailable:
		// A folder that takes no lock file takes no save either: not asked again.
		unlockable_ = true;
		return std::nullopt;
	case files::FileLock::Outcome::Taken:
		break;
	}
	lock_.describe(files::HolderLine(files::ThisProgramName(), HolderWords));
	// Another process may have changed the file before the lock was ours, so the state is read
	// again. If that fails the lock is given back, and the next request starts over with both
	// steps.
	if (!reload(why)) {
		lock_.release();
		return StateUnusable;
	}
	return std::nullopt;
}

bool SimulatedCamera::reload(std::string &error)
{
	std::error_code ignored;
	if (!std::filesystem::exists(files::FilePath(stateFile_), ignored))
		return true;
	try {
		const sim::SimState state = sim::ReadSimState(stateFile_);
		// Compares the parsed state written out again, not the raw file, so a mere difference in
		// layout causes no restore.
		if (sim::SimStateText(state) == savedText_)
			return true;
		// Restores into the existing board instead of building a new one, because callers may
		// already hold interfaces of it.
		sim::RestoreSimState(state, *board_, profile_, initialRegisters_, stateFile_);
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

// Replaces the whole board, so no interface of the old one may be in use; CaptureFilter::Load
// checks this first. A path without a file is accepted: the current board stays, and a later save
// can create the file.
bool SimulatedCamera::useStateFile(const std::string &path, std::string &error)
{
	std::error_code ignored;
	if (std::filesystem::exists(files::FilePath(path), ignored)) {
		try {
			const sim::SimState state = sim::ReadSimState(path);
			const parts::FlashPart *part = sim::FindFlashPart(state.part);
			if (!part)
				throw std::runtime_error("unknown flash part '" + state.part + "'");
			// A state without a known profile name is a bare controller ("none").
			auto board =
			    sim::MakeDefaultBoard(sim::FindControllerProfile(state.profile), *part);
			// Has to come before ApplySimState, or the saved values would become the baseline. The
			// new board stays local until the state is applied, so a bad file leaves the current
			// one in place.
			std::vector<uint8_t> registers = sim::CaptureRegisters(*board);
			sim::ApplySimState(state, *board, path);
			board_ = std::move(board);
			watchRequests();
			initialRegisters_ = std::move(registers);
			profile_ = state.profile;
			savedText_ = stateText();
		} catch (const std::exception &failure) {
			error = failure.what();
			return false;
		}
		// The new board does not know the outer object yet, since setOuter reached only the board
		// it replaced.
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
		const std::string why = files::ReplaceFile(stateFile_, text);
		if (why.empty()) {
			// Updated only after a successful write, so a failed save still counts as unsaved and
			// can be tried again.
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
	return sim::SimStateText(sim::CaptureSimState(*board_, profile_, initialRegisters_));
}

int32_t SimulatedCamera::queryKsInterface(const void *iid, void **out)
{
	const GUID &wanted = *static_cast<const GUID *>(iid);
	// Only these three interfaces are passed on to the board's device; for any other the output is
	// cleared, as COM expects on failure.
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
