// Every export on a camera that stops answering at each request of its normal run in turn.
//
// For request index k, the camera fails every request from k on, as when it is unplugged
// mid-call. The call must return, within the requests and sleep that the polling limits
// allow, leave no interface reference, keep every promise of the export harness, and report
// a failure unless the camera was lost only after the last request whose outcome the
// export reports. Each k gets a fresh camera and fresh library state. Every k of the normal
// run is swept up to SweepEveryUpTo requests, and beyond that a sample of SweepSamples.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "sim/board.h"
#include "sim/default_image_sensor.h"
#include "sim/firmware_image.h"
#include "flash/spi_engine_registers.h"
#include "tests/export_checks.h"
#include "tests/library_state.h"

namespace tevra::test {
namespace {

constexpr uint64_t SweepEveryUpTo = 400;
constexpr uint64_t SweepSamples = 100;

struct SweepCase {
	const char *name;
	Export which;
	ExportArgs args;
	bool driverWritesSensor; // the driver serves the one-request sensor write
	int normalResult = 1;
	bool reports = true; // false: the export returns its fixed result whatever happened
};

void PrintTo(const SweepCase &c, std::ostream *out)
{
	*out << c.name;
}

// The default camera: controller, flash with the firmware image, the image sensor. The
// image is made once; every k gets a fresh copy.
struct SweepCamera {
	explicit SweepCamera(bool driverWritesSensor)
	{
		static const std::vector<uint8_t> image = sim::MakeFirmwareImage();
		ResetLibraryState();
		board->record(true);
		sim::SpiFlash &flash = board->fitFlash(sim::DefaultFlashPart());
		std::copy_n(image.begin(), std::min(image.size(), flash.contents().size()),
		            flash.contents().begin());
		board->fitSensor(sim::DefaultImageSensor());
		board->setSensorWriteService(driverWritesSensor);
	}
	sim::Camera &camera() { return board->camera(); }

