// The flash jobs: units planned from what the flash holds, runs of them written in few calls.
#include "tools/tevra/jobs/flash_job.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "sim/camera.h"
#include "parts/flash_parts.h"
#include "tools/tevra/cli/cli.h"
#include "tools/tevra/cli/hex_text.h"
#include "tools/tevra/cli/progress.h"
#include "tools/tevra/jobs/flash_protection.h"

namespace tevra::tool {

namespace {

constexpr uint8_t Erased = 0xFF;
// Ranges a refusal lists before it gives only their count.
constexpr size_t RangesShown = 3;

// Ctrl-C: a count of presses, read between calls.
std::atomic<int> interrupts{0};
// Set once a job that Ctrl-C stopped has ended: the run is already on its way to exit 130,
// and a press more changes nothing.
volatile std::sig_atomic_t jobStopped = 0;
// With --json the one object a second Ctrl-C leaves on stdout.
volatile std::sig_atomic_t jsonReport = 0;
// The unfinished file a second Ctrl-C removes; set before the job, read by the handler only.
char partialFile[4096] = {};

extern "C" void OnInterrupt(int)
{
	std::signal(SIGINT, OnInterrupt); // some C libraries reset it at each signal
	if (jobStopped)
		return;
	if (interrupts.fetch_add(1) == 0) {
		static const char stopping[] =
		    "\ntevra: stopping after the current call; Ctrl-C again stops at once\n";
		ssize_t ignored = write(2, stopping, sizeof(stopping) - 1);
		(void)ignored;
		return;
	}
	static const char message[] = "\ntevra: stopped at once by a second Ctrl-C: what the flash "
	                              "holds in the job's range is not known\n";
	static const char json[] =
	    "{\"error\":\"stopped at once by a second Ctrl-C: what the "
	    "flash holds in the job's range is not known\",\"exitCode\":130}\n";
	ssize_t ignored = write(2, message, sizeof(message) - 1);
	if (jsonReport)
		ignored = write(1, json, sizeof(json) - 1);
	(void)ignored;
	if (partialFile[0])
		unlink(partialFile);
	_exit(ExitInterrupted);
}

void (*previousHandler)(int) = SIG_DFL;
int scopes = 0;

uint64_t UnitStart(const FlashJob &job, uint64_t address)
{
	return address / job.unit * job.unit;
}

uint64_t UnitEnd(const FlashJob &job, uint64_t address)
{
	return std::min(UnitStart(job, address) + job.unit, job.end);
}

// The most one call from `first` moves: its path's budget, in whole units.
uint64_t CallStep(const FlashJob &job, uint64_t first)
{
	uint64_t step = std::max<uint64_t>(PathAt(job, first).callBytes, job.unit);
	return (step + job.unit - 1) / job.unit * job.unit;
}

// The end of the call that begins at `first`: the next step boundary, the split between the
// paths, or `end`.
uint64_t CallEnd(const FlashJob &job, uint64_t first, uint64_t end)
{
	const uint64_t step = CallStep(job, first);
	uint64_t callEnd = std::min((first / step + 1) * step, end);
	if (job.upper && first < job.split)
		callEnd = std::min(callEnd, job.split);
	return callEnd;
}

void CheckInterrupt(const std::string &state)
{
	if (InterruptRequested())
		throw Interrupted("interrupted (Ctrl-C): " + state);
}

// Reads [first, end) in calls of at most CallStep, stopping between calls after Ctrl-C.
void ReadRange(const FlashJob &job, uint64_t first, uint64_t end, uint8_t *buffer,
               Progress &progress, const std::string &stopState)
{
	for (uint64_t at = first; at < end;) {
		CheckInterrupt(stopState);
		const uint64_t callEnd = CallEnd(job, at, end);
		const FlashPath &path = PathAt(job, at);
		if (!path.read(uint32_t(at), buffer + (at - first), uint32_t(callEnd - at),
		               job.device))
			throw DeviceError("reading the flash at " + RangeText(at, callEnd) +
			                  " via " + path.name + " failed");
		progress.advance(callEnd - at);
		at = callEnd;
	}
}

bool AllErased(const uint8_t *bytes, size_t count)
{
	return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == Erased; });
}

// One erase unit of a write job.
struct Unit {
	uint64_t start;      // the unit's first byte
	uint64_t end;        // one past its last
	uint64_t imageFirst; // the part of it the image covers
	uint64_t imageEnd;
	bool partial;   // the image covers part of it only
	bool readOld;   // its old contents are needed
	bool unchanged; // it already holds what the write would program
	// The bytes a call programs in it: the whole unit, or only the image's part of it when
	// the rest may be erased.
	uint64_t first;
	uint64_t last;
};

