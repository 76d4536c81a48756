// The simulated camera and its files: a board of the model, loaded from and saved to them.
#include "tools/tevra/cameras/simulated_camera.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "platform/sleep.h"
#include "sim/board.h"
#include "files/replace_file.h"
#include "sim/virtual_clock.h"
#include "tools/tevra/cameras/camera_lock.h"
#include "tools/tevra/cli/errors.h"
#include "files/file_names.h"
#include "files/input_file.h"
#include "tools/tevra/files/output_file.h"
#include "sim/state/sim_state.h"

namespace tevra::tool {

namespace {

constexpr uint8_t Erased = 0xFF;

// A raw flash image: its bytes from address 0, the rest of the part erased.
std::vector<uint8_t> ReadFlashFile(const std::string &path, const parts::FlashPart &part,
                                   const char *what)
{
	std::vector<uint8_t> bytes = files::ReadInputFile(path, what, part.size);
	if (bytes.size() > part.size)
		throw UsageError(std::string(what) + " '" + path + "' holds more than the " +
		                 std::to_string(part.size) + " bytes of flash part " + part.name);
	return bytes;
}

bool Exists(const std::string &path)
{
	std::error_code error;
	return std::filesystem::exists(
	    std::filesystem::symlink_status(files::FilePath(path), error));
}

// The lock of the file a simulated camera is kept in; none for a camera kept nowhere.
files::FileLock LockKeptFile(const SimDeviceOptions &options, const GlobalOptions &global)
{
	const std::string &kept = options.stateFile.empty() ? options.flashFile : options.stateFile;
	if (kept.empty())
		return {};
	// A folder that takes no lock file takes no save either: such a camera is only looked
	// at, and its file is replaced whole by whoever saves it, so no lock is needed.
	std::string unavailable;
	return TakeCameraLock(files::LockFileBeside(kept), true, global, unavailable);
}

// clock=real: the library's Sleep moves the camera's clock as on the virtual one, and then
// waits until real time has caught up with the camera's; so does the end of the job, so that
// it takes at least a camera's time.
class RealTimeSleep
{
public:
	explicit RealTimeSleep(sim::VirtualClock &clock)
	    : clock_(clock), cameraStartUs_(clock.nowUs()),
	      wallStart_(std::chrono::steady_clock::now())
	{
		SetSleepHook(Sleep, this);
	}
	~RealTimeSleep() { SetSleepHook(nullptr, nullptr); }
	RealTimeSleep(const RealTimeSleep &) = delete;
	RealTimeSleep &operator=(const RealTimeSleep &) = delete;

	void catchUp() const
	{
		std::this_thread::sleep_until(
		    wallStart_ + std::chrono::microseconds(clock_.nowUs() - cameraStartUs_));
	}

private:
	static void Sleep(void *context, uint32_t ms)
	{
		auto &self = *static_cast<RealTimeSleep *>(context);
		self.clock_.sleep(ms);
		self.catchUp();
	}

	sim::VirtualClock &clock_;
	uint64_t cameraStartUs_;
	std::chrono::steady_clock::time_point wallStart_;
};

// A simulated camera whose Sleep runs on its virtual clock, so jobs finish at once. Its files
// are saved only when the camera changed, and a command that would change it is refused
// before it starts when they could not be.
class SimulatedDevice : public SimulatedCamera
{
public:
	SimulatedDevice(files::FileLock lock, GlobalOptions global,
	                std::unique_ptr<sim::Board> board, SimDeviceOptions options,
	                std::string profile, sim::RegisterImage registers, uint64_t flashFileSize)
	    : lock_(std::move(lock)), global_(std::move(global)), board_(std::move(board)),
	      options_(std::move(options)), profile_(std::move(profile)),
	      registers_(std::move(registers)), flashFileSize_(flashFileSize),
	      flash_(board_->flash()->contents()), state_(stateText())
	{
		if (options_.realClock)
			realSleep_.emplace(board_->camera().clock());
		else
			sleep_.emplace(board_->camera().clock());
	}
	~SimulatedDevice() override
	{
		board_->camera().trace().streamTo(nullptr);
		sleep_.reset();
		realSleep_.reset();
	}
	void *object() override { return board_->device(); }
	std::optional<uint64_t> requests() override { return board_->camera().requestCount(); }
	std::optional<uint64_t> clockUs() override { return board_->camera().clock().nowUs(); }
	std::optional<std::string> fittedFlashPart() override
	{
		if (!board_->flash())
			return std::nullopt;
		return board_->flash()->part().name;
	}
	sim::Board &board() override { return *board_; }

	void prepareChanges() override
	{
		for (const std::string *file : {&options_.flashFile, &options_.stateFile}) {
			if (file->empty())
				continue;
			std::string why = files::WhyNotReplaceable(*file);
			if (!why.empty())
				throw UsageError("the simulated camera could not be saved to '" +
				                 *file + "': " + why);
		}
	}

	void close() override
	{
		if (realSleep_)
			realSleep_->catchUp();
		// Saved again only when the camera changed since the last save (a server closes
		// once per client).
		if (!options_.flashFile.empty() && board_->flash()->contents() != flash_) {
			saveFlash();
			flash_ = board_->flash()->contents();
		}
		if (!options_.stateFile.empty()) {
			std::string now = stateText();
			if (now != state_) {
				save(options_.stateFile, now);
				state_ = std::move(now);
			}
		}
	}

