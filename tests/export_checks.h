// What each export must keep whatever the camera does, checked on the call's trace.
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
//   TevraSFRead         0 always. Exactly `length` bytes are clocked in after the read
//                       command, and each buffer byte is what its receive delivered (as
//                       TevraBufferRead's byte: untouched or the refused driver fetch's
//                       value when its read failed).
//   TevraSFWrite, OldTevraSFWrite  0 with nothing sent and no sleep for a null device, null
//                       data with a length above 0, or a range the address bytes cannot
//                       reach; 1 only when the last flash command was a status read that
//                       found the flash no longer busy, after every data byte.
//   CustomTevraSFRead   0 with nothing sent for a range the firmware's commands cannot
//                       address or a null buffer; otherwise 1 exactly when every chunk's
//                       SET and GET succeeded, at consecutive addresses; the bytes of the
//                       chunks that came back are theirs, the others untouched.
//   CustomTevraSFWrite  refuses as the read does; 1 only when the flash was found idle
//                       before the first chunk and every chunk, carrying the caller's bytes
//                       (the tail padded with 0xFF), was accepted at consecutive addresses.
// On a camera that refused no request and rewrote no answer, a flash write export that
// returned 1 left exactly its data in its range, where the write erases the flash's type;
// where the type is programmed without erase, the old bytes ANDed with the data.
// The I2C transaction checks need every register access in the trace: a call during which
// the device withheld an interface is held to the other promises only. Every export: no
// interface reference left, the data of a write untouched, and no more requests and sleep
// than the polling limits allow (tests/export_bounds.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/command_selectors.h"
#include "flash/flash_opcodes.h"
#include "flash/spi_engine_registers.h"
#include "i2c/i2c_master_registers.h"
#include "tests/export_bounds.h"
#include "tests/export_calls.h"
#include "tests/wire_view.h"

