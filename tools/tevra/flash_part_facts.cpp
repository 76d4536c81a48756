// RealFlashPart and the part's facts as the tool prints them, from the one parts table.
#include "tools/tevra/flash_part_facts.h"

#include <cstdio>
#include <vector>

#include "flash/flash_identification.h"
#include "tools/tevra/hex_text.h"

namespace tevra::tool {

namespace {

// Looks up the flash a camera identified in the table of parts and turns the record found into
// text and JSON. Each lookup ends in RealFlashPart, which drops model-only records, and the JEDEC
// answer is tried before the one that settled the type. The library's FlashIdBytes is shared
// state: IdentifyFlash must have filled it before IdentifiedRealPart runs, and ReadJedecId
// overwrites it for a moment and puts it back. For the status register, StatusBits builds one list
// of named bits, from which both the text and the JSON take names and unknown bits, so the two
// agree.
constexpr uint32_t KiB = 1024;
// The JEDEC continuation code: the maker's id is the byte after it.
constexpr uint8_t ContinuationCode = 0x7F;

// Searches the id lists in order and takes the first byte that is not a continuation code, so 7F
// 9D gives 0x9D. An empty list falls through to the next, and a part with no usable byte gives 0.
uint8_t MakerId(const sim::FlashPart &part)
{
	for (const std::vector<uint8_t> *id :
	     {&part.jedecId, &part.shortId, &part.addressedId, &part.signature})
		for (uint8_t byte : *id)
			if (byte != ContinuationCode)
				return byte;
	return 0;
}

std::string SizeText(uint32_t bytes)
{
	// Whole KiB only: the division drops any remainder, so 256 bytes would read as 0 KiB.
	return std::to_string(bytes / KiB) + " KiB";
}

} // namespace

const sim::FlashPart *RealFlashPart(uint8_t manufacturerId, uint8_t deviceId1, uint8_t deviceId2)
{
	const sim::FlashPart *part = sim::FindFlashPartById(manufacturerId, deviceId1, deviceId2);
	// Callers get null both for an id the table lacks and for a model-only record.
	return part && !part->modelOnly ? part : nullptr;
}

const sim::FlashPart *IdentifiedRealPart(void *camera, FlashType type)
{
	const FlashId settled = FlashIdBytes;
	const IdentificationTry &jedec = IdentificationTries[0];
	ReadFlashId(jedec.command, jedec.DummyCount, jedec.DeviceIdCount, camera);
	const sim::FlashPart *part = RealFlashPart(FlashIdBytes.ManufacturerId,
	                                           FlashIdBytes.DeviceId1, FlashIdBytes.DeviceId2);
	FlashIdBytes = settled;
	if (!part && type != FlashTypeUnknown)
		part = RealFlashPart(settled.ManufacturerId, settled.DeviceId1, settled.DeviceId2);
	return part;
}

std::string EraserText(const sim::FlashPart &part)
{
	// Two lists, so the whole-part opcodes end up together at the end whatever their order in the
	// record.
	std::string blocks, whole;
	for (const sim::FlashEraser &eraser : part.erasers) {
		std::string &list = eraser.wholePart ? whole : blocks;
		if (!list.empty())
			list += ", ";
		list += eraser.wholePart
		            ? Hex(eraser.opcode, 2)
		            : SizeText(eraser.blockSize) + " (" + Hex(eraser.opcode, 2) + ")";
	}
	if (!whole.empty())
		blocks +=
		    (blocks.empty() ? "" : ", ") + std::string("the whole part (") + whole + ")";
	return blocks;
}

std::string PartFactsText(const sim::FlashPart &part)
{
	return part.name + ": " + SizeText(part.size) + ", maker " + Hex(MakerId(part), 2) +
	       ", erases " + EraserText(part);
}

JsonObject PartFactsJson(const sim::FlashPart &part)
{
	std::vector<JsonObject> erasers;
	for (const sim::FlashEraser &eraser : part.erasers)
		erasers.push_back(JsonObject()
		                      .add("blockSize", uint64_t(eraser.blockSize))
		                      .add("opcode", uint64_t(eraser.opcode))
		                      .add("wholePart", eraser.wholePart));
	JsonObject json;
	json.add("name", part.name)
	    .add("size", uint64_t(part.size))
	    .add("manufacturerId", uint64_t(MakerId(part)))
	    .add("pageSize", uint64_t(part.pageSize))
	    .add("protectBits", uint64_t(part.protectBits))
	    .addRaw("erasers", JsonObject::List(erasers));
	return json;
}

} // namespace tevra::tool