// The plan of a write job: its units, the old contents of those partly outside the image, and
// what each call is to program.
class WritePlan
{
public:
	WritePlan(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
	          const WriteOptions &options)
	    : job_(job), offset_(offset), image_(image), options_(options)
	{
		const uint64_t end = uint64_t(offset) + image.size();
		for (uint64_t start = UnitStart(job, offset); start < end; start += job.unit) {
			Unit unit;
			unit.start = start;
			unit.end = UnitEnd(job, start);
			unit.imageFirst = std::max<uint64_t>(start, offset);
			unit.imageEnd = std::min(unit.end, end);
			unit.partial = unit.imageFirst > start || unit.imageEnd < unit.end;
			unit.readOld = (unit.partial && options.preserve) ||
			               options.skipUnchanged || job.programsWithoutErase;
			unit.unchanged = false;
			const bool whole = !unit.partial || options.preserve;
			unit.first = whole ? unit.start : unit.imageFirst;
			unit.last = whole ? unit.end : unit.imageEnd;
			units_.push_back(unit);
		}
	}

	std::vector<Unit> &units() { return units_; }
	uint64_t oldBytes() const
	{
		uint64_t total = 0;
		for (const Unit &unit : units_)
			total += unit.readOld ? unit.end - unit.start : 0;
		return total;
	}

	// Reads the old contents where they are needed, in as few calls as the runs of such units
	// allow, and settles which units are unchanged and which cannot be programmed.
	void readOld(Progress &progress)
	{
		std::vector<uint8_t> old;
		for (size_t i = 0; i < units_.size();) {
			if (!units_[i].readOld) {
				++i;
				continue;
			}
			size_t j = i;
			while (j < units_.size() && units_[j].readOld &&
			       (j == i || units_[j].start == units_[j - 1].end) &&
			       units_[j].end <= CallEnd(job_, units_[i].start, units_.back().end))
				++j;
			const uint64_t first = units_[i].start, end = units_[j - 1].end;
			old.resize(end - first);
			ReadRange(job_, first, end, old.data(), progress,
			          "the flash was not changed");
			for (size_t k = i; k < j; ++k)
				settle(units_[k], old.data() + (units_[k].start - first));
			i = j;
		}
	}

	// The bytes to program in [first, end), which lies within the job's units.
	void fill(uint64_t first, uint64_t end, uint8_t *out) const
	{
		const uint64_t imageEnd = offset_ + image_.size();
		for (uint64_t at = first; at < end; ++at) {
			if (at >= offset_ && at < imageEnd)
				out[at - first] = image_[at - offset_];
			else
				out[at - first] = keptByte(at);
		}
	}

	// Units that cannot be programmed, as merged ranges, and the first byte that shows why.
	std::vector<std::pair<uint64_t, uint64_t>> blocked;
	uint64_t blockedAt = 0;
	uint8_t blockedOld = 0, blockedNew = 0;

private:
	void settle(Unit &unit, const uint8_t *old)
	{
		if (unit.partial && options_.preserve)
			kept_.push_back(
			    {unit.start, std::vector<uint8_t>(old, old + (unit.end - unit.start))});
		std::vector<uint8_t> wanted(unit.last - unit.first);
		fill(unit.first, unit.last, wanted.data());
		const uint8_t *now = old + (unit.first - unit.start);
		unit.unchanged = std::equal(wanted.begin(), wanted.end(), now);
		if (unit.unchanged || !job_.programsWithoutErase)
			return;
		// Programming only clears bits: every byte must keep its 0s.
		for (size_t i = 0; i < wanted.size(); ++i) {
			if ((now[i] & wanted[i]) == wanted[i])
				continue;
			if (blocked.empty()) {
				blockedAt = unit.first + i;
				blockedOld = now[i];
				blockedNew = wanted[i];
			}
			if (!blocked.empty() && blocked.back().second == unit.start)
				blocked.back().second = unit.end;
			else
				blocked.push_back({unit.start, unit.end});
			return;
		}
	}

	uint8_t keptByte(uint64_t at) const
	{
		for (const auto &[start, bytes] : kept_)
			if (at >= start && at < start + bytes.size())
				return bytes[at - start];
		return Erased;
	}

