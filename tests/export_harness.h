// Every export called as a host would, with what each must hold whatever the camera does.
//
// Shared by the unplug sweep and the fuzz target. A check returns a description of the first
// broken promise, or an empty string. What "true to the wire" means, per export:
//   TevraBufferRead     1 exactly when a fetch of the address succeeded; the byte is the one
//                       that fetch delivered. 0 leaves the byte untouched, except after a
//                       driver latch that was accepted: then it holds what the refused
//                       fetch delivered.
//   TevraBufferWrite    1 exactly when a write of the byte to the address was accepted.
//   CustomI2CBufferRead 1 exactly when both transactions (address phase, read) passed the
//                       status test; the value is the one the window registers delivered.
//                       0 leaves 0 in the value.
//   CustomI2CBufferWrite 1 exactly when the driver accepted the sensor write, or else the
//                       one transaction passed the status test.
//   ReadDataFormI2cSensor 1 exactly when every transaction of the block (two per chunk of
//                       five) passed; every byte is what its window register delivered (0, or
//                       the previous chunk's byte in the final chunk, where that read failed),
//                       and the bytes of chunks that did not pass are untouched.
//   WriteDataToI2cSensor 1 exactly when every chunk's transaction passed (a count of 0: 1).
// Every export: no interface reference left, the data of a write untouched, and no more
// requests and sleep than the polling limits allow (Bound below).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "i2c/i2c_master_registers.h"
#include "sim/camera.h"
#include "tests/wire_view.h"
#include "tevra/tevra.h"

