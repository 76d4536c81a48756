// tevra flash ...: identify, read, write, verify, erase and dump the camera's SPI flash.
#include <cstdio>

#include "flash/flash_opcodes.h"
#include "flash/flash_erase.h"
#include "flash/flash_identification.h"
#include "flash/flash_unprotect.h"
#include "tools/tevra/cameras/camera_files.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/cameras/deferred_device.h"
#include "tools/tevra/cameras/request_meter.h"
#include "tools/tevra/jobs/address_text.h"
#include "tools/tevra/jobs/cost_meter.h"
#include "tools/tevra/jobs/flash_job.h"
#include "tools/tevra/jobs/interrupts.h"
#include "tools/tevra/jobs/flash_part_erase.h"
#include "tools/tevra/jobs/flash_part_facts.h"
#include "tools/tevra/jobs/flash_protection.h"
#include "tools/tevra/cli/hex_dump.h"
#include "files/hex_text.h"
#include "files/input_file.h"
#include "tools/tevra/cli/json.h"
#include "tools/tevra/cli/output.h"
#include "tools/tevra/files/output_file.h"
#include "tools/tevra/cli/progress.h"

namespace tevra::tool {

namespace {

// Where the flash type names no erase command, jobs still go in sectors of this size.
constexpr uint32_t DefaultUnit = FlashSectorSize;
constexpr uint32_t DefaultDumpLength = 256;
constexpr uint8_t Erased = 0xFF;
// Hex digits of a flash address in messages and dumps: 24 address bits.
constexpr int AddressDigits = 6;

// Erase commands that clear more on some parts than the library steps by: jobs go in the
// largest block the command may clear, so that preserving covers all of it.
struct EraseReach {
	uint8_t opcode;
	uint32_t largestBlock;
};
constexpr EraseReach EraseReaches[] = {
    {FlashBlockErase, 64 * 1024},
};

// The flash's size in bytes, as the flash identifies itself; 0 when it cannot be known.
uint64_t FlashSize(Device &device)
{
	return RealFlashSize(device.object());
}

// The part's record for what its status bits mean: the real part the flash identifies as.
const parts::FlashPart *JobPart(Device &device)
{
	return IdentifiedRealPart(device.object(), IdentifyFlash(device.object()));
}

struct EraseFacts {
	FlashType type;
	uint32_t unit;
	bool erased; // the library erases this type before programming it
};

EraseFacts LearnErase(void *camera)
{
	FlashType type = ObtainFlashType(camera);
	EraseCommand command = EraseCommandFor(type);
	EraseFacts facts{type, command.unitSize ? command.unitSize : DefaultUnit,
	                 command.opcode != 0};
	for (const EraseReach &reach : EraseReaches)
		if (command.opcode == reach.opcode)
			facts.unit = reach.largestBlock;
	return facts;
}

// What every flash job takes from the command line.
struct JobRange {
	uint64_t offset = 0;
	bool offsetGiven = false;
	std::optional<uint64_t> length;
	Via via = Via::Auto;
};

JobRange TakeRange(Arguments &args, bool withLength)
{
	JobRange range;
	const uint64_t reach = ViaLimit(Via::Auto);
	if (auto text = args.takeOption("via"))
		range.via = ParseVia(*text);
	if (auto text = args.takeOption("offset")) {
		range.offset = ParseNumber(*text, "offset", 0, reach - 1);
		range.offsetGiven = true;
	}
	if (withLength)
		if (auto text = args.takeOption("length"))
			range.length = ParseNumber(*text, "length", 1, reach);
	return range;
}

// The range must lie in the flash and on the path asked for, and a message names the limit
// that matters, the smaller; checked once the flash identified itself (its size 0 when it did
// not tell), before anything is written.
void CheckRange(const JobRange &range, uint64_t length, uint64_t flashSize, const char *what)
{
	const uint64_t end = range.offset + length;
	const uint64_t reach = ViaLimit(range.via);
	if (flashSize && range.offset >= flashSize)
		throw UsageError("offset " + AddressText(range.offset) +
		                 " is past the flash's last byte " + AddressText(flashSize - 1));
	if (flashSize && flashSize <= reach && end > flashSize)
		throw UsageError(std::string(what) + " " + RangeText(range.offset, end) +
		                 " runs past the flash's last byte " + AddressText(flashSize - 1));
	if (end > reach)
		throw UsageError(
		    std::string(what) + " " + RangeText(range.offset, end) + " runs past " +
		    AddressText(reach - 1) + ", the highest address the " +
		    (range.via == Via::Firmware ? "firmware" : "SPI") + " path reaches");
	if (flashSize && end > flashSize)
		throw UsageError(std::string(what) + " " + RangeText(range.offset, end) +
		                 " runs past the flash's last byte " + AddressText(flashSize - 1));
}

// The image a job writes or compares, read before the camera is opened (- is stdin); more
// bytes than the path reaches are refused by the range check, which names the file's whole
// size.
struct Image {
	std::vector<uint8_t> bytes;
	uint64_t size; // the whole input's, which may be more than was read
};

// How the reports name an image: its file, or stdin.
std::string ImageName(const std::string &path, bool asObject)
{
	if (path != "-")
		return path;
	return asObject ? "the image from stdin" : "stdin";
}

Image ReadImage(const std::string &path, const JobRange &range)
{
	Image image{files::ReadInputFile(path, "image", ViaLimit(range.via) - range.offset), 0};
	image.size = files::InputSize(path, image.bytes);
	return image;
}

// Chooses the path, learns the erase unit and says which path it took. The meter measures
// the job from here on.
// How many times a job passes over its bytes: reading them, and writing them.
struct Passes {
	double reads;
	double writes;
};
constexpr Passes ReadPasses{1, 0};

// Before a job that sends many requests to a trace or to stderr: how large that will grow.
constexpr uint64_t LongTraceRequests = 100000;

void SayTraceSize(const FlashJob &job, uint64_t first, uint64_t end, Passes passes,
                  const GlobalOptions &options)
{
	if (options.trace.empty() && !options.verbose)
		return;
	double requests = 0;
	for (uint64_t at = first; at < end;) {
		const FlashPath &path = PathAt(job, at);
		const uint64_t stop = job.upper && at < job.split ? std::min(end, job.split) : end;
		requests += double(stop - at) * (passes.reads * path.readRequestsPerByte +
		                                 passes.writes * path.writeRequestsPerByte);
		at = stop;
	}
	if (requests < double(LongTraceRequests) || options.quiet)
		return;
	char text[160];
	std::snprintf(text, sizeof(text),
	              "note: the job sends about %.0f requests: about %.0f MB of trace%s\n",
	              requests, requests * double(TraceLineBytes) / 1e6,
	              options.trace.empty() ? " on stderr" : (" in " + options.trace).c_str());
	std::fputs(text, stderr);
}

FlashJob StartJob(const JobRange &range, uint64_t length, uint64_t flashSize,
                  const GlobalOptions &options, Device &device, const CameraMeter &meter,
                  Passes passes, bool sayPath = true)
{
	PathChoice choice = ChooseFlashPath(range.via, range.offset, range.offset + length, device);
	EraseFacts erase = LearnErase(device.object());
	uint64_t end = flashSize ? flashSize : choice.path->limit;
	FlashJob job{*choice.path,
	             device.object(),
	             erase.unit,
	             end,
	             Progress::Wanted(options.quiet, options.progress),
	             &meter,
	             !erase.erased,
	             erase.type,
	             JobPart(device),
	             choice.upper,
	             choice.split};
	if (sayPath && !options.quiet && !options.json)
		std::fprintf(stderr, "%s\n", choice.reason.c_str());
	SayTraceSize(job, range.offset, range.offset + length, passes, options);
	return job;
}

// What every flash job's JSON adds at its end: the requests it sent and the camera time.
void AddCost(JsonObject &json, const CameraMeter &meter)
{
	if (std::optional<uint64_t> requests = meter.requests())
		json.add("requests", *requests);
	else
		json.addRaw("requests", "null");
	char seconds[32];
	std::snprintf(seconds, sizeof(seconds), "%.3f", meter.seconds());
	json.addRaw("cameraSeconds", seconds);
}

// A write's report of the block protection it lifted: the JSON member and the text line.
void AddProtection(JsonObject &json, std::string &text, const WriteReport &report)
{
	if (!report.protectionCleared) {
		json.addRaw("blockProtectionCleared", "null");
		return;
	}
	json.add("blockProtectionCleared", uint64_t(*report.protectionCleared));
	text += "\nblock protection " + files::Hex(*report.protectionCleared, 2) + " was cleared";
	if (report.protectionRestored) {
		json.add("blockProtectionRestored", *report.protectionRestored);
		text +=
		    *report.protectionRestored ? " and put back" : ", and could not be put back";
	}
}

// The rest of a write's or an erase's report line: its units, the bytes kept around the
// range and the cost, then the protection it lifted; the JSON gets the protection and cost.
std::string UnitSummary(JsonObject &json, const FlashJob &job, const WriteReport &report,
                        const char *done, const char *unchanged, const CameraMeter &meter)
{
	std::string text = " in " + std::to_string(job.unit / 1024) +
	                   " KiB units: " + std::to_string(report.unitsWritten) + " " + done +
	                   ", " + std::to_string(report.unitsUnchanged) + " " + unchanged;
	if (report.bytesPreserved)
		text += "; " + std::to_string(report.bytesPreserved) + " bytes around it kept";
	text += "; " + CostText(meter);
	AddProtection(json, text, report);
	AddCost(json, meter);
	return text;
}

// A verify that found a difference: exit 3, the result printed with the error in JSON.
int ReportMismatch(const GlobalOptions &options, const JsonObject &result,
                   const Difference &difference, const std::string &what)
{
	return PrintFailure(options.json, ExitMismatch, what + ": " + difference.text(), result);
}

JsonObject JobJson(const char *command, const FlashJob &job, uint64_t offset, uint64_t length)
{
	JsonObject json;
	json.add("command", command).add("via", job.upper ? "firmware+spi" : job.path.name);
	// Which bytes went which way: one range a path.
	std::vector<JsonObject> ways;
	const uint64_t end = offset + length;
	for (const FlashPath *path : {&job.path, job.upper}) {
		if (!path)
			continue;
		const uint64_t first = path == job.upper ? job.split : offset;
		const uint64_t last = job.upper && path != job.upper ? job.split : end;
		ways.push_back(JsonObject()
		                   .add("via", path->name)
		                   .add("offset", first)
		                   .add("length", last - first));
	}
	json.addRaw("paths", JsonObject::List(ways))
	    .add("offset", offset)
	    .add("length", length)
	    .add("unitSize", uint64_t(job.unit));
	return json;
}

int FlashIdCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	args.expectEnd();
	FlashType type = IdentifyFlash(device.object());
	// A camera that is gone answers every identification with nothing, which reads as ids.
	if (!CameraAnswers(device))
		throw DeviceError("identifying the flash failed: the camera does not answer");
	const FlashId id = ShownFlashId(device.object());
	const std::optional<std::string> part = device.fittedFlashPart();
	JsonObject json;
	json.add("manufacturerId", uint64_t(id.ManufacturerId))
	    .add("deviceId1", uint64_t(id.DeviceId1))
	    .add("deviceId2", uint64_t(id.DeviceId2))
	    .add("flashType", uint64_t(type));
	if (part)
		json.add("part", *part);
	else
		json.addRaw("part", "null");
	const parts::FlashPart *known = IdentifiedRealPart(device.object(), type);
	if (known)
		json.addRaw("knownPart", PartFactsJson(*known).text());
	else
		json.addRaw("knownPart", "null");
	const std::optional<uint8_t> status = ReadFlashStatus(device.object());
	json.addRaw("status", status ? StatusJson(*status, known).text() : "null");
	const uint8_t bytes[] = {id.ManufacturerId, id.DeviceId1, id.DeviceId2};
	std::string text = "id:         " + files::HexBytes(bytes, sizeof(bytes), " ") + "\n";
	if (type == FlashTypeUnknown)
		text += "flash type: 0 (not recognised)\n";
	else
		text += "flash type: " + std::to_string(type) + "\n";
	text +=
	    "part:       " + (known ? PartFactsText(*known) : "not in the table of real parts") +
	    "\n";
	text += "status:     " + (status ? StatusText(*status, known) : "unreadable") + "\n";
	if (part)
		text += "fitted:     " + *part + "\n";
	PrintResult(options, json, text);
	return ExitOk;
}

int FlashReadCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	JobRange range = TakeRange(args, true);
	// Checked before the camera is opened: a path that cannot take the bytes sends nothing.
	OutputFile file(args.takePositional("FILE"));
	args.expectEnd();
	if (file.toStdout() && options.json)
		throw UsageError("'-' puts the flash's bytes on stdout, where --json would go too");
	CheckFiles(options, {file.use(OutputRole)});
	// The job's cost counts from here: the flash's identification is part of it.
	CameraMeter meter(device);
	uint64_t flashSize = FlashSize(device);
	if (!range.length && !flashSize)
		throw UsageError("the flash's size is not known: give --length");
	if (!range.length && flashSize <= range.offset)
		CheckRange(range, 1, flashSize, "the read");
	uint64_t length = range.length ? *range.length : flashSize - range.offset;
	CheckRange(range, length, flashSize, "the read");

