// The most requests and sleep one export call may cost, whatever the camera answers.
//
// Derived from the polling limits and from the register accesses each step makes. The limits
// are written here as the protocol fixes them, not read from the library, so that a changed
// limit shows. Virtual time is bounded by sleep + requests x the camera's request latency.
#pragma once

#include <algorithm>
#include <cstdint>

#include "i2c/i2c_master_registers.h"
#include "tests/export_calls.h"

namespace tevra::test {

namespace bound {

struct Cost {
	uint64_t requests = 0;
	uint64_t sleepMs = 0;
};

constexpr Cost operator+(Cost a, Cost b)
{
	return {a.requests + b.requests, a.sleepMs + b.sleepMs};
}
constexpr Cost operator*(uint64_t n, Cost c)
{
	return {n * c.requests, n * c.sleepMs};
}
constexpr Cost Max(Cost a, Cost b)
{
	return {std::max(a.requests, b.requests), std::max(a.sleepMs, b.sleepMs)};
}
constexpr Cost Requests(uint64_t n)
{
	return {n, 0};
}
constexpr Cost SleepMs(uint64_t ms)
{
	return {0, ms};
}

constexpr uint64_t I2cPolls = 10;          // status reads of one I2C transaction, 1 ms after each
constexpr uint64_t SpiPolls = 50;          // SPI engine status reads of one byte, 1 ms after each
constexpr uint64_t FlashBusyPolls = 10000; // flash status reads of one wait, 1 ms after each
constexpr uint64_t PollSleepMs = 1;
constexpr uint64_t EraseSettleMs = 1000;        // after the erase, before programming
constexpr uint64_t AutoIncrementSettleMs = 100; // after leaving auto-increment mode

// Requests of one register access at most: a driver-first read latches on both sets, tries
// both unit nodes, latches and fetches on both sets again (8); a write offers itself to both
// sets, both nodes and both sets again (6). The unit-first forms skip the first driver pair.
constexpr Cost DriverRead = Requests(8);
constexpr Cost DriverWrite = Requests(6);
constexpr Cost UnitRead = Requests(6);
constexpr Cost UnitWrite = Requests(4);

constexpr Cost UnitAccesses(uint64_t reads, uint64_t writes)
{
	return reads * UnitRead + writes * UnitWrite;
}

// --- I2C master ---

// The scan sends one support probe per node; a probe makes two scans and two ChipId reads.
constexpr Cost Probe(uint64_t nodes)
{
	return 2 * (Requests(nodes) + UnitRead);
}

// A completion poll: up to ten status reads, each followed by its sleep.
constexpr Cost I2cPoll = I2cPolls * (UnitRead + SleepMs(PollSleepMs));

// One register transaction: mode read and write, enable, control read, command, slave, five
// window registers, start, the poll, then mode, control and four window registers restored.
// The read phase has the same shape and two window reads more.
constexpr Cost I2cRegisterTransaction(uint64_t windowReads)
{
	return UnitAccesses(2 + windowReads, 2 + 2 + 5 + 1 + 2 + 4) + I2cPoll;
}

// An address phase: control read, mode, enable, command, slave, five window registers,
// start, the poll, control and five window registers cleared.
constexpr Cost I2cAddressPhase = UnitAccesses(1, 2 + 2 + 5 + 1 + 1 + 5) + I2cPoll;

// One chunk's transaction of a block: command, slave, five window registers, start, the poll,
// then up to five window reads.
constexpr Cost I2cChunk(uint64_t windowReads)
{
	return UnitAccesses(windowReads, 2 + 5 + 1) + I2cPoll;
}

// Chunks of a block write: five window bytes, one or two of them the register address.
inline uint64_t WriteChunks(uint32_t address, uint32_t count)
{
	uint64_t chunks = 0;
	for (uint32_t written = 0; written < count; ++chunks) {
		uint32_t room = address < I2cTwoByteAddressFrom ? 4 : 3;
		uint32_t chunk = count - written < room ? count - written : room;
		address += chunk;
		written += chunk;
	}
	return chunks;
}

// --- SPI engine and flash ---

// A wait for the engine: fifty status polls through the driver first, a sleep after each.
constexpr Cost SpiWait = SpiPolls * (DriverRead + SleepMs(PollSleepMs));

// The bit forms, driver first, every access made: a step is a read-modify-write of one bit;
// a byte sent is the data write, the start bit and the wait; a byte received clears the
// receive register, starts, waits and reads it.
constexpr Cost BitStep = DriverRead + DriverWrite;
constexpr Cost BitSend = DriverWrite + BitStep + SpiWait;
constexpr Cost BitReceive = DriverWrite + BitStep + SpiWait + DriverRead;
// The whole-value forms: one write for a step, two writes and the wait for a byte.
constexpr Cost DriverSend = 2 * DriverWrite + SpiWait;
constexpr Cost DriverReceive = DriverSend + DriverRead;
constexpr Cost UnitSend = 2 * UnitWrite + SpiWait;
constexpr Cost UnitReceive = UnitSend + UnitRead;

// Four identification commands: 9F, 15, 90 and AB with 0, 0, 3 and 3 dummy bytes and up to
// 4, 3, 3 and 3 bytes received (a continuation code costs one more), each framed by enable,
// select and disable.
constexpr Cost IdentifyFlash = 12 * DriverWrite + 10 * DriverSend + 13 * DriverReceive;
// When nothing is recognised, the firmware's flash-type byte.
constexpr Cost ObtainFlashType = IdentifyFlash + UnitRead;

// A wait while the flash is busy: up to ten thousand polls, each a select, the read-status
// command, a byte received and a sleep; then the release.
constexpr Cost BusyPoll = UnitWrite + UnitSend + UnitReceive + SleepMs(PollSleepMs);
constexpr Cost BusyWait = FlashBusyPolls * BusyPoll + UnitWrite;
constexpr Cost WaitForFlashIdle = 2 * UnitWrite + BusyWait;

// Write-protection release: ChipId, the configuration byte (a request and its answer),
// then the flash type, the opcode and key registers (two reads, six writes), the pin (row
// 32: two writes and four bits set; otherwise two reads and two writes), the status
// register cleared (enable, write enable, wait, 0x50, 0x01 0x00, wait, disable) and two bits
// set on rows 30-33.
constexpr Cost PrepareFlashForWrite =
    UnitRead + Requests(2) + ObtainFlashType + UnitAccesses(2, 6) + UnitAccesses(4, 6) + UnitWrite +
    (2 * UnitWrite + UnitSend) + BusyWait + (2 * UnitWrite + UnitSend) +
    (2 * UnitWrite + 2 * UnitSend) + BusyWait + UnitWrite + UnitAccesses(2, 2);

// One erase: enable, write enable, the erase command with three address bytes, release, the
// wait and disable; EraseForWrite obtains the type first.
constexpr Cost EraseUnit = 6 * DriverWrite + 5 * DriverSend + SpiWait;
constexpr Cost EraseForWrite = ObtainFlashType + EraseUnit;

// Erase units of 4 KiB, the smallest, that [address, address + length) touches; at least one.
inline uint64_t Units(int64_t address, int64_t length, int64_t unit)
{
	if (length <= 0)
		return 1;
	return uint64_t((address + length - 1) / unit - address / unit + 1);
}

// The type obtained once, every unit the range touches, the flash idle between two erases.
inline Cost EraseRange(int64_t address, int64_t length)
{
	uint64_t units = Units(address, length, 4096);
	return ObtainFlashType + units * EraseUnit + (units - 1) * WaitForFlashIdle;
}

constexpr Cost SettleAfterErase = SleepMs(EraseSettleMs) + SpiWait + WaitForFlashIdle;

// Page programs: each page a select, the command and three address bytes, its data bytes and
// a release; between two pages the flash idle and a write enable. The identified part decides
// the page: 256 bytes, or 32 on the parts with a small page buffer.
constexpr int64_t LargePage = 256;
constexpr int64_t SmallPage = 32;
inline Cost ProgramByPages(int64_t address, int64_t length, int64_t page)
{
	uint64_t pages = Units(address, length, page);
	uint64_t bytes = uint64_t(std::max<int64_t>(length, 0));
	return pages * (2 * BitStep + 4 * BitSend) + bytes * BitSend +
	       (pages - 1) * (BusyWait + 2 * BitStep + BitSend);
}

// Auto-increment: the command, the address and every byte in its own command, then the
// write disable, the settling sleep and a wait.
inline Cost AutoIncrementWrite(int64_t length)
{
	uint64_t bytes = uint64_t(std::max<int64_t>(length, 0));
	return 2 * BitStep + 4 * BitSend + bytes * (2 * BitSend + 2 * BitStep) + BitSend +
	       SleepMs(AutoIncrementSettleMs) + SpiWait;
}

// After the method: release, the wait for the last page and disable (or release and disable).
constexpr Cost FinishProgramming = BitStep + BusyWait + 2 * BitStep;

inline Cost SpiFlashWrite(int64_t address, int64_t length)
{
	return UnitAccesses(3, 2) + PrepareFlashForWrite + EraseRange(address, length) +
	       SettleAfterErase + IdentifyFlash + BitStep + (2 * BitStep + BitSend) +
	       Max(ProgramByPages(address, length, SmallPage), AutoIncrementWrite(length)) +
	       FinishProgramming;
}

// The older sequence: enable and select; write enable; status 0x02; read status with two
// trailing bytes; write enable; the sector erase; for every further sector, the flash idle,
// a write enable and its erase; release and disable; the settling; the pages.
inline Cost OldSpiFlashWrite(int64_t address, int64_t length)
{
	uint64_t sectors = Units(address, length, 4096);
	return 2 * BitStep + (BitSend + 2 * BitStep) + (2 * BitSend + 2 * BitStep) +
	       (3 * BitSend + 2 * BitStep) + (BitSend + 2 * BitStep) + 4 * BitSend +
	       (sectors - 1) * (BitStep + BusyWait + 3 * BitStep + BitSend + 4 * BitSend) +
	       2 * BitStep + SettleAfterErase + BitStep + (2 * BitStep + BitSend) +
	       ProgramByPages(address, length, LargePage) + FinishProgramming;
}

// Identification, enable and select, the read command (no wait) and three address bytes
// each written to its mirror register too, the bytes received, release and disable.
inline Cost SpiFlashRead(int64_t length)
{
	uint64_t bytes = uint64_t(std::max<int64_t>(length, 0));
	return IdentifyFlash + 2 * BitStep + (2 * DriverWrite + BitStep) +
	       3 * (2 * DriverWrite + BitStep + SpiWait) + bytes * BitReceive + 2 * BitStep;
}

// --- The firmware's eight-byte commands ---

// Chunks of eight bytes, a shorter tail as one more.
inline uint64_t Chunks(int64_t length)
{
	return length > 0 ? uint64_t((length + 7) / 8) : 0;
}

// Six ROM blocks (a request and its answer each), then the variant probe with most accesses:
// the alternate ChipId (two reads, two writes) and two pins sensed (three reads, two writes
// each) with a write after each.
constexpr Cost IdentifyController = Requests(6 * 2) + UnitAccesses(2 + 3 + 3, 2 + 3 + 2);

// The scan's support probes, then one request a chunk to write or two to read.
inline Cost FirmwareFlashRead(uint64_t nodes, int64_t length)
{
	return Requests(nodes) + Chunks(length) * Requests(2);
}

// The scan, the identification, ChipId and the GPIO presetting (two read-modify-writes),
// unprotect, erase, the fixed wait and a wait, the flash idle, the chunks.
inline Cost FirmwareFlashWrite(uint64_t nodes, int64_t address, int64_t length)
{
	return Requests(nodes) + IdentifyController + UnitRead + UnitAccesses(2, 2) +
	       PrepareFlashForWrite + EraseRange(address, length) + SleepMs(EraseSettleMs) +
	       SpiWait + WaitForFlashIdle + Chunks(length) * Requests(1);
}

} // namespace bound

// The bound of one call on a camera whose topology has `nodes` nodes.
inline bound::Cost Bound(Export e, const ExportArgs &args, uint64_t nodes)
{
	using namespace bound;
	int64_t address = int32_t(args.address);
	switch (e) {
	case Export::TevraBufferRead:
		return DriverRead;
	case Export::TevraBufferWrite:
		return DriverWrite;
	case Export::CustomI2CBufferRead:
		return Probe(nodes) + I2cRegisterTransaction(0) + I2cRegisterTransaction(2);
	case Export::CustomI2CBufferWrite:
		// The driver's sensor write on both sets first.
		return Requests(2) + Probe(nodes) + I2cRegisterTransaction(0);
	case Export::ReadDataFormI2cSensor: {
		uint64_t chunks = (uint64_t(args.count) + 4) / 5;
		return Probe(nodes) + UnitAccesses(1, 2) + chunks * (I2cAddressPhase + I2cChunk(5));
	}
	case Export::WriteDataToI2cSensor:
		return Probe(nodes) + UnitAccesses(1, 2) +
		       WriteChunks(args.address, args.count) * I2cChunk(0);
	case Export::TevraSFRead:
		return SpiFlashRead(args.length);
	case Export::TevraSFWrite:
		return SpiFlashWrite(address, args.length);
	case Export::OldTevraSFWrite:
		return OldSpiFlashWrite(address, args.length);
	case Export::CustomTevraSFRead:
		return FirmwareFlashRead(nodes, args.length);
	case Export::CustomTevraSFWrite:
		return FirmwareFlashWrite(nodes, address, args.length);
	}
	return {};
}

} // namespace tevra::test