	// A new state file whose camera the description shaped (its profile, part or image) is
	// written by the first command, even one that only looks: a later command that names the
	// file alone meets that camera, not a default one. So it must be savable before anything
	// is sent.
	void keepNewCamera()
	{
		prepareChanges();
		state_.clear();
	}

	// A save that fails keeps the lock: the camera's newest bytes are then only here.
	void letGo() override
	{
		close();
		lock_.release();
	}

	// What another process saved while the camera was let go replaces what this one holds;
	// the controller and the part stay, as they do for every command on a kept camera.
	void takeBack() override
	{
		if (lock_.held())
			return;
		// A server does not stall its other connections waiting: the import is refused
		// and the peer may try again.
		GlobalOptions atOnce = global_;
		atOnce.waitSeconds = 0;
		lock_ = LockKeptFile(options_, atOnce);
		try {
			reload();
		} catch (...) {
			// Not taken back: the next import tries again, and reloads again.
			lock_.release();
			throw;
		}
	}

private:
	void reload()
	{
		if (!options_.stateFile.empty() && Exists(options_.stateFile)) {
			sim::RestoreSimState(sim::ReadSimState(options_.stateFile), *board_,
			                     profile_, registers_, options_.stateFile);
			state_ = stateText();
		}
		if (!options_.flashFile.empty() && Exists(options_.flashFile)) {
			std::vector<uint8_t> contents = ReadFlashFile(
			    options_.flashFile, board_->flash()->part(), "flash file");
			contents.resize(board_->flash()->part().size, Erased);
			board_->flash()->contents() = contents;
			flash_ = std::move(contents);
		}
	}

	std::string stateText()
	{
		return options_.stateFile.empty()
		           ? ""
		           : sim::SimStateText(sim::CaptureSimState(*board_, profile_, registers_));
	}

	void saveFlash()
	{
		const std::vector<uint8_t> &contents = board_->flash()->contents();
		save(options_.flashFile, std::string(contents.begin(), contents.end()));
		if (flashFileSize_ && flashFileSize_ != contents.size())
			std::fprintf(
			    stderr,
			    "note: flash file '%s' grew from %llu to %zu bytes, the size of "
			    "flash part %s\n",
			    options_.flashFile.c_str(), (unsigned long long)flashFileSize_,
			    contents.size(), board_->flash()->part().name.c_str());
		flashFileSize_ = contents.size();
	}

	static void save(const std::string &path, const std::string &text)
	{
		std::string why = files::ReplaceFile(path, text);
		if (!why.empty())
			throw DeviceError("cannot save the simulated camera to '" + path +
			                  "': " + why);
	}

	files::FileLock lock_; // first: let go only after the last save
	GlobalOptions global_;
	std::unique_ptr<sim::Board> board_;
	std::optional<sim::ScopedVirtualSleep> sleep_;
	std::optional<RealTimeSleep> realSleep_;
	SimDeviceOptions options_;
	std::string profile_;
	sim::RegisterImage registers_; // a new camera's, of this profile
	uint64_t flashFileSize_;       // the flash file's size when it was loaded; 0 when new
	std::vector<uint8_t> flash_;   // the flash as it was loaded
	std::string state_;            // the state file's text as it was loaded
};

} // namespace

std::unique_ptr<SimulatedCamera> OpenSimulatedCamera(const SimDeviceOptions &options,
                                                     const GlobalOptions &global)
{
	// Held before the camera's files are read: what another run saves is not lost to this one.
	files::FileLock lock = LockKeptFile(options, global);
	const sim::ControllerProfile *profile =
	    options.profileGiven ? options.profile : &sim::DefaultControllerProfile();
	const parts::FlashPart *part = options.part ? options.part : &sim::DefaultFlashPart();

	// A state file, once there, is the camera: the options may only repeat what it says.
	std::optional<sim::SimState> state;
	if (!options.stateFile.empty() && Exists(options.stateFile)) {
		state = sim::ReadSimState(options.stateFile);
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
	sim::RegisterImage registers = sim::CaptureRegisters(*board);
	if (state)
		sim::ApplySimState(*state, *board, options.stateFile);
	const uint64_t flashFileSize = contents ? contents->size() : 0;
	for (auto *bytes : {&contents, &image})
		if (*bytes) {
			(*bytes)->resize(part->size, Erased);
			board->flash()->contents() = **bytes;
		}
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
	auto device = std::make_unique<SimulatedDevice>(std::move(lock), global, std::move(board),
	                                                options, ProfileName(profile),
	                                                std::move(registers), flashFileSize);
	if (!options.stateFile.empty() && !state &&
	    (options.profileGiven || options.part || !options.imageFile.empty()))
		device->keepNewCamera();
	return device;
}

sim::Board *SimulatedBoard(Device &device)
{
	auto *simulated = dynamic_cast<SimulatedCamera *>(&device.open());
	return simulated ? &simulated->board() : nullptr;
}

} // namespace tevra::tool