	InterruptScope interrupts(options.json);
	FlashJob job = StartJob(range, length, flashSize, options, device, meter, ReadPasses);
	// The file is written only once the whole range was read: a failed or interrupted read
	// leaves an earlier file as it was, and no partial one.
	std::vector<uint8_t> bytes =
	    RunReadJob(job, uint32_t(range.offset), uint32_t(length), "read");
	file.write(bytes.data(), bytes.size());
	JsonObject json = JobJson("flash read", job, range.offset, length);
	json.add("file", file.name());
	AddCost(json, meter);
	const std::string text = "read " + RangeText(range.offset, range.offset + length) + " (" +
	                         std::to_string(length) + " bytes) to " + file.name() + "; " +
	                         CostText(meter);
	if (file.toStdout())
		PrintNote(options, text);
	else
		PrintReport(options, json, text);
	return ExitOk;
}

int FlashWriteCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	JobRange range = TakeRange(args, false);
	WriteOptions write;
	// Verified unless told not to; --verify stays accepted for the scripts that give it.
	args.takeFlag("verify");
	write.verify = !args.takeFlag("no-verify");
	write.restoreProtection = args.takeFlag("restore-protection");
	write.preserve = !args.takeFlag("no-preserve");
	write.skipUnchanged = args.takeFlag("skip-unchanged");
	std::string path = args.takePositional("FILE");
	args.expectEnd();
	const Image input = ReadImage(path, range);
	CheckFiles(options, {{path, ImageRole}});
	// The job's cost counts from here: the flash's identification is part of it.
	CameraMeter meter(device);
	uint64_t flashSize = FlashSize(device);
	CheckRange(range, input.size, flashSize, "the image");
	const std::vector<uint8_t> &image = input.bytes;

	InterruptScope interrupts(options.json);
	const Passes passes{double(write.verify) + double(write.skipUnchanged), 1};
	FlashJob job = StartJob(range, image.size(), flashSize, options, device, meter, passes);
	WriteReport report = RunWriteJob(job, uint32_t(range.offset), image, write, "write");
	const uint64_t end = range.offset + image.size();
	JsonObject json = JobJson("flash write", job, range.offset, image.size());
	json.add("file", path)
	    .add("unitsWritten", uint64_t(report.unitsWritten))
	    .add("unitsUnchanged", uint64_t(report.unitsUnchanged))
	    .add("bytesPreserved", report.bytesPreserved)
	    .add("bytesErasedOutside", report.bytesErasedOutside);
	json.add("verified", report.verified);
	AddDifference(json, report.difference);
	std::string text = "wrote " + ImageName(path, false) + " to " +
	                   RangeText(range.offset, end) +
	                   UnitSummary(json, job, report, "written", "unchanged", meter);
	if (report.verified)
		text += "\nverified: the flash holds " + ImageName(path, true);
	else if (!write.verify)
		text += "\nnot verified (--no-verify)";
	if (report.bytesErasedOutside)
		PrintNote(options, "note: " + std::to_string(report.bytesErasedOutside) +
		                       " bytes beside the image, in the units it shares with them, "
		                       "were erased (--no-preserve)");
	if (report.difference) {
		if (!options.json && !options.quiet)
			std::printf("%s\n", text.c_str());
		return ReportMismatch(options, json, *report.difference, "verify failed");
	}
	PrintReport(options, json, text);
	if (report.protectionRestored == false)
		throw DeviceError("the block protection the write cleared could not be put back");
	return ExitOk;
}