	std::unique_ptr<sim::Board> board = sim::MakeBoard(sim::DefaultControllerProfile());
	sim::ScopedVirtualSleep sleep{board->camera().clock()};
};

// The last request of a normal run whose failure the export reports: after it, only requests
// whose outcome the export ignores by design (restoring the I2C master, say) remain.
uint64_t DecidingRequest(Export which, const ExportRun &run)
{
	switch (which) {
	case Export::TevraBufferRead:
	case Export::TevraBufferWrite:
		return run.calls.back().requestIndex;
	case Export::CustomI2CBufferWrite:
		for (const sim::Call &call : run.calls)
			if (call.kind == sim::CallKind::PropertySetSet &&
			    call.id == SensorWriteProperty && call.result == S_OK)
				return call.requestIndex;
		[[fallthrough]];
	case Export::CustomI2CBufferRead:
	case Export::ReadDataFormI2cSensor:
	case Export::WriteDataToI2cSensor:
		return check::I2cTransactions(WireAccesses(run.calls)).back().lastPollRequest;
	case Export::TevraSFRead:
		return 0;
	case Export::CustomTevraSFRead:
	case Export::CustomTevraSFWrite:
		// The last chunk's GET, or its SET.
		return run.calls.back().requestIndex;
	case Export::TevraSFWrite:
	case Export::OldTevraSFWrite: {
		// The release that ends the wait for the last page; only the disable follows.
		uint64_t release = 0;
		for (const WireAccess &a : WireAccesses(run.calls))
			if (a.write && a.ok && a.address == SpiChipSelect)
				release = a.lastRequest;
		return release;
	}
	}
	return 0;
}

std::set<uint64_t> SweptIndices(uint64_t requests)
{
	std::set<uint64_t> ks;
	for (uint64_t k = 0; k <= requests && k <= SweepEveryUpTo; ++k)
		ks.insert(k);
	for (uint64_t i = 0; requests > SweepEveryUpTo && i < SweepSamples; ++i)
		ks.insert(SweepEveryUpTo + (requests - SweepEveryUpTo) * i / SweepSamples);
	ks.insert(requests);
	return ks;
}

class UnplugSweep : public ::testing::TestWithParam<SweepCase>
{
};

TEST_P(UnplugSweep, EveryRequestIndex)
{
	const SweepCase &c = GetParam();
	ExportRun normal;
	{
		SweepCamera healthy(c.driverWritesSensor);
		normal = RunExport(c.which, c.args, healthy.camera());
		ASSERT_EQ(normal.result, c.normalResult);
		ASSERT_EQ(CheckExport(c.which, c.args, normal,
		                      healthy.camera().config().nodes.size(),
		                      healthy.camera().config().requestLatencyUs),
		          "");
	}
	uint64_t deciding = DecidingRequest(c.which, normal);
	ASSERT_LT(deciding, normal.requests);

	for (uint64_t k : SweptIndices(normal.requests)) {
		SCOPED_TRACE(testing::Message()
		             << "unplugged at request " << k << " of " << normal.requests);
		SweepCamera lost(c.driverWritesSensor);
		lost.camera().faults().unplugAt(k);
		ExportRun run = RunExport(c.which, c.args, lost.camera());
		EXPECT_EQ(CheckExport(c.which, c.args, run, lost.camera().config().nodes.size(),
		                      lost.camera().config().requestLatencyUs),
		          "");
		EXPECT_EQ(run.result, !c.reports || k > deciding ? normal.result : 0);
		if (HasFailure())
			return;
	}
}

ExportArgs Register(uint32_t address, uint8_t value)
{
	ExportArgs args;
	args.address = address;
	args.fill = {value};
	return args;
}

ExportArgs SensorRegister(uint32_t address, uint32_t value)
{
	ExportArgs args;
	args.address = address;
	args.addressWidth = 2;
	args.dataWidth = 2;
	args.slave = sim::DefaultSensorSlave;
	args.fill = {uint8_t(value), uint8_t(value >> 8), 0, 0};
	return args;
}

ExportArgs Flash(uint32_t address, int32_t length)
{
	ExportArgs args;
	args.address = address;
	args.length = length;
	return args;
}

ExportArgs SensorBlock(uint32_t address, uint32_t count)
{
	ExportArgs args;
	args.address = address;
	args.slave = sim::DefaultSensorSlave;
	args.count = count;
	return args;
}

INSTANTIATE_TEST_SUITE_P(
    Exports, UnplugSweep,
    ::testing::Values(
        SweepCase{"RegisterRead", Export::TevraBufferRead, Register(0x101F, 0), false},
        SweepCase{"RegisterWrite", Export::TevraBufferWrite, Register(0x2000, 0x5A), false},
        SweepCase{"SensorRead", Export::CustomI2CBufferRead,
                  SensorRegister(sim::DefaultSensorIdRegister, 0), false},
        SweepCase{"SensorWriteByTheDriver", Export::CustomI2CBufferWrite,
                  SensorRegister(0x3012, 0x5678), true},
        SweepCase{"SensorWriteOverI2c", Export::CustomI2CBufferWrite,
                  SensorRegister(0x3012, 0x5678), false},
        // A full chunk and a final chunk of two.
        SweepCase{"SensorBlockRead", Export::ReadDataFormI2cSensor, SensorBlock(0x3000, 7), false},
        SweepCase{"SensorBlockWrite", Export::WriteDataToI2cSensor, SensorBlock(0x3012, 5), false},
        SweepCase{"FlashRead", Export::TevraSFRead, Flash(0x100, 4), false, 0, false},
        // Six bytes across a page boundary: two page programs with a busy wait between.
        SweepCase{"FlashWrite", Export::TevraSFWrite, Flash(0x10FE, 6), false},
        SweepCase{"OldFlashWrite", Export::OldTevraSFWrite, Flash(0x20FE, 6), false},
        // Two chunks, the second in the high bank; a chunk and a tail of five.
        SweepCase{"FirmwareFlashRead", Export::CustomTevraSFRead, Flash(0xFFF8, 16), false},
        SweepCase{"FirmwareFlashWrite", Export::CustomTevraSFWrite, Flash(0x1000, 13), false}),
    [](const ::testing::TestParamInfo<SweepCase> &info) { return info.param.name; });

} // namespace
} // namespace tevra::test