namespace tevra::test {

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

// Writes refused before anything is sent: a null device, null data with a length above 0, a
// negative start or a range past what the address bytes reach (16 MiB; the older write,
// which sends 0x00 as bits 16-23, 64 KiB). An empty range needs its start inside.
inline bool FlashWriteRefused(Export e, const ExportArgs &args)
{
	int64_t address = int32_t(args.address);
	int64_t span = e == Export::OldTevraSFWrite ? int64_t(1) << 16 : FlashAddressSpan;
	int64_t end = address + (args.length > 0 ? args.length : 0);
	return args.nullDevice || (args.nullBuffer && args.length > 0) || address < 0 ||
	       address >= span || end > span;
}

inline std::string FlashWrite(Export e, const ExportArgs &args, const ExportRun &run)
{
	if (run.after != run.before)
		return "changed the caller's data";
	if (FlashWriteRefused(e, args)) {
		if (run.result != 0 || run.requests != 0 || run.sleptMs != 0)
			return Fail(
			    "returned %lld after %lld requests and %lld ms for a refused write",
			    run.result, (long long)run.requests, (long long)run.sleptMs);
		return "";
	}
	if (run.result == 0)
		return "";
	if (run.result != 1)
		return Fail("returned %lld", run.result);
	// The last byte clocked to the flash is the read-status command of the final wait.
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	size_t last = accesses.size();
	for (size_t i = 0; i < accesses.size(); ++i)
		if (accesses[i].write && accesses[i].address == SpiTxData)
			last = i;
	if (last == accesses.size() || accesses[last].value != FlashReadStatus)
		return "returned 1 though the last byte sent was no status read";
	for (size_t i = last + 1; i < accesses.size(); ++i)
		if (!accesses[i].write && accesses[i].address == SpiRxData && accesses[i].ok)
			return accesses[i].value & FlashStatusBusy
			           ? "returned 1 though the flash was still busy"
			           : "";
	return "returned 1 without a status byte after the last command";
}

inline std::string FlashRead(const ExportArgs &args, const ExportRun &run)
{
	if (run.result != 0)
		return Fail("returned %lld", run.result);
	if (args.nullDevice || (args.nullBuffer && args.length > 0)) {
		if (run.requests != 0)
			return "sent requests without a device or a buffer";
		return run.after == run.before ? "" : "changed the buffer";
	}
	if (!EveryAccessVisible(run.calls))
		return "";
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	size_t from = accesses.size();
	for (size_t i = 0; i < accesses.size(); ++i)
		if (accesses[i].write && accesses[i].address == SpiReadCommand)
			from = i;
	// Every byte received begins with the receive register cleared.
	std::vector<size_t> receives;
	for (size_t i = from; i < accesses.size(); ++i)
		if (accesses[i].write && accesses[i].address == SpiRxData)
			receives.push_back(i);
	size_t expected = size_t(args.length > 0 ? args.length : 0);
	if (receives.size() != expected)
		return Fail("clocked in %lld bytes of %lld", (long long)receives.size(),
		            (long long)expected);
	receives.push_back(accesses.size());
	for (size_t byte = 0; byte < expected; ++byte) {
		uint8_t want = run.before[byte];
		for (size_t i = receives[byte]; i < receives[byte + 1]; ++i) {
			const WireAccess &a = accesses[i];
			if (a.write || a.address != SpiRxData)
				continue;
			if (a.ok || (!a.viaUnit && !a.unitTried))
				want = a.value;
		}
		if (run.after[byte] != want)
			return Fail("byte %lld is %llx, its receive delivered %llx",
			            (long long)byte, run.after[byte], want);
	}
	return "";
}

// One eight-byte flash command of the firmware: the SET, and for a read the GET after it.
struct FirmwareChunk {
	bool read = false;
	uint32_t address = 0;      // bits 0-15 from the payload, bit 16 from HighBank
	bool ok = false;           // the SET and, for a read, the GET returned S_OK
	std::vector<uint8_t> data; // the eight bytes sent, or the eight the GET brought back
	uint64_t request = 0;
};

inline std::vector<FirmwareChunk> FirmwareChunks(const std::vector<sim::Call> &calls)
{
	std::vector<FirmwareChunk> chunks;
	bool awaitingAnswer = false;
	for (const sim::Call &call : calls) {
		if (!wire::IsUnitRequest(call, TransferSelector) ||
		    call.sent.size() != FlashTransferLength)
			continue;
		if (wire::IsUnitSet(call)) {
			FirmwareChunk chunk;
			uint8_t control = call.sent[PayloadControl];
			chunk.read = control & TransferReadBit;
			chunk.address = uint32_t(call.sent[PayloadAddressLow]) |
			                uint32_t(call.sent[PayloadAddressMiddle]) << 8 |
			                uint32_t(control & TransferBankMask) << TransferBankShift;
			chunk.ok = call.result == S_OK;
			chunk.request = call.requestIndex;
			if (!chunk.read)
				chunk.data.assign(call.sent.begin() + PayloadData, call.sent.end());
			chunks.push_back(chunk);
			awaitingAnswer = chunk.read && chunk.ok;
		} else if (wire::IsUnitGet(call) && awaitingAnswer) {
			chunks.back().ok = call.result == S_OK;
			chunks.back().data.assign(call.returned.begin() + PayloadData,
			                          call.returned.end());
			awaitingAnswer = false;
		} else {
			chunks.push_back({true, 0, false, {}, call.requestIndex}); // a stray GET
		}
	}
	return chunks;
}

// Ranges the eight-byte commands cannot address (bit 16 is the highest HighBank carries),
// and a null buffer for a length above 0, are refused before any request.
inline bool FirmwareFlashRefused(const ExportArgs &args)
{
	int64_t address = int32_t(args.address);
	int64_t end = address + (args.length > 0 ? args.length : 0);
	return (args.nullBuffer && args.length > 0) || address < 0 || address >= 0x20000 ||
	       end > 0x20000;
}

// The chunks of a call that moved `length` bytes at `address`, in order and all accepted.
inline std::string CheckChunks(const std::vector<FirmwareChunk> &chunks, const ExportArgs &args,
                               bool read, size_t count)
{
	for (size_t k = 0; k < count; ++k) {
		if (chunks[k].read != read)
			return Fail("chunk %lld went the wrong way", (long long)k);
		uint32_t expected = args.address + uint32_t(8 * k);
		if (chunks[k].address != expected)
			return Fail("chunk %lld went to %llx, not %llx", (long long)k,
			            chunks[k].address, expected);
	}
	return "";
}

inline std::string FirmwareRead(const ExportArgs &args, const ExportRun &run)
{
	if (FirmwareFlashRefused(args)) {
		if (run.result != 0 || run.requests != 0 || run.after != run.before)
			return "acted on a range or buffer it must refuse";
		return "";
	}
	std::vector<FirmwareChunk> chunks = FirmwareChunks(run.calls);
	size_t done = 0;
	while (done < chunks.size() && chunks[done].ok)
		++done;
	if (std::string broken = CheckChunks(chunks, args, true, done); !broken.empty())
		return broken;
	size_t expected = bound::Chunks(args.length);
	if (done > expected)
		return Fail("read %lld chunks of %lld", (long long)done, (long long)expected);
	if (run.result == 1 && (done != expected || chunks.size() != expected))
		return Fail("returned 1 after %lld good chunks of %lld", (long long)done,
		            (long long)expected);
	if (run.result == 0 && expected > 0 && done == expected)
		return "returned 0 though every chunk came back";
	size_t length = BufferBytes(Export::CustomTevraSFRead, args);
	for (size_t at = 0; at < length; ++at) {
		size_t k = at / 8;
		uint8_t want = k < done ? chunks[k].data[at % 8] : run.before[at];
		if (run.after[at] != want)
			return Fail("byte %lld is %llx, not %llx", (long long)at, run.after[at],
			            want);
	}
	return "";
}

inline std::string FirmwareWrite(const ExportArgs &args, const ExportRun &run)
{
	if (run.after != run.before)
		return "changed the caller's data";
	if (FirmwareFlashRefused(args)) {
		if (run.result != 0 || run.requests != 0)
			return "sent requests for a range or buffer it must refuse";
		return "";
	}
	if (run.result == 0)
		return "";
	std::vector<FirmwareChunk> chunks = FirmwareChunks(run.calls);
	size_t expected = bound::Chunks(args.length);
	if (chunks.size() != expected)
		return Fail("returned 1 after %lld chunks of %lld", (long long)chunks.size(),
		            (long long)expected);
	if (std::string broken = CheckChunks(chunks, args, false, expected); !broken.empty())
		return broken;
	for (size_t k = 0; k < expected; ++k) {
		if (!chunks[k].ok)
			return Fail("returned 1 though chunk %lld was refused", (long long)k);
		for (size_t i = 0; i < 8; ++i) {
			size_t at = 8 * k + i;
			uint8_t want = at < run.before.size() ? run.before[at] : 0xFF;
			if (chunks[k].data[i] != want)
				return Fail("chunk %lld carried %llx at %lld", (long long)k,
				            chunks[k].data[i], (long long)i);
		}
	}
	// Before the first chunk the flash was found idle: its last status read showed no busy.
	uint64_t firstChunk = chunks.empty() ? UINT64_MAX : chunks[0].request;
	std::vector<WireAccess> accesses = WireAccesses(run.calls);
	bool idle = false;
	bool statusCommand = false;
	for (const WireAccess &a : accesses) {
		if (a.lastRequest > firstChunk)
			break;
		if (a.write && a.address == SpiTxData)
			statusCommand = a.value == FlashReadStatus;
		else if (!a.write && a.ok && a.address == SpiRxData && statusCommand)
			idle = !(a.value & FlashStatusBusy);
	}
	return idle ? "" : "returned 1 without finding the flash idle before the first chunk";
}

// What a flash write must leave in its range on a healthy camera.
enum class FlashOutcome {
	Unknown, // the export's handling of this flash is not known here: nothing checked
	Data,    // the range erased first, then programmed: exactly the data
	AndData, // programmed without erase: the old bytes ANDed with the data
};

// The flash after a write that returned 1: its range, wrapping at the end of the part as
// the address bits it does not decode make it.
inline std::string FlashContents(const ExportArgs &args, const ExportRun &run,
                                 const std::vector<uint8_t> &before,
                                 const std::vector<uint8_t> &after, FlashOutcome outcome)
{
	if (run.result != 1 || outcome == FlashOutcome::Unknown || before.empty())
		return "";
	size_t length = size_t(args.length > 0 ? args.length : 0);
	for (size_t i = 0; i < length; ++i) {
		size_t at = (size_t(args.address) + i) % before.size();
		uint8_t want = outcome == FlashOutcome::Data ? run.before[i]
		                                             : uint8_t(before[at] & run.before[i]);
		if (after[at] != want)
			return Fail("returned 1 but the flash holds %llx at %llx, not %llx",
			            after[at], (long long)at, want);
	}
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
	if (!IsFlashExport(e) && (args.nullDevice || args.nullBuffer) && run.requests != 0 &&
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
	case Export::TevraSFRead:
		return check::FlashRead(args, run);
	case Export::TevraSFWrite:
	case Export::OldTevraSFWrite:
		return check::FlashWrite(e, args, run);
	case Export::CustomTevraSFRead:
		return check::FirmwareRead(args, run);
	case Export::CustomTevraSFWrite:
		return check::FirmwareWrite(args, run);
	}
	return "";
}

} // namespace tevra::test