// The status register as it reads now; a read that got no answer fails the command.
uint8_t ReadStatusOrFail(Device &device)
{
	const std::optional<uint8_t> status = ReadFlashStatus(device.object());
	if (!status || !CameraAnswers(device))
		throw DeviceError("reading the flash's status register failed: the camera does not "
		                  "answer");
	return *status;
}

int FlashProtectCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	const bool set = args.takeFlag("set");
	const bool clear = args.takeFlag("clear");
	std::optional<uint64_t> bits;
	if (auto text = args.takeOption("bits"))
		bits = ParseNumber(*text, "bits", 0, UINT8_MAX);
	args.expectEnd();
	if (int(set) + int(clear) + int(bits.has_value()) > 1)
		throw UsageError("give one of --set, --clear and --bits");

	const parts::FlashPart *part = JobPart(device);
	const uint8_t writable = ProtectionBitsOf(part);
	const uint8_t before = ReadStatusOrFail(device);
	std::optional<uint8_t> wanted; // the protection bits asked for
	if ((set || bits) && !part)
		throw DeviceError(
		    "the flash is not in the table of real parts: which of its status "
		    "bits protect what is not known, so nothing was set");
	if (set)
		wanted = part->protectBits;
	if (bits && (*bits & ~uint64_t(writable)))
		throw UsageError("bad --bits " + files::Hex(*bits, 2) + ": the " + part->name +
		                 " protects by the status bits " + files::Hex(writable, 2) +
		                 " only");
	if (bits)
		wanted = uint8_t(*bits);
	if (clear) {
		wanted = 0;
		// The release every write makes first: the WP# pin as the firmware drives it.
		UnprotectForWrite(device.object());
	}

	uint8_t status = before;
	if (wanted) {
		const std::optional<uint8_t> after = WriteFlashStatus(
		    device.object(), part, uint8_t((before & ~writable) | *wanted));
		status = after ? *after : ReadStatusOrFail(device);
	}
	JsonObject json;
	json.add("command", "flash protect")
	    .add("statusBefore", uint64_t(before))
	    .addRaw("status", StatusJson(status, part).text())
	    .add("protectionBits", uint64_t(writable));
	if (part)
		json.add("part", part->name);
	else
		json.addRaw("part", "null");
	std::string text = "status:     " + StatusText(status, part) + "\n";
	text += "part:       " + (part ? PartFactsText(*part) : "not in the table of real parts") +
	        "\n";
	text += "--bits:     " + files::Hex(writable, 2) +
	        (part ? " (the bits that protect blocks on this part)" : " (a guess)");
	if (wanted && (status & writable) != *wanted)
		return PrintFailure(options.json, ExitDeviceFailure,
		                    "the status register did not take " + files::Hex(*wanted, 2) +
		                        ": it reads " + StatusText(status, part) +
		                        " (locked by SRWD with WP# low, or by SPRL?)",
		                    json);
	PrintResult(options, json, text);
	return ExitOk;
}

int FlashVerifyCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	JobRange range = TakeRange(args, false);
	std::string path = args.takePositional("FILE");
	args.expectEnd();
	const Image input = ReadImage(path, range);
	CheckFiles(options, {{path, ImageRole}});
	// The job's cost counts from here: the flash's identification is part of it.
	CameraMeter meter(device);
	uint64_t flashSize = FlashSize(device);
	CheckRange(range, input.size, flashSize, "the image");
	const std::vector<uint8_t> &image = input.bytes;

	InterruptScope interrupts(options.json);
	FlashJob job = StartJob(range, image.size(), flashSize, options, device, meter, ReadPasses);
	std::vector<uint8_t> flash =
	    RunReadJob(job, uint32_t(range.offset), uint32_t(image.size()), "verify");
	std::optional<Difference> difference = Compare(flash, image, uint32_t(range.offset));
	const uint64_t end = range.offset + image.size();
	JsonObject json = JobJson("flash verify", job, range.offset, image.size());
	json.add("file", path).add("matches", !difference);
	AddDifference(json, difference);
	AddCost(json, meter);
	if (difference)
		return ReportMismatch(options, json, *difference,
		                      "the flash does not hold " + ImageName(path, true));
	PrintResult(options, json,
	            RangeText(range.offset, end) + " holds " + ImageName(path, true) + "; " +
	                CostText(meter));
	return ExitOk;
}