	const FlashJob &job_;
	uint64_t offset_;
	const std::vector<uint8_t> &image_;
	const WriteOptions &options_;
	std::vector<Unit> units_;
	// What the units partly outside the image hold, to be written back: the first and last.
	std::vector<std::pair<uint64_t, std::vector<uint8_t>>> kept_;
};

// A call of the write phase: the range it programs, or a unit it only erases.
struct Call {
	uint64_t first;
	uint64_t end;
	bool eraseOnly;
};

std::vector<Call> PlanCalls(const FlashJob &job, std::vector<Unit> &units, const WritePlan &plan)
{
	std::vector<Call> calls;
	std::vector<uint8_t> bytes;
	for (const Unit &unit : units) {
		if (unit.unchanged)
			continue;
		bytes.resize(unit.last - unit.first);
		plan.fill(unit.first, unit.last, bytes.data());
		// Erasing alone leaves a whole unit of 0xFF without programming it.
		const bool eraseOnly =
		    PathAt(job, unit.first).eraseUnit && unit.first == unit.start &&
		    unit.last - unit.first == job.unit && AllErased(bytes.data(), bytes.size());
		const bool joins = !calls.empty() && !eraseOnly && !calls.back().eraseOnly &&
		                   calls.back().end == unit.first &&
		                   CallEnd(job, calls.back().first, UINT64_MAX) >= unit.last;
		if (joins)
			calls.back().end = unit.last;
		else
			calls.push_back({unit.first, unit.last, eraseOnly});
	}
	return calls;
}

// What a write job that stops leaves: the image from `start` up to the call that did not
// run or failed, and that call's range erased or half written when it failed.
std::string HeldState(uint64_t start, const Call &stopped, bool failed, const char *verb)
{
	const std::string done = std::string(verb) == "erase" ? " is erased" : " holds the image";
	std::string state;
	if (failed)
		state =
		    RangeText(stopped.first, stopped.end) + " may now be erased or half written";
	if (stopped.first > start)
		state += (failed ? "; " : "") + RangeText(start, stopped.first) + done +
		         (failed ? "" : ", what follows its old contents");
	if (!failed && stopped.first <= start)
		return "nothing was written";
	return state + ". " +
	       (std::string(verb) == "erase" ? "Erase the range" : "Write the image") + " again";
}

std::string Refusal(const FlashJob &job, const WritePlan &plan, const WriteOptions &options)
{
	std::string ranges;
	for (size_t i = 0; i < plan.blocked.size() && i < RangesShown; ++i)
		ranges +=
		    (i ? ", " : "") + RangeText(plan.blocked[i].first, plan.blocked[i].second);
	if (plan.blocked.size() > RangesShown)
		ranges += " and " + std::to_string(plan.blocked.size() - RangesShown) + " more";
	const bool erase = std::string(options.verb) == "erase";
	char why[128];
	if (erase)
		std::snprintf(why, sizeof(why), "at %s the flash holds 0x%02X",
		              AddressText(plan.blockedAt).c_str(), plan.blockedOld);
	else
		std::snprintf(why, sizeof(why),
		              "at %s the flash holds 0x%02X, and 0x%02X needs bits it has at 0",
		              AddressText(plan.blockedAt).c_str(), plan.blockedOld,
		              plan.blockedNew);
	return "refused: flash type " + std::to_string(job.flashType) +
	       " is programmed without an erase, so " +
	       (erase ? "nothing sets its bits back to 1, and " + ranges + " is not blank ("
	              : "a write can only clear bits, and " + ranges + " cannot take the image (") +
	       why + "); nothing was sent";
}

// Why a call that changes the flash failed, where the status register tells: block protection
// that the library's unprotect did not lift still guards the call's range.
std::string ProtectionLeft(const FlashJob &job, const Call &call)
{
	if (!job.part)
		return "";
	const std::optional<uint8_t> status = ReadFlashStatus(job.device);
	if (!status)
		return "";
	const parts::ProtectedRange guarded = parts::ProtectedBytes(*job.part, *status);
	if (guarded.first >= call.end || guarded.end <= call.first)
		return "";
	char text[32];
	std::snprintf(text, sizeof(text), "0x%02X", unsigned(*status));
	return std::string("the flash's block protection stayed set, status ") + text + " guards " +
	       RangeText(guarded.first, guarded.end) +
	       (guarded.first == 0 && guarded.end == job.part->size ? " (the whole part)" : "") +
	       "; ";
}

