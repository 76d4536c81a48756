// Fuzz target: every export against a simulated camera that the input makes hostile.
//
// The input is read front to back, one decision per byte, and runs out as zeros, so an
// empty input is a healthy default camera answering one TevraBufferRead. In order:
//   camera   board, flash part, driver services, interfaces, topology, register nodes, junk
//            in the driver's fetch, I2C master, SPI engine, flash, sensor write service
//   faults   unplug point; refused requests; refusal rules; answers rewritten by request and
//            by pattern; status bytes of the I2C master and the SPI engine read by the host
//   calls    one to four export calls, each with its arguments and the caller's buffer
// After every call the export harness checks what the export must keep whatever the camera
// does (tests/export_checks.h); a broken promise aborts, so the fuzzer reports it.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "flash/flash_erase.h"
#include "flash/flash_identification.h"
#include "sim/board.h"
#include "sim/default_image_sensor.h"
#include "sim/firmware_image.h"
#include "parts/spi_nor_opcodes.h"
#include "tests/export_checks.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/library_state.h"

namespace tevra::test {
namespace {

constexpr uint64_t RequestBudget = 150000;

// Failures a camera or its driver report; a nonzero success code counts as failure too.
constexpr HRESULT Codes[] = {
    E_FAIL,
    HRESULT_ERROR_DEVICE_NOT_CONNECTED,
    HRESULT_ERROR_NOT_FOUND,
    HRESULT_ERROR_SET_NOT_FOUND,
    HRESULT_ERROR_INSUFFICIENT_BUFFER,
    HRESULT_ERROR_GEN_FAILURE,
    E_NOINTERFACE,
    E_POINTER,
    E_INVALIDARG,
    1, // S_FALSE
    0x7FFFFFFF,
};

constexpr sim::CallKind Kinds[] = {
    sim::CallKind::QueryInterface,     sim::CallKind::PropertySetSet, sim::CallKind::PropertySetGet,
    sim::CallKind::KsProperty,         sim::CallKind::GetNumNodes,    sim::CallKind::GetNodeType,
    sim::CallKind::CreateNodeInstance,
};

// Addresses where registers, sensor maps and flash regions begin, end or wrap.
constexpr uint32_t Addresses[] = {
    0x0000,  0x0001, 0x00FD,     0x00FF,     0x0100,     0x101F,     0x10D0,  0x1080,
    0x3000,  0x3012, 0x7FFF,     0x8000,     0xFFF8,     0xFFFF,     0x10000, 0x1FFF8,
    0x20000, 0xFFF0, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFF00,
};

// A register the host reads whose answers the input chooses, one per read until they run
// out; writes and the reads after that reach the block behind it.
class ScriptedRegister : public sim::RegisterBlock
{
public:
	ScriptedRegister(sim::RegisterSpace &space, uint16_t address, sim::RegisterBlock &inner,
	                 std::vector<uint8_t> answers)
	    : space_(space), inner_(inner), answers_(std::move(answers))
	{
		space_.attach(address, address, this);
	}
	~ScriptedRegister() override { space_.detach(this); }