int EraseRange(const JobRange &range, const GlobalOptions &options, Device &device)
{
	uint64_t length = *range.length;
	// The job's cost counts from here: the flash's identification is part of it.
	CameraMeter meter(device);
	uint64_t flashSize = FlashSize(device);
	CheckRange(range, length, flashSize, "the erase");

	InterruptScope interrupts(options.json);
	FlashJob job = StartJob(range, length, flashSize, options, device, meter, ReadPasses);
	// Only the units partly in the range are read first, to keep their other bytes; the
	// result is read back to check it blank.
	WriteOptions erase;
	erase.verify = true;
	erase.verb = "erase";
	WriteReport report = RunWriteJob(job, uint32_t(range.offset),
	                                 std::vector<uint8_t>(length, Erased), erase, "erase");
	JsonObject json = JobJson("flash erase", job, range.offset, length);
	json.add("unitsErased", uint64_t(report.unitsWritten))
	    .add("unitsBlank", uint64_t(report.unitsUnchanged))
	    .add("bytesPreserved", report.bytesPreserved)
	    .add("verified", report.verified);
	AddDifference(json, report.difference);
	std::string text = "erased " + RangeText(range.offset, range.offset + length) +
	                   UnitSummary(json, job, report, "erased", "already blank", meter);
	if (report.difference)
		return ReportMismatch(options, json, *report.difference, "erase failed");
	PrintReport(options, json, text);
	return ExitOk;
}

