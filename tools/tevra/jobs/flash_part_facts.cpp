// RealFlashPart and the part's facts as the tool prints them, from the one parts table.
#include "tools/tevra/jobs/flash_part_facts.h"

#include <cstdio>
#include <vector>

#include "flash/flash_identification.h"
#include "files/hex_text.h"

namespace tevra::tool {

namespace {

constexpr uint32_t KiB = 1024;
// The JEDEC continuation code: the maker's id is the byte after it.
constexpr uint8_t ContinuationCode = 0x7F;

uint8_t MakerId(const parts::FlashPart &part)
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
	return std::to_string(bytes / KiB) + " KiB";
}

// JEDEC capacity codes from 64 KiB to 16 MiB stand for 2^code bytes.
constexpr uint8_t SmallestCapacityCode = 0x10;
constexpr uint8_t LargestCapacityCode = 0x18;

// Hex digits of a flash address: 24 address bits.
constexpr int AddressDigits = 6;

// One status bit a part has: the name its datasheet gives it, and what it says when set.
struct StatusBit {
	uint8_t mask;
	std::string name;
	bool protects; // a block-protect or top/bottom bit
	std::string whenSet;
};

// The part's status bits, lowest first: WIP and WEL on every part, then what its facts say.
std::vector<StatusBit> StatusBits(const parts::FlashPart &part)
{
	std::vector<StatusBit> bits{{parts::FlashStatusWip, "WIP", false, "busy (WIP)"},
	                            {parts::FlashStatusWel, "WEL", false, "write enabled (WEL)"}};
	unsigned level = 0;
	for (unsigned bit = 0; bit < 8; ++bit) {
		const uint8_t mask = uint8_t(1u << bit);
		if (part.protectBits & mask)
			bits.push_back({mask, "BP" + std::to_string(level++), true, ""});
		else if (part.bottomBit & mask)
			bits.push_back({mask, "TB", true, ""});
		else if (part.pinStatusBit & mask)
			bits.push_back({mask, "WP#", false, "WP# high"});
		else if (part.byteProgram && mask == parts::FlashStatusAai)
			bits.push_back({mask, "AAI", false, "auto-address-increment (AAI)"});
		else if (mask == parts::FlashStatusLockBit) {
			const std::string lock =
			    part.lock == parts::StatusLock::UntilCleared ? "SPRL" : "SRWD";
			bits.push_back({mask, lock, false, lock + " set"});
		}
	}
	return bits;
}

uint8_t NamedBits(const std::vector<StatusBit> &bits)
{
	uint8_t all = 0;
	for (const StatusBit &bit : bits)
		all |= bit.mask;
	return all;
}

// "BP0 BP1", the names of the bits of `bits` that are (or are not) set in `status`.
std::string Names(const std::vector<StatusBit> &bits, uint8_t status, bool set, bool protects)
{
	std::string names;
	for (const StatusBit &bit : bits)
		if (bit.protects == protects && bool(status & bit.mask) == set)
			names += (names.empty() ? "" : " ") + bit.name;
	return names;
}

std::string ProtectionText(const parts::FlashPart &part, const std::vector<StatusBit> &bits,
                           uint8_t status)
{
	if (!part.protectBits)
		return "no block-protect bits";
	const parts::ProtectedRange guarded = parts::ProtectedBytes(part, status);
	if (guarded.first == guarded.end) {
		std::string text =
		    "no block protection (" + Names(bits, status, false, true) + " clear";
		const std::string set = Names(bits, status, true, true);
		return text + (set.empty() ? "" : "; " + set + " set") + ")";
	}
	return "block protection " + Names(bits, status, true, true) + " set (" +
	       files::Hex(guarded.first, AddressDigits) + "-" +
	       files::Hex(guarded.end - 1, AddressDigits) + " protected" +
	       (guarded.first == 0 && guarded.end == part.size ? ", the whole part" : "") + ")";
}

// What the other bits set say: "SRWD set", "busy (WIP)", ...
std::string OtherBitsText(const std::vector<StatusBit> &bits, uint8_t status)
{
	std::string text;
	auto add = [&](const std::string &phrase) { text += (text.empty() ? "" : ", ") + phrase; };
	for (const StatusBit &bit : bits)
		if (!bit.protects && (status & bit.mask))
			add(bit.whenSet);
	if (const uint8_t unknown = uint8_t(status & ~NamedBits(bits)))
		add("bits " + files::Hex(unknown, 2) + " not known");
	return text;
}

// The answer to 0x9F; the library's FlashIdBytes are left as they were.
FlashId ReadJedecId(void *camera)
{
	const FlashId settled = FlashIdBytes;
	const IdentificationTry &jedec = IdentificationTries[0];
	ReadFlashId(jedec.command, jedec.DummyCount, jedec.DeviceIdCount, camera);
	const FlashId answer = FlashIdBytes;
	FlashIdBytes = settled;
	return answer;
}

const parts::FlashPart *RealPartOf(const FlashId &id)
{
	return RealFlashPart(id.ManufacturerId, id.DeviceId1, id.DeviceId2);
}

// The part by its JEDEC id, else by the answer that settled a known type.
const parts::FlashPart *PartOf(FlashType type, const FlashId &settled, const FlashId &jedec)
{
	const parts::FlashPart *part = RealPartOf(jedec);
	if (!part && type != FlashTypeUnknown)
		part = RealPartOf(settled);
	return part;
}

} // namespace