bool Run(const FlashJob &job, const Call &call, const WritePlan &plan, std::vector<uint8_t> &bytes)
{
	const FlashPath &path = PathAt(job, call.first);
	if (call.eraseOnly)
		return path.eraseUnit(uint32_t(call.first), job.device);
	bytes.resize(call.end - call.first);
	plan.fill(call.first, call.end, bytes.data());
	return path.write(uint32_t(call.first), bytes.data(), uint32_t(bytes.size()), job.device);
}

// What a job stopped in its read-back leaves: the image written, or the range erased.
std::string NotVerified(const char *verb)
{
	return std::string(verb) == "erase" ? "the range was erased but not checked blank"
	                                    : "the image was written but not verified";
}

std::optional<Difference> Verify(const FlashJob &job, const std::vector<Call> &calls,
                                 const WritePlan &plan, const char *verb)
{
	uint64_t total = 0;
	for (const Call &call : calls)
		total += call.end - call.first;
	Progress progress("verify", total, job.progress, job.meter);
	std::optional<Difference> first;
	std::vector<uint8_t> actual, expected;
	for (const Call &call : calls) {
		actual.resize(call.end - call.first);
		expected.resize(call.end - call.first);
		ReadRange(job, call.first, call.end, actual.data(), progress, NotVerified(verb));
		plan.fill(call.first, call.end, expected.data());
		if (auto found = Compare(actual, expected, uint32_t(call.first))) {
			if (!first)
				first = found;
			else
				first->merge(*found);
		}
	}
	progress.finish();
	return first;
}

// Puts back the protection bits a write cleared; true when the status shows them again.
bool RestoreProtection(const FlashJob &job, uint8_t cleared)
{
	const uint8_t bits = ProtectionBitsOf(job.part);
	const std::optional<uint8_t> now = ReadFlashStatus(job.device);
	if (!now)
		return false;
	const uint8_t wanted = uint8_t((*now & ~bits) | cleared);
	const std::optional<uint8_t> after = WriteFlashStatus(job.device, job.part, wanted);
	return after && (*after & bits) == cleared;
}

// A write that stopped with protection lifted puts it back when asked, and says so.
std::string RestoreAfterStop(const FlashJob &job, const WriteOptions &options,
                             const std::optional<uint8_t> &before)
{
	const uint8_t bits = ProtectionBitsOf(job.part);
	if (!options.restoreProtection || !before || !(*before & bits))
		return "";
	const std::optional<uint8_t> now = ReadFlashStatus(job.device);
	if (now && (*now & bits) == (*before & bits))
		return "";
	return RestoreProtection(job, uint8_t(*before & bits))
	           ? "; block protection " + Hex(*before & bits, 2) + " was put back"
	           : "; block protection " + Hex(*before & bits, 2) + " could not be put back";
}

} // namespace

CameraMeter::CameraMeter(sim::Camera *camera)
    : camera_(camera), start_(std::chrono::steady_clock::now())
{
	if (camera_) {
		startUs_ = camera_->clock().nowUs();
		startRequests_ = camera_->requestCount();
	}
}