	uint8_t read(uint16_t address) override
	{
		uint8_t value = inner_.read(address);
		return next_ < answers_.size() ? answers_[next_++] : value;
	}
	void write(uint16_t address, uint8_t value) override { inner_.write(address, value); }

private:
	sim::RegisterSpace &space_;
	sim::RegisterBlock &inner_;
	std::vector<uint8_t> answers_;
	size_t next_ = 0;
};

std::unique_ptr<sim::Board> MakeBoard(FuzzInput &in)
{
	uint8_t kind = in.byte();
	uint8_t flash = in.byte();
	const std::vector<sim::ControllerProfile> &profiles = sim::ControllerProfiles();
	std::unique_ptr<sim::Board> board;
	if (kind == 0)
		board = std::make_unique<sim::Board>(sim::DefaultControllerProfile());
	else if (kind & 0x80)
		board = std::make_unique<sim::Board>(); // no controller model, no firmware
	else
		board = std::make_unique<sim::Board>(profiles[(kind - 1) % profiles.size()]);
	board->record(true); // the checks read every call back

	if (flash != 0xFF) {
		const std::vector<parts::FlashPart> &catalog = sim::FlashCatalog();
		const parts::FlashPart &part =
		    flash == 0 ? sim::DefaultFlashPart() : catalog[(flash - 1) % catalog.size()];
		sim::SpiFlash &fitted = board->fitFlash(part);
		// The start of the firmware image, repeated over the first 128 KiB, so that reads
		// find something other than 0xFF and a unit left unerased shows in what a write
		// leaves.
		static const std::vector<uint8_t> image = sim::MakeFirmwareImage();
		const size_t repeat = std::min<size_t>(1024, image.size());
		for (size_t i = 0; i < 0x20000 && i < fitted.contents().size(); ++i)
			fitted.contents()[i] = image[i % repeat];
	}
	board->fitSensor(sim::DefaultImageSensor());
	return board;
}

sim::PropertySetService Service(uint8_t bits, uint8_t codeByte, sim::ServiceMode otherwise)
{
	constexpr sim::ServiceMode modes[] = {sim::ServiceMode::Serve, sim::ServiceMode::Refuse,
	                                      sim::ServiceMode::SuccessCode};
	sim::PropertySetService service;
	service.mode = bits == 0 ? otherwise : modes[(bits - 1) % 3];
	service.code = Codes[codeByte % std::size(Codes)];
	if (service.mode == sim::ServiceMode::SuccessCode)
		service.code = 1 + (codeByte & 0x0F);
	return service;
}

// Returns true when the camera's driver, interfaces and topology are as a healthy camera's.
bool ConfigureCamera(FuzzInput &in, sim::Board &board)
{
	sim::CameraConfig &config = board.camera().config();
	uint8_t services = in.byte();
	config.primary = Service(services & 0x03, services >> 2, sim::ServiceMode::Serve);
	config.secondary = Service((services >> 4) & 0x03, services >> 6, sim::ServiceMode::Refuse);

	uint8_t interfaces = in.byte();
	uint8_t topology = in.byte();
	config.exposePropertySet = !(interfaces & 0x01);
	config.exposeControl = !(interfaces & 0x02);
	config.exposeTopology = !(interfaces & 0x04);

	const sim::TopologyNode plain{sim::NodeTypeCameraTerminal, false};
	const sim::TopologyNode unit{KSNODETYPE_DEV_SPECIFIC, true};
	switch (topology % 10) {
	case 1: // the unit at node 0
		config.nodes = {unit, plain, plain};
		break;
	case 2: // a device-specific node that is not the unit comes first
		config.nodes = {plain, {KSNODETYPE_DEV_SPECIFIC, false}, unit, plain};
		break;
	case 3:
		config.nodes[1].typeResult = E_FAIL;
		break;
	case 4:
		config.nodes[1].instanceResult = E_FAIL;
		break;
	case 5:
		config.numNodesResult = E_FAIL;
		break;
	case 6:
		config.nodes = {plain, plain};
		break;
	case 7:
		config.nodes = {};
		break;
	case 8: // a driver claiming more nodes than there are, with no unit among them
		config.nodes = {plain, plain};
		config.reportedNodeCount = 0xFFFFFFFF;
		break;
	case 9:
		config.reportedNodeCount = 1000;
		break;
	default:
		break;
	}
	static const std::set<uint32_t> registerNodes[] = {{1}, {2}, {1, 2}, {}};
	uint8_t nodes = in.byte();
	config.registerNodes = registerNodes[nodes % 4];
	config.fetchValueHighBits = uint32_t(in.byte()) << 8;

	uint8_t master = in.byte();
	board.i2cMaster().setPollsUntilDone(master & 0x0F);
	board.i2cMaster().setNeverCompletes(master & 0x10);
	if (master >> 5)
		board.i2cMaster().nackTransaction((master >> 5) - 1);

	uint8_t engine = in.byte();
	board.spiEngine().setNotReadyPolls(engine == 0xFF ? std::nullopt
	                                                  : std::optional<unsigned>(engine % 61));

	uint8_t flash = in.byte();
	if (sim::SpiFlash *part = board.flash()) {
		part->useMaximumTimes(flash & 0x01);
		part->setProtection(flash & 0x9C);
		// A slow flash that recovers: a few polls after every operation, or about as many
		// as one wait makes after an erase.
		static const std::pair<uint32_t, uint8_t> holds[] = {
		    {0, 0},
		    {1, sim::FlashAllOperations},
		    {3, sim::FlashAllOperations},
		    {40, sim::FlashAllOperations},
		    {0, 0},
		    {0, 0},
		    {9999, sim::FlashEraseOperation},
		    {10000, sim::FlashEraseOperation},
		};
		auto [polls, operations] =
		    holds[(flash >> 1 & 0x01) | (flash >> 4 & 0x02) | (flash >> 4 & 0x04)];
		part->holdBusyForPolls(polls, operations);
		// A flash that never leaves busy costs ten thousand polls a wait: only on one
		// value, and with an engine that is ready at once, or a wait costs half a million.
		if (flash == 0xB5) {
			part->setStuckBusy(true);
			board.spiEngine().setNotReadyPolls(0);
		}
	}

	uint8_t sensorWrite = in.byte();
	board.setSensorWriteService(!(sensorWrite & 0x01), (sensorWrite & 0x02) ? 1 : 2);
	return !(services & 0x33) && !(interfaces & 0x07) && topology % 10 == 0 && nodes % 4 == 0;
}

struct RefusalRule {
	sim::CallKind kind;
	std::optional<uint32_t> selector;
	uint8_t period;
	uint8_t phase;
	HRESULT code;
};

struct Rewrite {
	uint16_t request;
	uint8_t offset;
	uint8_t xorValue;
	std::optional<HRESULT> result;
};

struct PatternRewrite {
	sim::CallKind kind;
	uint32_t selector;
	uint8_t offset;
	uint8_t value;
};

// Returns true when no fault was set up: nothing refused, unplugged early or rewritten.
bool ConfigureFaults(FuzzInput &in, sim::Camera &camera)
{
	sim::Faults &faults = camera.faults();
	// However long the camera keeps the library polling, it is gone after RequestBudget
	// requests, so that every input ends in seconds: a flash that reads busy and an engine
	// that is slow to report ready can otherwise cost millions of requests within the limits.
	uint8_t unplug = in.byte();
	faults.unplugAt(unplug ? uint64_t(unplug) * 4 : RequestBudget);
	const unsigned refusals = in.byte() % 5;
	for (unsigned n = refusals; n > 0; --n) {
		uint16_t request = in.u16();
		faults.refuseRequest(request, in.pick(Codes));
	}

	std::vector<RefusalRule> rules;
	for (unsigned n = in.byte() % 4; n > 0; --n) {
		RefusalRule rule{in.pick(Kinds), std::nullopt, 0, 0, 0};
		if (uint8_t selector = in.byte(); selector & 0x80)
			rule.selector = selector & 0x07;
		rule.period = uint8_t(1 + in.byte() % 16);
		rule.phase = uint8_t(in.byte() % rule.period);
		rule.code = in.pick(Codes);
		rules.push_back(rule);
	}
	if (!rules.empty())
		faults.custom = [rules](const sim::Call &call) -> std::optional<HRESULT> {
			for (const RefusalRule &rule : rules)
				if (rule.kind == call.kind &&
				    (!rule.selector || *rule.selector == call.id) &&
				    call.index % rule.period == rule.phase)
					return rule.code;
			return std::nullopt;
		};

	std::vector<Rewrite> rewrites;
	for (unsigned n = in.byte() % 8; n > 0; --n) {
		Rewrite rewrite{uint16_t(in.u16() % 2048), in.byte(), in.byte(), std::nullopt};
		if (uint8_t result = in.byte())
			rewrite.result = result == 1 ? S_OK : in.pick(Codes);
		rewrites.push_back(rewrite);
	}
	std::optional<PatternRewrite> pattern;
	if (uint8_t kind = in.byte())
		pattern = PatternRewrite{kind & 1 ? sim::CallKind::KsProperty
		                                  : sim::CallKind::PropertySetGet,
		                         uint32_t(in.byte() % 5), in.byte(), in.byte()};
	if (!rewrites.empty() || pattern)
		faults.tamper = [rewrites, pattern](const sim::Call &call, uint8_t *data,
		                                    uint32_t length, HRESULT result) -> HRESULT {
			for (const Rewrite &r : rewrites) {
				if (r.request != call.requestIndex)
					continue;
				if (data && length)
					data[r.offset % length] ^= r.xorValue;
				if (r.result)
					result = *r.result;
			}
			if (pattern && data && pattern->kind == call.kind &&
			    (call.kind != sim::CallKind::KsProperty ||
			     pattern->selector == call.id) &&
			    pattern->offset < length)
				data[pattern->offset] = pattern->value;
			return result;
		};
	return unplug == 0 && refusals == 0 && rules.empty() && rewrites.empty() && !pattern;
}

std::vector<uint8_t> Answers(FuzzInput &in)
{
	std::vector<uint8_t> answers(in.byte() % 17);
	for (uint8_t &answer : answers)
		answer = in.byte();
	return answers;
}

// Lengths past anything a buffer of this run could hold, for ranges an export must refuse
// without touching the buffer.
constexpr int32_t HugeLengths[] = {0x7FFFFFFF, 0x1000000, 0xFFFFFF, 0x20000, 0x10001, 0x10000};

ExportArgs MakeArgs(FuzzInput &in, Export which)
{
	ExportArgs args;
	uint8_t address = in.byte();
	args.address = address < std::size(Addresses) ? Addresses[address]
	               : address == 0xFF              ? in.u32()
	                                              : address;
	args.addressWidth = in.byte();
	args.dataWidth = in.byte();
	uint8_t slave = in.byte();
	args.slave = slave == 0 ? sim::DefaultSensorSlave : slave;
	// Counts stay at a few hundred bytes: every byte costs requests.
	args.count = in.u16() % 301;
	uint8_t flags = in.byte();
	args.nullBuffer = flags % 16 == 15;
	args.nullDevice = flags % 16 == 14;
	args.length = int32_t(args.count);
	switch (flags >> 4) {
	case 12:
		args.length = -int32_t(args.count) - 1;
		break;
	case 13:
		args.length = INT32_MIN;
		break;
	case 14:
		args.length = in.pick(HugeLengths);
		if (((which == Export::TevraSFWrite || which == Export::OldTevraSFWrite) &&
		     check::FlashWriteRefused(which, args)) ||
		    ((which == Export::CustomTevraSFRead || which == Export::CustomTevraSFWrite) &&
		     check::FirmwareFlashRefused(args)))
			args.shortBuffer = 16;
		else
			args.length = int32_t(args.count);
		break;
	default:
		break;
	}
	args.fill.resize(args.count > sizeof(uint32_t) ? args.count : sizeof(uint32_t));
	for (uint8_t &byte : args.fill)
		byte = in.byte();
	return args;
}

// The flash type the library finds for this part: the answers of the identification tries,
// looked up as the library looks them up. 0 when none matches.
FlashType LibraryFlashType(const parts::FlashPart &part)
{
	const FlashId saved = FlashIdBytes;
	FlashType type = FlashTypeUnknown;
	for (const IdentificationTry &attempt : IdentificationTries) {
		const std::vector<uint8_t> *answer =
		    attempt.command == FlashReadJedecId       ? &part.jedecId
		    : attempt.command == FlashReadIdShort     ? &part.shortId
		    : attempt.command == FlashReadIdAddressed ? &part.addressedId
		                                              : &part.signature;
		size_t next = 0;
		auto receive = [&]() -> uint8_t {
			return answer->empty() ? 0xFF : (*answer)[next++ % answer->size()];
		};
		FlashIdBytes.ManufacturerId = receive();
		if (FlashIdBytes.ManufacturerId == FlashContinuationCode)
			FlashIdBytes.ManufacturerId = receive();
		FlashIdBytes.DeviceId1 = receive();
		FlashIdBytes.DeviceId2 = attempt.DeviceIdCount == 2 ? receive() : FlashIdAnyDevice;
		type = LookUpFlashType();
		if (type != FlashTypeUnknown)
			break;
	}
	FlashIdBytes = saved;
	return type;
}

// What a write that returns 1 leaves on this part: the type's erase and method for the two
// exports that identify the flash, 4 KiB sector erases for the older write.
check::FlashOutcome ExpectedOutcome(Export which, const parts::FlashPart &part)
{
	if (which == Export::OldTevraSFWrite) {
		bool sectors = false, any = false;
		for (const parts::FlashEraser &eraser : part.erasers) {
			any = any || eraser.opcode == parts::opcode::SectorErase;
			sectors = sectors || (eraser.opcode == parts::opcode::SectorErase &&
			                      eraser.blockSize == FlashSectorSize);
		}
		// The old sequence never identifies the flash: it programs 256-byte pages, which a
		// part with a smaller page buffer wraps.
		if (part.pageSize < FlashPageSize)
			return check::FlashOutcome::Unknown;
		return sectors ? check::FlashOutcome::Data
		       : !any  ? check::FlashOutcome::AndData
		               : check::FlashOutcome::Unknown;
	}
	if (which != Export::TevraSFWrite && which != Export::CustomTevraSFWrite)
		return check::FlashOutcome::Unknown;
	FlashType type = LibraryFlashType(part);
	if (type == FlashTypeUnknown)
		return check::FlashOutcome::Unknown;
	EraseCommand erase = EraseCommandFor(type);
	if (erase.opcode)
		return check::FlashOutcome::Data;
	return erase.noEraseSucceeds ? check::FlashOutcome::Unknown : check::FlashOutcome::AndData;
}

// The requests of the call that broke a promise, for whoever reads the report.
void PrintRequests(const ExportRun &run)
{
	for (const sim::Call &call : run.calls) {
		if (!sim::IsRequest(call.kind))
			continue;
		std::fprintf(stderr, "  #%llu %s id %u flags %#x node %u -> %#x  sent",
		             (unsigned long long)call.requestIndex, sim::CallKindName(call.kind),
		             call.id, call.flags, call.nodeId, unsigned(call.result));
		for (uint8_t byte : call.sent)
			std::fprintf(stderr, " %02x", byte);
		std::fprintf(stderr, "  returned");
		for (uint8_t byte : call.returned)
			std::fprintf(stderr, " %02x", byte);
		std::fprintf(stderr, "\n");
	}
}

void RunOne(const uint8_t *data, size_t size)
{
	FuzzInput in(data, size);
	ResetLibraryState();
	std::unique_ptr<sim::Board> board = MakeBoard(in);
	sim::Camera &camera = board->camera();
	sim::ScopedVirtualSleep sleep(camera.clock());
	const bool healthyCamera = ConfigureCamera(in, *board);
	const bool noFaults = ConfigureFaults(in, camera);
	std::vector<uint8_t> i2cAnswers = Answers(in), spiAnswers = Answers(in),
	                     receivedAnswers = Answers(in);
	ScriptedRegister i2cStatus(camera.registers(), I2cControl, board->i2cMaster(), i2cAnswers);
	ScriptedRegister spiStatus(camera.registers(), sim::SpiStatusRegister, board->spiEngine(),
	                           spiAnswers);
	ScriptedRegister spiReceived(camera.registers(), sim::SpiRxRegister, board->spiEngine(),
	                             receivedAnswers);
	// Only a healthy camera's flash is held to the data a write returned 1 for.
	const bool healthy = healthyCamera && noFaults && spiAnswers.empty() &&
	                     receivedAnswers.empty() && i2cAnswers.empty();

	for (unsigned calls = 1 + in.byte() % 4; calls > 0; --calls) {
		Export which = in.pick(AllExports);
		ExportArgs args = MakeArgs(in, which);
		camera.trace().clear();
		sim::SpiFlash *flash = board->flash();
		std::vector<uint8_t> flashBefore =
		    flash ? flash->contents() : std::vector<uint8_t>{};
		ExportRun run = RunExport(which, args, camera);
		std::string broken = CheckExport(which, args, run, camera.config().nodes.size(),
		                                 camera.config().requestLatencyUs);
		if (broken.empty() && flash && healthy && camera.requestCount() < RequestBudget)
			broken = check::FlashContents(args, run, flashBefore, flash->contents(),
			                              ExpectedOutcome(which, flash->part()));
		// TEVRA_FUZZ_VERBOSE=1 shows each call of an input, to read a seed or a finding.
		static const bool verbose = std::getenv("TEVRA_FUZZ_VERBOSE") != nullptr;
		if (verbose)
			std::fprintf(
			    stderr,
			    "%s(address %#x, count %u, length %d) = %lld after %llu requests\n",
			    ExportName(which), args.address, args.count, args.length,
			    (long long)run.result, (unsigned long long)run.requests);
		if (!broken.empty()) {
			std::fprintf(stderr,
			             "%s(address %#x, widths %u/%u, slave %#x, count %u, length "
			             "%d) on %s: %s\n",
			             ExportName(which), args.address, args.addressWidth,
			             args.dataWidth, args.slave, args.count, args.length,
			             flash ? flash->part().name.c_str() : "no flash",
			             broken.c_str());
			PrintRequests(run);
			std::abort();
		}
	}
}

} // namespace
} // namespace tevra::test

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	tevra::test::RunOne(data, size);
	return 0;
}
