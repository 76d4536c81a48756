// Self-check of the flash catalog: every record is complete and consistent with itself.
#include "parts/flash_parts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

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

void ExpectTime(const sim::FlashTime &time, const std::string &what)
{
	EXPECT_GT(time.typicalUs, 0u) << what;
	EXPECT_LE(time.typicalUs, time.maximumUs) << what;
}

TEST(FlashCatalogTest, EveryPartIsConsistent)
{
	for (const sim::FlashPart &part : sim::FlashCatalog()) {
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
		for (const sim::FlashEraser &eraser : part.erasers) {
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
		EXPECT_EQ(part.pinStatusBit & sim::WritableStatusBits(part), 0);
		EXPECT_EQ(part.powerUpStatus & ~sim::WritableStatusBits(part), 0);
		EXPECT_TRUE(!part.writeStatusNeedsEnable || part.byteProgram)
		    << "0x50 belongs to the byte-program family";
	}
}

TEST(FlashCatalogTest, EveryPartIsFoundByTheBytesItsIdentificationGives)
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
		const sim::FlashPart *found = sim::FindFlashPartById(l.ids[0], l.ids[1], l.ids[2]);
		ASSERT_NE(found, nullptr) << l.name;
		EXPECT_EQ(found->name, l.name);
	}
	for (const sim::FlashPart &part : sim::FlashCatalog()) {
		if (part.jedecId.size() >= 3 && part.jedecId[0] != 0x7F) {
			EXPECT_EQ(sim::FindFlashPartById(part.jedecId[0], part.jedecId[1],
			                                 part.jedecId[2]),
			          &part);
		}
	}
	EXPECT_EQ(sim::FindFlashPartById(0xC2, 0x20, 0x11), nullptr);
	EXPECT_EQ(sim::FindFlashPartById(0xFF, 0xFF, 0xFF), nullptr);
}

TEST(FlashCatalogTest, LargestUnitOfAnOpcodeIsTheMostAKnownPartErases)
{
	// 0xD8: 32 KiB on some parts, 64 KiB on others; 0x52 likewise; chip erases count not.
	EXPECT_EQ(sim::LargestKnownEraseUnit(0xD8), 64u * 1024);
	EXPECT_EQ(sim::LargestKnownEraseUnit(0x52), 64u * 1024);
	EXPECT_EQ(sim::LargestKnownEraseUnit(0x20), 4u * 1024);
	EXPECT_EQ(sim::LargestKnownEraseUnit(0xD7), 4u * 1024);
	EXPECT_EQ(sim::LargestKnownEraseUnit(0x60), 0u);
	const sim::FlashPart &part = *sim::FindFlashPart("c84010-64k");
	EXPECT_EQ(sim::FindEraser(part, 0xD8), nullptr);
	ASSERT_NE(sim::FindEraser(part, 0x52), nullptr);
	EXPECT_EQ(sim::FindEraser(part, 0x52)->blockSize, 32u * 1024);
}

TEST(FlashCatalogTest, NamesAndIdentitiesAreUnique)
{
	std::set<std::string> names;
	std::map<uint64_t, std::string> jedecIds, shortIds, addressedIds;
	for (const sim::FlashPart &part : sim::FlashCatalog()) {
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

} // namespace
} // namespace tevra::test