double CameraMeter::seconds() const
{
	if (camera_)
		return double(camera_->clock().nowUs() - startUs_) / 1e6;
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::optional<uint64_t> CameraMeter::requests() const
{
	if (!camera_)
		return std::nullopt;
	return camera_->requestCount() - startRequests_;
}

std::string CostText(const CameraMeter &meter)
{
	char time[48];
	std::snprintf(time, sizeof(time), "%.1f s of camera time", meter.seconds());
	std::optional<uint64_t> requests = meter.requests();
	if (!requests)
		return time;
	std::string digits = std::to_string(*requests), grouped;
	for (size_t i = 0; i < digits.size(); ++i) {
		if (i && (digits.size() - i) % 3 == 0)
			grouped += ',';
		grouped += digits[i];
	}
	return grouped + " requests, " + time;
}

const FlashPath &PathAt(const FlashJob &job, uint64_t address)
{
	return job.upper && address >= job.split ? *job.upper : job.path;
}

std::string AddressText(uint64_t address)
{
	char text[24];
	std::snprintf(text, sizeof(text), "0x%06llX", (unsigned long long)address);
	return text;
}

std::string RangeText(uint64_t first, uint64_t end)
{
	return AddressText(first) + "-" + AddressText(end - 1);
}

std::vector<uint8_t> ReadFlash(const FlashJob &job, uint32_t offset, uint32_t length,
                               const char *label)
{
	std::vector<uint8_t> bytes(length);
	Progress progress(label, length, job.progress, job.meter);
	ReadRange(job, offset, uint64_t(offset) + length, bytes.data(), progress,
	          "the flash was not changed");
	progress.finish();
	return bytes;
}

WriteReport WriteFlash(const FlashJob &job, uint32_t offset, const std::vector<uint8_t> &image,
                       const WriteOptions &options, const char *label)
{
	WriteReport report;
	WritePlan plan(job, offset, image, options);
	{
		Progress progress("read", plan.oldBytes(), job.progress, job.meter);
		try {
			plan.readOld(progress);
		} catch (const Interrupted &) {
			throw;
		} catch (const DeviceError &error) {
			throw DeviceError(std::string(error.what()) + ": nothing was written");
		}
	}
	if (!plan.blocked.empty())
		throw DeviceError(Refusal(job, plan, options));

	std::vector<Call> calls = PlanCalls(job, plan.units(), plan);
	for (const Unit &unit : plan.units()) {
		if (unit.unchanged) {
			++report.unitsUnchanged;
			continue;
		}
		++report.unitsWritten;
		const uint64_t outside =
		    (unit.end - unit.start) - (unit.imageEnd - unit.imageFirst);
		if (unit.partial && options.preserve)
			report.bytesPreserved += outside;
		else if (unit.partial)
			report.bytesErasedOutside += outside;
	}

	std::optional<uint8_t> protectionBefore;
	if (!calls.empty())
		protectionBefore = ReadFlashStatus(job.device);
	const uint64_t start = options.preserve ? UnitStart(job, offset) : offset;
	uint64_t total = 0;
	for (const Call &call : calls)
		total += call.end - call.first;
	Progress progress(label, total, job.progress, job.meter);
	std::vector<uint8_t> bytes;
	try {
		for (const Call &call : calls) {
			if (InterruptRequested())
				throw Interrupted("interrupted (Ctrl-C): " +
				                  HeldState(start, call, false, options.verb));
			if (!Run(job, call, plan, bytes))
				throw DeviceError(
				    std::string(options.verb == std::string("erase") ? "erasing"
				                                                     : "writing") +
				    " the flash at " + RangeText(call.first, call.end) + " via " +
				    PathAt(job, call.first).name +
				    " failed: " + ProtectionLeft(job, call) +
				    HeldState(start, call, true, options.verb));
			progress.advance(call.end - call.first);
		}
	} catch (const Interrupted &stop) {
		throw Interrupted(stop.what() + RestoreAfterStop(job, options, protectionBefore));
	} catch (const DeviceError &error) {
		throw DeviceError(error.what() + RestoreAfterStop(job, options, protectionBefore));
	}
	progress.finish();
	const uint8_t protection = ProtectionBitsOf(job.part);
	if (protectionBefore && (*protectionBefore & protection)) {
		std::optional<uint8_t> after = ReadFlashStatus(job.device);
		if (after && !(*after & protection))
			report.protectionCleared = uint8_t(*protectionBefore & protection);
	}
	if (report.protectionCleared && options.restoreProtection)
		report.protectionRestored = RestoreProtection(job, *report.protectionCleared);
	if (options.verify) {
		try {
			report.difference = Verify(job, calls, plan, options.verb);
		} catch (const Interrupted &) {
			throw;
		} catch (const DeviceError &error) {
			throw DeviceError(std::string(error.what()) + ": " +
			                  NotVerified(options.verb));
		}
		report.verified = !report.difference;
	}
	return report;
}

InterruptScope::InterruptScope(bool json)
{
	jsonReport = json;
	if (scopes++ == 0 && !jobStopped)
		previousHandler = std::signal(SIGINT, OnInterrupt);
}

InterruptScope::~InterruptScope()
{
	if (--scopes == 0) {
		partialFile[0] = 0;
		// A job that Ctrl-C stopped keeps the handler to the end of the run: a press more
		// while it reports and saves the simulated camera must not kill it silently.
		if (interrupts.load() > 0)
			jobStopped = 1;
		else
			std::signal(SIGINT, previousHandler == SIG_ERR ? SIG_DFL : previousHandler);
	}
}

bool InterruptRequested()
{
	return interrupts.load() > 0;
}

void OnSecondInterrupt(const std::string &path)
{
	if (path.size() >= sizeof(partialFile)) {
		partialFile[0] = 0;
		return;
	}
	std::memcpy(partialFile, path.c_str(), path.size() + 1);
}

} // namespace tevra::tool
