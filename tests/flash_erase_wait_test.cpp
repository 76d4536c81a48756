// The erase ahead of both write exports: a failed wait between two units ends the write, and
// the flash is identified once for the whole range.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "channel/extension_unit.h"
#include "channel/property_set_channel.h"
#include "flash/flash_opcodes.h"
#include "tests/flash_write_fixture.h"

namespace tevra::test {
namespace {

using WriteExport = int32_t (*)(int32_t, const uint8_t *, int32_t, void *);

int32_t FirmwareWrite(int32_t address, const uint8_t *data, int32_t length, void *device)
{
	return CustomTevraSFWrite(address, data, length, device);
}

struct WriteExportCase {
	const char *name;
	WriteExport write;
	size_t identifications; // of a write over two units: unprotect, erase, programming
};

void PrintTo(const WriteExportCase &c, std::ostream *os)
{
	*os << c.name;
}

const WriteExportCase BothExports[] = {{"Spi", TevraSFWrite, 3}, {"Firmware", FirmwareWrite, 2}};

// How the wait between the first and the second erase fails.
enum class WaitFault {
	BusyForEveryPoll, // the erase outlasts the 10000 polls of the wait, then ends
	SelectRefused,    // the four requests of the wait's select are refused
};

struct WaitCase {
	std::string name;
	WriteExport write;
	WaitFault fault;
};

std::vector<WaitCase> WaitCases()
{
	std::vector<WaitCase> cases;
	for (const WriteExportCase &e : BothExports) {
		cases.push_back({std::string(e.name) + "BusyForEveryPoll", e.write,
		                 WaitFault::BusyForEveryPoll});
		cases.push_back(
		    {std::string(e.name) + "SelectRefused", e.write, WaitFault::SelectRefused});
	}
	return cases;
}

void PrintTo(const WaitCase &c, std::ostream *os)
{
	*os << c.name;
}

bool IsSelectThroughTheUnit(const sim::Call &call)
{
	return call.kind == sim::CallKind::KsProperty && call.id == RegisterSelector &&
	       call.sent == std::vector<uint8_t>{0x91, 0x10, 0x00, RegisterPayloadWrite};
}

class EraseWaitTest : public FlashWriteTest, public ::testing::WithParamInterface<WaitCase>
{
};

TEST_P(EraseWaitTest, FailedWaitBetweenUnitsEndsTheWriteBeforeProgramming)
{
	const WaitCase &c = GetParam();
	sim::SpiFlash &part = build("c22013-512k");
	std::fill(part.contents().begin() + 0x1000, part.contents().begin() + 0x3000, 0x00);
	if (c.fault == WaitFault::BusyForEveryPoll) {
		part.holdBusyForPolls(10000, sim::FlashEraseOperation);
	} else {
		// The first select through the unit once the first erase went out is the wait's;
		// it is refused on both nodes and both property sets.
		std::optional<uint64_t> first;
		camera().faults().custom =
		    [&part, first](const sim::Call &call) mutable -> std::optional<HRESULT> {
			if (!first && part.countCommands(FlashSectorErase) == 1 &&
			    IsSelectThroughTheUnit(call))
				first = call.requestIndex;
			if (first && sim::IsRequest(call.kind) && call.requestIndex >= *first &&
			    call.requestIndex < *first + 4)
				return E_FAIL;
			return std::nullopt;
		};
	}
	const std::vector<uint8_t> data(32, 0xAA);
	EXPECT_EQ(c.write(0x1FF0, data.data(), 32, device()), 0);

	EXPECT_EQ(part.countCommands(FlashSectorErase), 1u);
	EXPECT_EQ(part.countCommands(FlashPageProgram), 0u);
	EXPECT_TRUE(std::all_of(part.contents().begin() + 0x2000, part.contents().begin() + 0x3000,
	                        [](uint8_t b) { return b == 0x00; }))
	    << "the unit never erased is left as it was";
	EXPECT_EQ(part.contents()[0x1FF0], 0xFF) << "nothing programmed into the erased one";
	EXPECT_EQ(camera().registers().read(0x1091) & 0x01, 1) << "the flash released";
	EXPECT_EQ(camera().registers().read(0x1080) & 0x01, 0) << "the engine disabled";
}

INSTANTIATE_TEST_SUITE_P(Faults, EraseWaitTest, ::testing::ValuesIn(WaitCases()),
                         [](const auto &info) { return info.param.name; });

class EraseRangeExportTest : public FlashWriteTest,
                             public ::testing::WithParamInterface<WriteExportCase>
{
};

TEST_P(EraseRangeExportTest, OneUnitRangeIsIdentifiedOnceBeforeItsErase)
{
	build("c22013-512k");
	const std::vector<uint8_t> data = Pattern(16, 31);
	ASSERT_EQ(GetParam().write(0x1000, data.data(), 16, device()), 1);
	std::vector<uint8_t> opcodes = Opcodes(flash().commands());
	ASSERT_GE(opcodes.size(), 8u);
	// The unprotect's identification, write enable, wait, status clear and wait; then the
	// erase's identification, write enable and erase.
	EXPECT_EQ(std::vector<uint8_t>(opcodes.begin(), opcodes.begin() + 8),
	          (std::vector<uint8_t>{FlashReadJedecId, FlashWriteEnable, FlashReadStatus,
	                                FlashWriteStatus, FlashReadStatus, FlashReadJedecId,
	                                FlashWriteEnable, FlashSectorErase}));
	EXPECT_TRUE(std::equal(data.begin(), data.end(), flash().contents().begin() + 0x1000));
}

TEST_P(EraseRangeExportTest, SlowEraseThatEndsWithinTheWaitStillWritesEveryUnit)
{
	sim::SpiFlash &part = build("c22013-512k");
	std::fill(part.contents().begin() + 0x1000, part.contents().begin() + 0x3000, 0x00);
	part.holdBusyForPolls(9999, sim::FlashEraseOperation);
	const std::vector<uint8_t> data = Pattern(32, 32);
	ASSERT_EQ(GetParam().write(0x1FF0, data.data(), 32, device()), 1);
	EXPECT_EQ(part.countCommands(FlashSectorErase), 2u);
	EXPECT_EQ(part.countCommands(FlashReadJedecId), GetParam().identifications);
	EXPECT_TRUE(std::equal(data.begin(), data.end(), part.contents().begin() + 0x1FF0));
	EXPECT_EQ(part.contents()[0x2010], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Exports, EraseRangeExportTest, ::testing::ValuesIn(BothExports),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tevra::test