// flash erase --all: the part's chip erase, else its largest blocks, through the SPI engine;
// a part not in the table is erased as a range over its whole size.
int EraseAll(JobRange range, bool verify, const GlobalOptions &options, Device &device)
{
	if (range.offsetGiven || range.length)
		throw UsageError("flash erase --all erases the whole part: it takes no --offset or "
		                 "--length");
	if (range.via == Via::Firmware)
		throw UsageError(
		    "flash erase --all sends the part's own erase commands through the "
		    "SPI engine: it takes --via spi or auto");
	const uint64_t flashSize = FlashSize(device);
	if (!flashSize)
		throw DeviceError("the flash's size is not known: erase a range with --offset and "
		                  "--length");
	const parts::FlashPart *part = JobPart(device);
	const parts::FlashEraser *eraser = part ? WholePartEraser(*part) : nullptr;
	if (!eraser) {
		range.length = flashSize;
		return EraseRange(range, options, device);
	}

	InterruptScope interrupts(options.json);
	// The cost is the erase's own, from here: the part's chip erase against its datasheet
	// wait.
	CameraMeter meter(device);
	range.length = flashSize;
	const std::string how = eraser->wholePart
	                            ? "one chip erase (" + files::Hex(eraser->opcode, 2) + ")"
	                            : std::to_string(flashSize / eraser->blockSize) +
	                                  " erases of " + std::to_string(eraser->blockSize / 1024) +
	                                  " KiB (" + files::Hex(eraser->opcode, 2) + ")";
	if (!options.quiet && !options.json)
		std::fprintf(stderr, "via spi: the %s's own erase commands, %s\n",
		             part->name.c_str(), how.c_str());
	const PartErase done = EraseWholePart(device.object(), *part, *eraser);
	std::optional<Difference> difference;
	if (verify) {
		FlashJob job = StartJob(range, flashSize, flashSize, options, device, meter,
		                        ReadPasses, false);
		const std::vector<uint8_t> flash =
		    RunReadJob(job, 0, uint32_t(flashSize), "verify");
		difference = Compare(flash, std::vector<uint8_t>(flashSize, Erased), 0);
	}
	JsonObject json;
	json.add("command", "flash erase")
	    .add("all", true)
	    .add("via", "spi")
	    .add("offset", uint64_t(0))
	    .add("length", flashSize)
	    .add("eraseOpcode", uint64_t(eraser->opcode))
	    .add("eraseBlock", uint64_t(eraser->wholePart ? flashSize : eraser->blockSize))
	    .add("eraseCommands", uint64_t(done.commands))
	    .add("verified", verify && !difference);
	AddDifference(json, difference);
	AddCost(json, meter);
	if (difference)
		return ReportMismatch(options, json, *difference, "erase failed");
	PrintReport(options, json,
	            "erased the whole part, " + RangeText(0, flashSize) + ", with " + how +
	                (verify ? "; checked blank" : "; not read back (--verify reads it)") +
	                "; " + CostText(meter));
	return ExitOk;
}

int FlashEraseCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	const bool all = args.takeFlag("all");
	const bool verify = all && args.takeFlag("verify");
	JobRange range = TakeRange(args, true);
	args.expectEnd();
	if (all)
		return EraseAll(range, verify, options, device);
	// An erase says where it goes: no default range.
	if (!range.offsetGiven || !range.length)
		throw UsageError("flash erase needs --offset N and --length N, or --all");
	return EraseRange(range, options, device);
}

int FlashDumpCommand(Arguments &args, const GlobalOptions &options, Device &device)
{
	JobRange range = TakeRange(args, true);
	args.expectEnd();
	// The job's cost counts from here: the flash's identification is part of it.
	CameraMeter meter(device);
	uint64_t flashSize = FlashSize(device);
	uint64_t length = range.length ? *range.length : DefaultDumpLength;
	if (!range.length && flashSize > range.offset)
		length = std::min(length, flashSize - range.offset);
	CheckRange(range, length, flashSize, "the dump");

	InterruptScope interrupts(options.json);
	FlashJob job = StartJob(range, length, flashSize, options, device, meter, ReadPasses);
	std::vector<uint8_t> bytes =
	    RunReadJob(job, uint32_t(range.offset), uint32_t(length), "dump");
	if (options.json) {
		JsonObject json = JobJson("flash dump", job, range.offset, length);
		json.addRaw("bytes", JsonObject::Bytes(bytes.data(), bytes.size()));
		AddCost(json, meter);
		json.print();
	} else {
		PrintHexDump(range.offset, bytes, AddressDigits, true);
	}
	return ExitOk;
}