const parts::FlashPart *RealFlashPart(uint8_t manufacturerId, uint8_t deviceId1, uint8_t deviceId2)
{
	return parts::FindFlashPartById(manufacturerId, deviceId1, deviceId2);
}

const parts::FlashPart *IdentifiedRealPart(void *camera, FlashType type)
{
	return PartOf(type, FlashIdBytes, ReadJedecId(camera));
}

FlashId ShownFlashId(void *camera)
{
	const FlashId jedec = ReadJedecId(camera);
	return RealPartOf(jedec) ? jedec : FlashIdBytes;
}

uint64_t RealFlashSize(void *camera)
{
	const FlashType type = IdentifyFlash(camera);
	const FlashId jedec = ReadJedecId(camera);
	if (const parts::FlashPart *part = PartOf(type, FlashIdBytes, jedec))
		return part->size;
	if (jedec.DeviceId2 < SmallestCapacityCode || jedec.DeviceId2 > LargestCapacityCode)
		return 0;
	return uint64_t(1) << jedec.DeviceId2;
}

std::string EraserText(const parts::FlashPart &part)
{
	std::string blocks, whole;
	for (const parts::FlashEraser &eraser : part.erasers) {
		std::string &list = eraser.wholePart ? whole : blocks;
		if (!list.empty())
			list += ", ";
		list += eraser.wholePart ? files::Hex(eraser.opcode, 2)
		                         : SizeText(eraser.blockSize) + " (" +
		                               files::Hex(eraser.opcode, 2) + ")";
	}
	if (!whole.empty())
		blocks +=
		    (blocks.empty() ? "" : ", ") + std::string("the whole part (") + whole + ")";
	return blocks;
}

std::string PartFactsText(const parts::FlashPart &part)
{
	return part.name + ": " + SizeText(part.size) + ", maker " + files::Hex(MakerId(part), 2) +
	       ", erases " + EraserText(part);
}

JsonObject PartFactsJson(const parts::FlashPart &part)
{
	std::vector<JsonObject> erasers;
	for (const parts::FlashEraser &eraser : part.erasers)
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

std::string StatusText(uint8_t status, const parts::FlashPart *part)
{
	if (!part)
		return files::Hex(status, 2) +
		       ": the part is not in the table of real parts, so what its "
		       "bits mean is not known";
	const std::vector<StatusBit> bits = StatusBits(*part);
	const std::string others = OtherBitsText(bits, status);
	return files::Hex(status, 2) + ": " + ProtectionText(*part, bits, status) +
	       (others.empty() ? "" : "; " + others);
}

JsonObject StatusJson(uint8_t status, const parts::FlashPart *part)
{
	JsonObject json;
	json.add("value", uint64_t(status)).add("bitsKnown", part != nullptr);
	if (!part)
		return json.addRaw("set", "null")
		    .addRaw("protected", "null")
		    .addRaw("unknownBits", "null");
	const std::vector<StatusBit> bits = StatusBits(*part);
	std::string set = "[";
	for (const StatusBit &bit : bits)
		if (status & bit.mask) {
			if (set.size() > 1)
				set += ',';
			set += JsonObject::Quote(bit.name);
		}
	set += ']';
	json.addRaw("set", set);
	const parts::ProtectedRange guarded = parts::ProtectedBytes(*part, status);
	if (guarded.first == guarded.end)
		json.addRaw("protected", "null");
	else
		json.addRaw("protected", JsonObject()
		                             .add("first", uint64_t(guarded.first))
		                             .add("last", uint64_t(guarded.end - 1))
		                             .text());
	return json.add("unknownBits", uint64_t(status & ~NamedBits(bits)));
}

} // namespace tevra::tool
