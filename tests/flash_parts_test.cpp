// The table of real flash parts and the simulator's stand-ins: each record consistent with
// itself, the lookups, and the library's flash id table held row by row against the parts.
#include "parts/flash_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "flash/flash_erase.h"
#include "flash/flash_id_table.h"
#include "flash/flash_write_methods.h"
#include "sim/stand_in_parts.h"

namespace tevra::test {
namespace {

bool PowerOfTwo(uint64_t value)
{
	return value && !(value & (value - 1));
}

// An identification answer as one number: its bytes and its length.
uint64_t AnswerKey(const std::vector<uint8_t> &answer)
{
	uint64_t key = answer.size();
	for (uint8_t byte : answer)
		key = key << 8 | byte;
	return key;
}

void ExpectTime(const parts::FlashTime &time, const std::string &what)
{
	EXPECT_GT(time.typicalUs, 0u) << what;
	EXPECT_LE(time.typicalUs, time.maximumUs) << what;
}

TEST(FlashPartsTest, EveryPartIsConsistent)
{
	for (const parts::FlashPart &part : sim::FlashCatalog()) {
		SCOPED_TRACE(part.name);
		EXPECT_TRUE(PowerOfTwo(part.size));
		EXPECT_GE(part.size, 64u * 1024);
		EXPECT_LE(part.size, 512u * 1024);
		// A page buffer of 32 or 256 bytes, as the parts near these ids have.
		EXPECT_TRUE(part.pageSize == 32u || part.pageSize == 256u) << part.pageSize;
		EXPECT_FALSE(part.jedecId.empty() && part.shortId.empty() &&
		             part.addressedId.empty() && part.signature.empty())
		    << "answers no identification command";
		ExpectTime(part.programTime, "program");
		EXPECT_LE(part.writeStatusTime.typicalUs, part.writeStatusTime.maximumUs);

		// Erase units tile the part; a chip erase is the whole part; every opcode once.
		ASSERT_FALSE(part.erasers.empty());
		std::set<uint8_t> opcodes;
		bool chipErase = false;
		for (const parts::FlashEraser &eraser : part.erasers) {
			SCOPED_TRACE(int(eraser.opcode));
			EXPECT_TRUE(opcodes.insert(eraser.opcode).second) << "opcode listed twice";
			EXPECT_TRUE(PowerOfTwo(eraser.blockSize));
			EXPECT_EQ(part.size % eraser.blockSize, 0u);
			if (eraser.wholePart) {
				EXPECT_EQ(eraser.blockSize, part.size);
			}
			chipErase = chipErase || eraser.wholePart;
			ExpectTime(eraser.time, "erase");
		}
		EXPECT_TRUE(chipErase) << "every part has a chip erase";

		// Block protection: contiguous bits from BP0 (bit 2) below bit 7, a unit that
		// divides the part so every guarded range ends inside it, a bottom bit and a
		// read-only bit outside them, and a power-up value of writable bits only.
		EXPECT_EQ(part.protectBits & 0x83, 0);
		ASSERT_NE(part.protectBits, 0);
		EXPECT_TRUE(PowerOfTwo((part.protectBits >> 2) + 1));
		EXPECT_TRUE(PowerOfTwo(part.protectUnit));
		EXPECT_LE(part.protectUnit, part.size);
		EXPECT_EQ(part.size % part.protectUnit, 0u);
		EXPECT_EQ(part.bottomBit & (part.protectBits | 0x83), 0);
		EXPECT_EQ(part.pinStatusBit & parts::WritableStatusBits(part), 0);
		EXPECT_EQ(part.powerUpStatus & ~parts::WritableStatusBits(part), 0);
		EXPECT_TRUE(!part.writeStatusNeedsEnable || part.byteProgram)
		    << "0x50 belongs to the byte-program family";
	}
}

TEST(FlashPartsTest, EveryPartIsFoundByTheBytesItsIdentificationGives)
{
	struct Lookup {
		const char *name;
		uint8_t ids[3];
	};
	// The bytes the library keeps: one continuation code skipped; 0xFF for a one-id answer.
	const Lookup lookups[] = {{"c22010-64k", {0xC2, 0x20, 0x10}},
	                          {"9d207c-64k", {0x9D, 0x20, 0x7F}},
	                          {"9d7b-64k", {0x9D, 0x7B, 0xFF}},
	                          {"bf48-64k", {0xBF, 0x48, 0xFF}},
	                          {"1f6501-64k", {0x1F, 0x65, 0x01}}};
	for (const Lookup &l : lookups) {
		const parts::FlashPart *found =
		    parts::FindFlashPartById(l.ids[0], l.ids[1], l.ids[2]);
		ASSERT_NE(found, nullptr) << l.name;
		EXPECT_EQ(found->name, l.name);
	}
	for (const parts::FlashPart &part : parts::FlashParts()) {
		if (part.jedecId.size() >= 3 && part.jedecId[0] != 0x7F) {
			EXPECT_EQ(parts::FindFlashPartById(part.jedecId[0], part.jedecId[1],
			                                   part.jedecId[2]),
			          &part);
		}
	}
	EXPECT_EQ(parts::FindFlashPartById(0xC2, 0x20, 0x11), nullptr);
	EXPECT_EQ(parts::FindFlashPartById(0xFF, 0xFF, 0xFF), nullptr);
	// A stand-in is no real part: its ids and name find nothing in the table of real parts.
	EXPECT_EQ(parts::FindFlashPartById(0x8C, 0x30, 0x10), nullptr);
	EXPECT_EQ(parts::FindFlashPart("8c3010-64k"), nullptr);
	ASSERT_NE(sim::FindFlashPart("8c3010-64k"), nullptr);
	EXPECT_TRUE(sim::IsStandIn(*sim::FindFlashPart("8c3010-64k")));
	EXPECT_FALSE(sim::IsStandIn(sim::DefaultFlashPart()));
}

TEST(FlashPartsTest, LargestUnitOfAnOpcodeIsTheMostAKnownPartErases)
{
	// 0xD8: 32 KiB on some parts, 64 KiB on others; 0x52 likewise; chip erases count not.
	EXPECT_EQ(parts::LargestKnownEraseUnit(0xD8), 64u * 1024);
	EXPECT_EQ(parts::LargestKnownEraseUnit(0x52), 64u * 1024);
	EXPECT_EQ(parts::LargestKnownEraseUnit(0x20), 4u * 1024);
	EXPECT_EQ(parts::LargestKnownEraseUnit(0xD7), 4u * 1024);
	EXPECT_EQ(parts::LargestKnownEraseUnit(0x60), 0u);
	const parts::FlashPart &part = *parts::FindFlashPart("c84010-64k");
	EXPECT_EQ(parts::FindEraser(part, 0xD8), nullptr);
	ASSERT_NE(parts::FindEraser(part, 0x52), nullptr);
	EXPECT_EQ(parts::FindEraser(part, 0x52)->blockSize, 32u * 1024);
}

TEST(FlashPartsTest, NamesAndIdentitiesAreUnique)
{
	std::set<std::string> names;
	std::map<uint64_t, std::string> jedecIds, shortIds, addressedIds;
	for (const parts::FlashPart &part : sim::FlashCatalog()) {
		EXPECT_FALSE(part.name.empty());
		EXPECT_TRUE(names.insert(part.name).second) << part.name;
		for (auto [answers, answer] :
		     {std::pair{&jedecIds, &part.jedecId}, std::pair{&shortIds, &part.shortId},
		      std::pair{&addressedIds, &part.addressedId}}) {
			if (answer->empty())
				continue;
			ASSERT_LE(answer->size(), 7u);
			auto [entry, fresh] = answers->emplace(AnswerKey(*answer), part.name);
			EXPECT_TRUE(fresh) << part.name << " answers as " << entry->second;
		}
	}
	EXPECT_NE(sim::FindFlashPart(sim::DefaultFlashPart().name), nullptr);
	EXPECT_EQ(sim::FindFlashPart("no-such-part"), nullptr);
}

// The bench's 16 MiB part: its chip erases clear all of it, and no board is fitted with it by
// name.
TEST(FlashPartsTest, BenchPartIsErasedWhole)
{
	const parts::FlashPart bench = sim::LargeBenchPart();
	EXPECT_EQ(bench.size, sim::LargeBenchPartSize);
	EXPECT_EQ(sim::FindFlashPart(bench.name), nullptr);
	unsigned chipErases = 0;
	for (const parts::FlashEraser &eraser : bench.erasers)
		if (eraser.wholePart) {
			EXPECT_EQ(eraser.blockSize, bench.size) << int(eraser.opcode);
			++chipErases;
		}
	EXPECT_GT(chipErases, 0u);
}

// The rows of the library's table that no known part answers: the simulator keeps a stand-in
// for each. A row missing here must match a real part.
struct StandInRow {
	uint8_t manufacturerId;
	uint8_t deviceId1;
	uint8_t deviceId2;
	const char *standIn;
};
constexpr StandInRow StandInRows[] = {
    {.manufacturerId = 0x9D,
     .deviceId1 = 0x10,
     .deviceId2 = FlashIdAnyDevice,
     .standIn = "9d10-128k"},
    {.manufacturerId = 0x8C, .deviceId1 = 0x30, .deviceId2 = 0x10, .standIn = "8c3010-64k"},
    {.manufacturerId = 0x5E, .deviceId1 = 0x60, .deviceId2 = 0x13, .standIn = "5e6013-512k"},
};

const StandInRow *StandInOf(const FlashIdRow &row)
{
	for (const StandInRow &standIn : StandInRows)
		if (standIn.manufacturerId == row.manufacturerId &&
		    standIn.deviceId1 == row.deviceId1 && standIn.deviceId2 == row.deviceId2)
			return &standIn;
	return nullptr;
}

// True when an identification answer of the part gives the row's bytes as the library
// compares them: the second device id of the row may match any.
bool RowMatches(const FlashIdRow &row, const parts::FlashPart &part)
{
	for (const parts::IdBytes &ids : parts::IdBytesOf(part))
		if (ids.manufacturerId == row.manufacturerId && ids.deviceId1 == row.deviceId1 &&
		    (row.deviceId2 == FlashIdAnyDevice || ids.deviceId2 == row.deviceId2))
			return true;
	return false;
}

std::vector<const parts::FlashPart *> PartsMatching(const FlashIdRow &row,
                                                    const std::vector<parts::FlashPart> &among)
{
	std::vector<const parts::FlashPart *> found;
	for (const parts::FlashPart &part : among)
		if (RowMatches(row, part))
			found.push_back(&part);
	return found;
}

// What the library does with a part of the row, held against what the part decodes.
void ExpectRowFitsPart(const FlashIdRow &row, const parts::FlashPart &part)
{
	SCOPED_TRACE(part.name);
	EXPECT_EQ(row.pageSize, part.pageSize) << "page size";

	// Clearing protection: every status bit a write sets must be among those the row checks,
	// and no read-only bit the part reports.
	EXPECT_EQ(row.protectionBits & parts::WritableStatusBits(part),
	          parts::WritableStatusBits(part))
	    << "protection bits";
	EXPECT_EQ(row.protectionBits &
	              (part.pinStatusBit | parts::FlashStatusWip | parts::FlashStatusWel),
	          0)
	    << "read-only status bits";
	EXPECT_EQ(row.type == FlashTypeAutoIncrement, part.writeStatusNeedsEnable)
	    << "0x50 before the status write";

	// Erasing: the part decodes the opcode of the row's type, over a unit the library's
	// step tiles.
	const EraseCommand erase = EraseCommandFor(row.type);
	if (erase.opcode != 0) {
		const parts::FlashEraser *eraser = parts::FindEraser(part, erase.opcode);
		ASSERT_NE(eraser, nullptr) << "erase opcode " << int(erase.opcode);
		EXPECT_FALSE(eraser->wholePart);
		EXPECT_EQ(eraser->blockSize % erase.unitSize, 0u) << "erase unit";
	}

	// Programming: byte by byte with 0xAF on the byte-program parts, else by page.
	EXPECT_EQ(WriteMethodFor(row.type).method == AutoIncrementWrite, part.byteProgram)
	    << "write method";
}

// Every row of the library's table is a real part, or a stand-in this test names, and the
// library treats that part as its datasheet says.
TEST(FlashIdTableTest, EveryRowAgreesWithItsPart)
{
	for (size_t i = FlashIdFirstRow; i < FlashIdTableRows; ++i) {
		const FlashIdRow &row = FlashIdTable[i];
		SCOPED_TRACE(::testing::Message()
		             << "row " << i << std::hex << ": " << int(row.manufacturerId) << " "
		             << int(row.deviceId1) << " " << int(row.deviceId2));
		const std::vector<const parts::FlashPart *> real =
		    PartsMatching(row, parts::FlashParts());
		if (const StandInRow *standIn = StandInOf(row)) {
			EXPECT_TRUE(real.empty()) << "a real part answers a row listed as stand-in";
			const parts::FlashPart *part = sim::FindFlashPart(standIn->standIn);
			ASSERT_NE(part, nullptr) << standIn->standIn;
			EXPECT_TRUE(sim::IsStandIn(*part));
			EXPECT_TRUE(RowMatches(row, *part)) << "the stand-in answers other ids";
			ExpectRowFitsPart(row, *part);
			continue;
		}
		ASSERT_EQ(real.size(), 1u) << "no real part (or more than one) answers this row";
		ExpectRowFitsPart(row, *real.front());
	}
	// Each stand-in names a row of the table.
	for (const StandInRow &standIn : StandInRows) {
		bool listed = false;
		for (size_t i = FlashIdFirstRow; i < FlashIdTableRows; ++i)
			listed = listed || StandInOf(FlashIdTable[i]) == &standIn;
		EXPECT_TRUE(listed) << standIn.standIn;
	}
}

} // namespace
} // namespace tevra::test