namespace tevra::test {

enum class Export {
	TevraBufferRead,
	TevraBufferWrite,
	CustomI2CBufferRead,
	CustomI2CBufferWrite,
	ReadDataFormI2cSensor,
	WriteDataToI2cSensor,
};

constexpr Export AllExports[] = {
    Export::TevraBufferRead,      Export::TevraBufferWrite,      Export::CustomI2CBufferRead,
    Export::CustomI2CBufferWrite, Export::ReadDataFormI2cSensor, Export::WriteDataToI2cSensor,
};

inline const char *ExportName(Export e)
{
	switch (e) {
	case Export::TevraBufferRead:
		return "TevraBufferRead";
	case Export::TevraBufferWrite:
		return "TevraBufferWrite";
	case Export::CustomI2CBufferRead:
		return "CustomI2CBufferRead";
	case Export::CustomI2CBufferWrite:
		return "CustomI2CBufferWrite";
	case Export::ReadDataFormI2cSensor:
		return "ReadDataFormI2cSensor";
	case Export::WriteDataToI2cSensor:
		return "WriteDataToI2cSensor";
	}
	return "?";
}

// The arguments of one call. `count` is the byte count or length argument; `fill` is what
// the caller's buffer holds before the call (for a write: the data).
struct ExportArgs {
	uint32_t address = 0;
	uint32_t addressWidth = 0;
	uint32_t dataWidth = 0;
	uint8_t slave = 0;
	uint32_t count = 0;
	std::vector<uint8_t> fill;
	bool nullBuffer = false;
	bool nullDevice = false;
};

// What one call did.
struct ExportRun {
	int64_t result = 0;
	std::vector<uint8_t> before; // the caller's buffer before the call
	std::vector<uint8_t> after;  // and after it
	std::vector<sim::Call> calls;
	uint64_t requests = 0;
	uint64_t elapsedUs = 0;
	uint64_t sleptMs = 0;
	int references = 0;
};

// Bytes of the caller's buffer: exactly what the contract lets the export touch.
inline size_t BufferBytes(Export e, const ExportArgs &args)
{
	switch (e) {
	case Export::TevraBufferRead:
	case Export::TevraBufferWrite:
		return 1;
	case Export::CustomI2CBufferRead:
	case Export::CustomI2CBufferWrite:
		return sizeof(uint32_t);
	case Export::ReadDataFormI2cSensor:
	case Export::WriteDataToI2cSensor:
		return args.count;
	}
	return 0;
}

// Calls the export with a heap buffer of exactly its size, so that the sanitizers catch any
// access past it, and records what the camera saw.
inline ExportRun RunExport(Export e, const ExportArgs &args, sim::Camera &camera)
{
	size_t size = BufferBytes(e, args);
	// Allocated as 32-bit words where the export takes one, so the pointer is aligned.
	std::unique_ptr<uint32_t> word(new uint32_t(0));
	std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
	uint8_t *buffer = e == Export::CustomI2CBufferRead || e == Export::CustomI2CBufferWrite
	                      ? reinterpret_cast<uint8_t *>(word.get())
	                      : bytes.get();
	for (size_t i = 0; i < size; ++i)
		buffer[i] = i < args.fill.size() ? args.fill[i] : uint8_t(0xA5 ^ i);

	ExportRun run;
	run.before.assign(buffer, buffer + size);
	void *device = args.nullDevice ? nullptr : camera.device();
	uint8_t *data = args.nullBuffer ? nullptr : buffer;
	uint32_t *value = args.nullBuffer ? nullptr : word.get();
	size_t firstCall = camera.trace().calls.size();
	uint64_t requestsBefore = camera.requestCount();
	uint64_t startUs = camera.clock().nowUs();
	uint64_t sleptBefore = camera.clock().sleptMs();

	switch (e) {
	case Export::TevraBufferRead:
		run.result = TevraBufferRead(args.address, data, device);
		break;
	case Export::TevraBufferWrite:
		run.result = TevraBufferWrite(args.address, data, device);
		break;
	case Export::CustomI2CBufferRead:
		run.result = CustomI2CBufferRead(args.address, args.addressWidth, value,
		                                 args.dataWidth, args.slave, device);
		break;
	case Export::CustomI2CBufferWrite:
		run.result = CustomI2CBufferWrite(args.address, args.addressWidth, value,
		                                  args.dataWidth, args.slave, device);
		break;
	case Export::ReadDataFormI2cSensor:
		run.result =
		    ReadDataFormI2cSensor(args.slave, args.address, data, args.count, device);
		break;
	case Export::WriteDataToI2cSensor:
		run.result =
		    WriteDataToI2cSensor(args.slave, args.address, data, args.count, device);
		break;
	}

	run.after.assign(buffer, buffer + size);
	run.calls.assign(camera.trace().calls.begin() + std::ptrdiff_t(firstCall),
	                 camera.trace().calls.end());
	run.requests = camera.requestCount() - requestsBefore;
	run.elapsedUs = camera.clock().nowUs() - startUs;
	run.sleptMs = camera.clock().sleptMs() - sleptBefore;
	run.references = camera.outstandingReferences();
	return run;
}

// The most requests and sleep a call may cost, whatever the camera answers, from the
// polling limits and the number of register accesses each step makes. The limits are
// written here as the protocol fixes them, not read from the library, so that a changed
// limit shows.
namespace bound {

constexpr uint64_t I2cPolls = 10; // status reads of one I2C transaction, 1 ms after each
constexpr uint64_t SpiPolls = 50; // SPI engine status reads of one byte, 1 ms after each
constexpr uint64_t PollSleepMs = 1;

// Requests of one register access at most: a driver-first read latches on both sets, tries
// both unit nodes, latches and fetches on both sets again (8); a write offers itself to both
// sets, both nodes and both sets again (6). The unit-first forms skip the first driver pair.
constexpr uint64_t DriverFirstRead = 8;
constexpr uint64_t DriverFirstWrite = 6;
constexpr uint64_t UnitFirstRead = 6;
constexpr uint64_t UnitFirstWrite = 4;

struct Cost {
	uint64_t requests = 0;
	uint64_t sleepMs = 0;
	Cost &operator+=(const Cost &other)
	{
		requests += other.requests;
		sleepMs += other.sleepMs;
		return *this;
	}
};

constexpr Cost UnitAccesses(uint64_t reads, uint64_t writes)
{
	return {reads * UnitFirstRead + writes * UnitFirstWrite, 0};
}

// The scan sends one support probe per node; a probe makes two scans and two ChipId reads.
inline Cost Probe(uint64_t nodes)
{
	return {2 * (nodes + UnitFirstRead), 0};
}

// A completion poll: up to ten status reads, each followed by its sleep.
constexpr Cost I2cPoll{I2cPolls * UnitFirstRead, I2cPolls *PollSleepMs};

// One register transaction: mode read and write, enable, control read, command, slave, five
// window registers, start, the poll, then mode, control and four window registers restored.
// The read phase has the same shape and two window reads more.
inline Cost I2cRegisterTransaction(uint64_t windowReads)
{
	Cost cost = UnitAccesses(2 + windowReads, 2 + 2 + 5 + 1 + 2 + 4);
	cost += I2cPoll;
	return cost;
}

// An address phase: control read, mode, enable, command, slave, five window registers,
// start, the poll, control and five window registers cleared.
inline Cost I2cAddressPhase()
{
	Cost cost = UnitAccesses(1, 2 + 2 + 5 + 1 + 1 + 5);
	cost += I2cPoll;
	return cost;
}

// One chunk's transaction of a block: command, slave, five window registers, start, the poll,
// then up to five window reads.
inline Cost I2cChunk(uint64_t windowReads)
{
	Cost cost = UnitAccesses(windowReads, 2 + 5 + 1);
	cost += I2cPoll;
	return cost;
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

} // namespace bound

// The bound of one call on a camera whose topology has `nodes` nodes.
inline bound::Cost Bound(Export e, const ExportArgs &args, uint64_t nodes)
{
	using namespace bound;
	Cost cost;
	switch (e) {
	case Export::TevraBufferRead:
		return {DriverFirstRead, 0};
	case Export::TevraBufferWrite:
		return {DriverFirstWrite, 0};
	case Export::CustomI2CBufferRead:
		cost = Probe(nodes);
		cost += I2cRegisterTransaction(0);
		cost += I2cRegisterTransaction(2);
		return cost;
	case Export::CustomI2CBufferWrite:
		cost = {2, 0}; // the driver's sensor write on both sets
		cost += Probe(nodes);
		cost += I2cRegisterTransaction(0);
		return cost;
	case Export::ReadDataFormI2cSensor: {
		uint64_t chunks = (uint64_t(args.count) + 4) / 5;
		cost = Probe(nodes);
		cost += UnitAccesses(1, 2);
		for (uint64_t i = 0; i < chunks; ++i) {
			cost += I2cAddressPhase();
			cost += I2cChunk(5);
		}
		return cost;
	}
	case Export::WriteDataToI2cSensor: {
		cost = Probe(nodes);
		cost += UnitAccesses(1, 2);
		for (uint64_t i = 0, n = WriteChunks(args.address, args.count); i < n; ++i)
			cost += I2cChunk(0);
		return cost;
	}
	}
	return cost;
}

namespace check {

inline std::string Fail(const char *format, long long a = 0, long long b = 0, long long c = 0)
{
	char text[200];
	std::snprintf(text, sizeof(text), format, a, b, c);
	return text;
}

// One transaction of the I2C master: the status its completion poll settled on.
struct I2cTransaction {
	bool passed = false;
	size_t after = 0;             // the first access after its poll
	uint64_t lastPollRequest = 0; // the request of the status read the poll settled on
};

// Transactions are started by a write of the start value; the status reads right after it
// are the poll, which ends at the first one that shows the done bit.
inline std::vector<I2cTransaction> I2cTransactions(const std::vector<WireAccess> &accesses)
{
	std::vector<I2cTransaction> out;
	for (size_t i = 0; i < accesses.size(); ++i) {
		const WireAccess &a = accesses[i];
		if (!(a.write && a.address == I2cStart && a.value == I2cStartValue))
			continue;
		uint8_t status = 0;
		uint64_t settled = a.lastRequest;
		size_t j = i + 1;
		for (;
		     j < accesses.size() && !accesses[j].write && accesses[j].address == I2cControl;
		     ++j) {
			if (accesses[j].ok && !(status & I2cStatusDone)) {
				status = accesses[j].value;
				settled = accesses[j].lastRequest;
			}
		}
		out.push_back({I2cSucceeded(status), j, settled});
	}
	return out;
}

inline size_t NextStart(const std::vector<WireAccess> &accesses, size_t from)
{
	for (size_t i = from; i < accesses.size(); ++i)
		if (accesses[i].write && accesses[i].address == I2cStart &&
		    accesses[i].value == I2cStartValue)
			return i;
	return accesses.size();
}

inline bool AllPassed(const std::vector<I2cTransaction> &transactions, size_t expected)
{
	if (transactions.size() != expected)
		return false;
	for (const I2cTransaction &t : transactions)
		if (!t.passed)
			return false;
	return true;
}

// The value that the last read of a window register in [from, to) delivered, if one did.
inline bool WindowRead(const std::vector<WireAccess> &accesses, size_t from, size_t to,
                       uint32_t address, uint8_t *value)
{
	bool found = false;
	for (size_t i = from; i < to; ++i)
		if (!accesses[i].write && accesses[i].ok && accesses[i].address == address) {
			*value = accesses[i].value;
			found = true;
		}
	return found;
}

inline uint32_t Word(const std::vector<uint8_t> &bytes)
{
	uint32_t word = 0;
	for (size_t i = 0; i < 4 && i < bytes.size(); ++i)
		word |= uint32_t(bytes[i]) << (8 * i);
	return word;
}

// Every register access the library attempted sent at least one request, so the trace shows
// it: none was stopped by an interface that the device would not hand out.
inline bool EveryAccessVisible(const std::vector<sim::Call> &calls)
{
	for (const sim::Call &call : calls)
		if (call.kind == sim::CallKind::QueryInterface && call.result != S_OK)
			return false;
	return true;
}

inline bool SensorWriteAccepted(const std::vector<sim::Call> &calls)
{
	for (const sim::Call &call : calls)
		if (call.kind == sim::CallKind::PropertySetSet && call.id == SensorWriteProperty &&
		    call.result == S_OK)
			return true;
	return false;
}

inline std::string BufferRead(const ExportArgs &args, const ExportRun &run)
{
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	if (run.result == 1) {
		if (accesses.empty() || accesses.back().write || !accesses.back().ok)
			return "returned 1 without a fetch that succeeded last";
		const WireAccess &fetch = accesses.back();
		uint32_t expected =
		    fetch.viaUnit || fetch.unitTried ? (args.address & 0xFFFF) : args.address;
		if (fetch.address != expected)
			return Fail("returned 1 for a fetch of %llx, not %llx", fetch.address,
			            expected);
		if (run.after[0] != fetch.value)
			return Fail("returned 1 with %llx, the fetch delivered %llx", run.after[0],
			            fetch.value);
		return "";
	}
	for (const WireAccess &a : accesses)
		if (!a.write && a.ok)
			return "returned 0 after a fetch succeeded";
	if (run.after[0] == run.before[0])
		return "";
	if (accesses.empty())
		return "returned 0 and changed the byte without any fetch";
	const WireAccess &last = accesses.back();
	if (last.write || last.viaUnit || last.unitTried || last.value != run.after[0])
		return "returned 0 and changed the byte other than by the driver's fetch";
	return "";
}

inline std::string BufferWrite(const ExportArgs &args, const ExportRun &run)
{
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	bool accepted = false;
	for (const WireAccess &a : accesses)
		if (a.write && a.ok) {
			uint32_t expected =
			    a.viaUnit || a.unitTried ? (args.address & 0xFFFF) : args.address;
			if (a.address != expected || a.value != run.before[0])
				return "wrote something else than the byte to the address";
			accepted = true;
		}
	if (run.result != (accepted ? 1 : 0))
		return Fail("returned %lld, a write accepted: %lld", run.result, accepted);
	return "";
}

inline std::string I2cRead(const ExportArgs &args, const ExportRun &run)
{
	if (run.after.empty() || args.nullBuffer)
		return run.result == 0 ? "" : "returned 1 without a value";
	uint32_t value = Word(run.after);
	uint8_t width = ClampI2cWidth(args.dataWidth);
	if (run.result == 0 && value != 0)
		return "returned 0 and left a value other than 0";
	if (!EveryAccessVisible(run.calls))
		return "";
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	std::vector<I2cTransaction> transactions = I2cTransactions(accesses);
	bool passed = width != 0 && AllPassed(transactions, 2);
	if (run.result != (passed ? 1 : 0))
		return Fail("returned %lld, transactions %lld, all passed %lld", run.result,
		            (long long)transactions.size(), passed);
	if (!passed)
		return "";
	uint8_t high = 0;
	uint8_t low = 0;
	size_t from = transactions.back().after;
	WindowRead(accesses, from, accesses.size(), I2cDataWindowLast - 1, &high);
	WindowRead(accesses, from, accesses.size(), I2cDataWindowLast, &low);
	uint32_t expected = width == I2cMaxWidth ? uint32_t(high << 8 | low) : low;
	if (value != expected)
		return Fail("returned value %llx, the window delivered %llx", value, expected);
	return "";
}

inline std::string I2cWrite(const ExportArgs &, const ExportRun &run)
{
	if (run.after != run.before)
		return "changed the caller's value";
	if (run.before.empty())
		return run.result == 0 ? "" : "returned 1 without a value";
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	std::vector<I2cTransaction> transactions = I2cTransactions(accesses);
	bool accepted = SensorWriteAccepted(run.calls);
	if (accepted && !transactions.empty())
		return "drove the I2C master after the driver took the write";
	if (!accepted && !EveryAccessVisible(run.calls))
		return "";
	bool passed = accepted || AllPassed(transactions, 1);
	if (run.result != (passed ? 1 : 0))
		return Fail("returned %lld, taken by the driver or passed %lld", run.result,
		            passed);
	return "";
}

inline std::string BlockRead(const ExportArgs &args, const ExportRun &run)
{
	if (args.count == 0 || args.nullBuffer || args.nullDevice) {
		if (args.count == 0 && !run.calls.empty())
			return "sent requests for a count of 0";
		return run.result == 0 ? (run.after == run.before ? "" : "changed the buffer")
		                       : "returned 1 for nothing read";
	}
	if (!EveryAccessVisible(run.calls))
		return "";
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	std::vector<I2cTransaction> transactions = I2cTransactions(accesses);
	uint32_t full = args.count / I2cDataWindowLength;
	uint32_t rest = args.count % I2cDataWindowLength;
	size_t chunks = full + (rest ? 1 : 0);
	bool passed = AllPassed(transactions, 2 * chunks);
	if (run.result != (passed ? 1 : 0))
		return Fail("returned %lld, transactions %lld of %lld", run.result,
		            (long long)transactions.size(), (long long)(2 * chunks));

	// Chunk c is the read transaction 2c + 1, after its address phase 2c.
	size_t done = 0;
	for (size_t c = 0; c < chunks; ++c) {
		if (2 * c + 1 >= transactions.size() || !transactions[2 * c].passed ||
		    !transactions[2 * c + 1].passed)
			break;
		size_t from = transactions[2 * c + 1].after;
		size_t to = NextStart(accesses, from);
		unsigned bytes = c < full ? I2cDataWindowLength : rest;
		for (unsigned i = 0; i < bytes; ++i) {
			// The chunk's bytes stand right-aligned in the window.
			uint32_t reg = I2cDataWindowLast - (bytes - 1 - i);
			size_t at = c * I2cDataWindowLength + i;
			// A read that failed leaves the scratch byte: cleared for a full chunk, the
			// previous chunk's byte at the same place for the final one.
			uint8_t expected = 0;
			if (!WindowRead(accesses, from, to, reg, &expected) && c == full && c > 0)
				expected = run.after[(c - 1) * I2cDataWindowLength + i];
			if (run.after[at] != expected)
				return Fail("byte %lld is %llx, its window register delivered %llx",
				            (long long)at, run.after[at], expected);
		}
		done = c + 1;
	}
	for (size_t at = done * I2cDataWindowLength; at < args.count; ++at)
		if (run.after[at] != run.before[at])
			return Fail("byte %lld of a chunk that did not pass was changed",
			            (long long)at);
	return "";
}

inline std::string BlockWrite(const ExportArgs &args, const ExportRun &run)
{
	if (run.after != run.before)
		return "changed the caller's data";
	if (args.nullDevice || (args.nullBuffer && args.count > 0))
		return run.result == 0 || args.count == 0 ? "" : "returned 1 for nothing written";
	if (!EveryAccessVisible(run.calls))
		return "";
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	std::vector<I2cTransaction> transactions = I2cTransactions(accesses);
	bool passed = AllPassed(transactions, bound::WriteChunks(args.address, args.count));
	if (run.result != (passed ? 1 : 0))
		return Fail("returned %lld, transactions %lld of %lld", run.result,
		            (long long)transactions.size(),
		            (long long)bound::WriteChunks(args.address, args.count));
	return "";
}

} // namespace check

// The first promise the call broke, or an empty string.
inline std::string CheckExport(Export e, const ExportArgs &args, const ExportRun &run,
                               uint64_t nodes, uint64_t latencyUs)
{
	if (run.references != 0)
		return check::Fail("left %lld interface references", run.references);
	bound::Cost most = Bound(e, args, nodes);
	if (run.requests > most.requests)
		return check::Fail("made %lld requests, the bound is %lld", (long long)run.requests,
		                   (long long)most.requests);
	if (run.sleptMs > most.sleepMs)
		return check::Fail("slept %lld ms, the bound is %lld", (long long)run.sleptMs,
		                   (long long)most.sleepMs);
	if (run.elapsedUs > most.sleepMs * 1000 + most.requests * latencyUs)
		return check::Fail("took %lld us", (long long)run.elapsedUs);
	if ((args.nullDevice || args.nullBuffer) && run.requests != 0 &&
	    !(e == Export::WriteDataToI2cSensor && args.count == 0))
		return "sent requests without a device or a buffer";
	switch (e) {
	case Export::TevraBufferRead:
		if (args.nullBuffer || args.nullDevice)
			return run.result == 0 && run.after == run.before ? "" : "null argument";
		return check::BufferRead(args, run);
	case Export::TevraBufferWrite:
		if (args.nullBuffer || args.nullDevice)
			return run.result == 0 ? "" : "null argument";
		return check::BufferWrite(args, run);
	case Export::CustomI2CBufferRead:
		return check::I2cRead(args, run);
	case Export::CustomI2CBufferWrite:
		return check::I2cWrite(args, run);
	case Export::ReadDataFormI2cSensor:
		return check::BlockRead(args, run);
	case Export::WriteDataToI2cSensor:
		return check::BlockWrite(args, run);
	}
	return "";
}

} // namespace tevra::test