constexpr const char *ViaHelp =
    "  --via PATH       firmware (8 bytes a request, up to 0x1FFFF), spi (the SPI\n"
    "                   engine, up to 16 MiB) or auto (the default: the firmware for\n"
    "                   the bytes it reaches when it answers, the SPI engine for\n"
    "                   the rest)\n";

std::string WriteHelp()
{
	return std::string(
	           "  --offset N       flash address of the image's first byte (default 0)\n"
	           "  --no-verify      do not read the flash back to compare (by default a\n"
	           "                   write is verified, and a difference exits 3)\n"
	           "  --verify         still taken: a write is verified anyway\n"
	           "  --restore-protection\n"
	           "                   set the block protection the write had to clear\n"
	           "                   back once it is done\n"
	           "  --skip-unchanged read every unit first and leave those that already hold\n"
	           "                   the image alone (units only partly in the image are\n"
	           "                   always read, and left alone when they hold it)\n"
	           "  --no-preserve    let the bytes beside the image in its first and last\n"
	           "                   units be erased, instead of writing them back\n") +
	       ViaHelp;
}

} // namespace

std::vector<Command> FlashCommands()
{
	static const std::string writeHelp = WriteHelp();
	static const std::string readHelp =
	    std::string("  --offset N       first flash address (default 0)\n"
	                "  --length N       bytes (default: to the end of the flash)\n"
	                "  FILE             a file, replaced once the whole range was read; a\n"
	                "                   device node or FIFO is written into; - is stdout\n") +
	    ViaHelp;
	static const std::string dumpHelp =
	    std::string("  --offset N       first flash address (default 0)\n"
	                "  --length N       bytes (default 256)\n") +
	    ViaHelp;
	static const std::string eraseHelp =
	    std::string("  --offset N       first flash address to erase\n"
	                "  --length N       bytes to erase\n"
	                "  --all            the whole part, with its chip erase where it has one\n"
	                "                   (else its largest blocks) and the wait its datasheet\n"
	                "                   gives; not read back unless --verify\n") +
	    ViaHelp;
	static const char *protectHelp =
	    "  --set            set every block-protect bit of the part (as far as they\n"
	    "                   reach, usually the whole part)\n"
	    "  --clear          clear the protection, as a write does before it programs\n"
	    "  --bits N         set the part's protection bits to N (the others of the\n"
	    "                   status register are kept); the status shows which it has\n";
	static const std::string offsetHelp =
	    std::string("  --offset N       flash address of the file's first byte (default 0)\n") +
	    ViaHelp;
	return {
	    {"flash", "id", "", "identify the SPI flash: id bytes and flash type", FlashIdCommand},
	    {"flash", "read", "FILE [--offset N] [--length N] [--via PATH]",
	     "read the flash into FILE", FlashReadCommand, readHelp.c_str()},
	    {"flash", "write",
	     "FILE [--offset N] [--no-verify] [--restore-protection] [--skip-unchanged] "
	     "[--no-preserve] [--via PATH]",
	     "write FILE to the flash; nothing outside it changes", FlashWriteCommand,
	     writeHelp.c_str(), nullptr, true},
	    {"flash", "verify", "FILE [--offset N] [--via PATH]",
	     "compare the flash with FILE; a difference exits 3", FlashVerifyCommand,
	     offsetHelp.c_str()},
	    {"flash", "erase", "--offset N --length N | --all [--verify] [--via PATH]",
	     "erase a range to 0xFF; nothing outside it changes", FlashEraseCommand,
	     eraseHelp.c_str(), nullptr, true},
	    {"flash", "protect", "[--set | --clear | --bits N]",
	     "show the flash's block protection and what it guards; set or clear it",
	     FlashProtectCommand, protectHelp, nullptr, true},
	    {"flash", "dump", "[--offset N] [--length N] [--via PATH]",
	     "print flash bytes as hex and text", FlashDumpCommand, dumpHelp.c_str()},
	};
}

} // namespace tevra::tool
