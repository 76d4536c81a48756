// Firmware: decodes transfer and ROM-block commands; moves memory, clocks SPI NOR commands.
#include "sim/firmware.h"

#include <algorithm>

#include "sim/camera.h"
#include "sim/camera_protocol.h"

namespace tevra::sim {

namespace {

// The firmware sends 0x03 and 0x05 on its own; it programs with 0x06 and 0x02 when it has no
// opcode registers (their power-up values otherwise). Given 0xAF it programs in
// auto-address-increment mode: the first byte with the address, each later one in a command
// of its own, then 0x04 ends it.
constexpr uint32_t TransferAddressMask = FirmwareMemorySize - 1;

// A page program takes a few milliseconds; the firmware looks at the status every 50 us and
// gives up after 10 ms.
constexpr uint64_t StatusPollUs = 50;
constexpr uint64_t ProgramTimeoutUs = 10000;

constexpr HRESULT Stall = HRESULT_ERROR_GEN_FAILURE;
constexpr HRESULT WrongLength = HRESULT_ERROR_INSUFFICIENT_BUFFER;

} // namespace

Firmware::Firmware(Camera &camera, FirmwareOptions options)
    : camera_(camera), options_(options), extended_(FirmwareMemorySize - ExtendedMemoryFirst, 0x00)
{
	if (options_.opcodeRegisters) {
		camera_.registers().poke(FlashWriteEnableOpcodeRegister,
		                         parts::opcode::WriteEnable);
		camera_.registers().poke(FlashProgramOpcodeRegister, parts::opcode::PageProgram);
	}
	camera_.setSelectorHandler(TransferSelector,
	                           [this](UnitRequest &request) { return serveTransfer(request); });
	camera_.setSelectorHandler(RomBlockSelector,
	                           [this](UnitRequest &request) { return serveRomBlock(request); });
}

// Addresses wrap at 18 bits: 0x40005 reads address 5. Unlike memoryRead, this uses peek on the
// registers and adds no trace entry.
uint8_t Firmware::peekMemory(uint32_t address)
{
	address &= TransferAddressMask;
	if (address < ExtendedMemoryFirst)
		return camera_.registers().peek(uint16_t(address));
	return extended_[address - ExtendedMemoryFirst];
}

void Firmware::pokeMemory(uint32_t address, uint8_t value)
{
	address &= TransferAddressMask;
	if (address < ExtendedMemoryFirst)
		camera_.registers().poke(uint16_t(address), value);
	else
		extended_[address - ExtendedMemoryFirst] = value;
}

// The firmware's own read path: it goes through read() and, while the trace is recording, logs the
// access under the given node. Extended memory isn't register space, so reads there are not
// logged.
uint8_t Firmware::memoryRead(uint32_t address, uint32_t nodeId)
{
	address &= TransferAddressMask;
	if (address >= ExtendedMemoryFirst)
		return extended_[address - ExtendedMemoryFirst];
	uint16_t bus = uint16_t(address);
	uint8_t value = camera_.registers().read(bus);
	if (camera_.trace().recording())
		camera_.trace().registers.push_back({false, bus, value, RegisterPath::Firmware,
		                                     nodeId, camera_.requestCount() - 1});
	return value;
}

HRESULT Firmware::serveTransfer(UnitRequest &request)
{
	if (request.length != MemoryTransferLength && request.length != FlashTransferLength)
		return WrongLength;
	uint8_t *payload = request.data;
	if (!request.set) {
		for (unsigned i = 0; i < transferHeader_.size(); ++i)
			payload[i] = transferHeader_[i];
		for (unsigned i = 0; i < transferAnswer_.size(); ++i)
			payload[PayloadData + i] = transferAnswer_[i];
		for (unsigned i = PayloadData + transferAnswer_.size(); i < request.length; ++i)
			payload[i] = 0;
		return S_OK;
	}

	uint8_t control = payload[PayloadControl];
	unsigned count = control & TransferCountMask;
	if ((control & TransferReservedBit) || count > MaxTransferCount)
		return Stall;
	uint32_t address = uint32_t(payload[PayloadAddressLow]) |
	                   uint32_t(payload[PayloadAddressMiddle]) << 8 |
	                   uint32_t(control & TransferBankMask) << TransferBankShift;
	bool read = control & TransferReadBit;
	nodeId_ = request.nodeId;
	for (unsigned i = 0; i < transferHeader_.size(); ++i)
		transferHeader_[i] = payload[i];

	if (request.length == FlashTransferLength) {
		if (read)
			return readFlash(address, count);
		return programFlash(address, payload + PayloadData, count);
	}
	if (!read)
		return Stall;
	transferAnswer_.fill(0);
	for (unsigned i = 0; i < count; ++i)
		transferAnswer_[i] = memoryRead(address + i, request.nodeId);
	return S_OK;
}

// Works like serveTransfer in two steps, but an oversized count is cut down rather than stalled,
// and the GET reports the reduced count.
HRESULT Firmware::serveRomBlock(UnitRequest &request)
{
	if (request.length != RomBlockPayloadLength)
		return WrongLength;
	uint8_t *payload = request.data;
	if (!request.set) {
		payload[PayloadAddressLow] = romBlockAddress_[0];
		payload[PayloadAddressMiddle] = romBlockAddress_[1];
		payload[PayloadControl] = romBlockCount_;
		for (unsigned i = 0; i < romBlockAnswer_.size(); ++i)
			payload[PayloadData + i] = romBlockAnswer_[i];
		for (unsigned i = PayloadData + romBlockAnswer_.size(); i < request.length; ++i)
			payload[i] = 0;
		return S_OK;
	}
	uint32_t address =
	    uint32_t(payload[PayloadAddressLow]) | uint32_t(payload[PayloadAddressMiddle]) << 8;
	// A block ends at the top of the 16-bit space and holds at most eight bytes.
	uint32_t count = payload[PayloadControl];
	if (count > RomBlockLength)
		count = RomBlockLength;
	// Address 0xFFFC with count 8 leaves 0x10000 - 0xFFFC = 4 bytes. The address has only 16 bits,
	// so the difference is at least 1 and can't underflow.
	if (count > ExtendedMemoryFirst - address)
		count = ExtendedMemoryFirst - address;
	romBlockAddress_ = {payload[PayloadAddressLow], payload[PayloadAddressMiddle]};
	romBlockCount_ = uint8_t(count);
	romBlockAnswer_.fill(0);
	for (uint32_t i = 0; i < count; ++i)
		romBlockAnswer_[i] = memoryRead(address + i, request.nodeId);
	return S_OK;
}

HRESULT Firmware::readFlash(uint32_t address, unsigned count)
{
	if (!flash_)
		return Stall;
	transferAnswer_.fill(0);
	flash_->select();
	flash_->transfer(parts::opcode::Read);
	flash_->transfer(uint8_t(address >> 16));
	flash_->transfer(uint8_t(address >> 8));
	flash_->transfer(uint8_t(address));
	for (unsigned i = 0; i < count; ++i)
		transferAnswer_[i] = flash_->transfer(0x00);
	flash_->deselect();
	return S_OK;
}

// Compares the key registers afresh for every programming transfer and stops at the first
// mismatch. The reads go through memoryRead, so they appear in the trace.
bool Firmware::hostUnlockedProgramming()
{
	for (unsigned i = 0; i < FlashWriteKeyLength; ++i)
		if (memoryRead(FlashWriteKeyRegister + i, nodeId_) != FlashWriteKey[i])
			return false;
	return true;
}

bool Firmware::waitUntilFlashReady()
{
	for (uint64_t waited = 0;; waited += StatusPollUs) {
		flash_->select();
		flash_->transfer(parts::opcode::ReadStatus);
		uint8_t status = flash_->transfer(0x00);
		flash_->deselect();
		if (!(status & parts::FlashStatusWip))
			return true;
		if (waited >= ProgramTimeoutUs)
			return false;
		camera_.clock().advanceUs(StatusPollUs);
	}
}

HRESULT Firmware::programFlash(uint32_t address, const uint8_t *data, unsigned count)
{
	if (!flash_)
		return Stall;
	uint8_t writeEnable = parts::opcode::WriteEnable;
	uint8_t program = parts::opcode::PageProgram;
	if (options_.opcodeRegisters) {
		if (!hostUnlockedProgramming())
			return Stall;
		writeEnable = memoryRead(FlashWriteEnableOpcodeRegister, nodeId_);
		program = memoryRead(FlashProgramOpcodeRegister, nodeId_);
	}
	if (count == 0)
		return S_OK;
	if (program == parts::opcode::AutoIncrementProgram)
		return programAutoIncrement(address, data, count, writeEnable);

	// A chunk that crosses a page end of its part goes as one program per page: a single
	// command would wrap inside its page.
	const uint32_t page = flashPageSize_;
	for (unsigned done = 0; done < count;) {
		uint32_t at = address + done;
		unsigned piece = std::min<unsigned>(count - done, page - at % page);
		flash_->select();
		flash_->transfer(writeEnable);
		flash_->deselect();
		flash_->select();
		flash_->transfer(program);
		flash_->transfer(uint8_t(at >> 16));
		flash_->transfer(uint8_t(at >> 8));
		flash_->transfer(uint8_t(at));
		for (unsigned i = 0; i < piece; ++i)
			flash_->transfer(data[done + i]);
		flash_->deselect();
		if (!waitUntilFlashReady())
			return Stall;
		done += piece;
	}
	return S_OK;
}

HRESULT Firmware::programAutoIncrement(uint32_t address, const uint8_t *data, unsigned count,
                                       uint8_t writeEnable)
{
	flash_->select();
	flash_->transfer(writeEnable);
	flash_->deselect();
	bool ready = true;
	for (unsigned i = 0; i < count && ready; ++i) {
		flash_->select();
		flash_->transfer(parts::opcode::AutoIncrementProgram);
		if (i == 0) {
			flash_->transfer(uint8_t(address >> 16));
			flash_->transfer(uint8_t(address >> 8));
			flash_->transfer(uint8_t(address));
		}
		flash_->transfer(data[i]);
		flash_->deselect();
		ready = waitUntilFlashReady();
	}
	flash_->select();
	flash_->transfer(parts::opcode::WriteDisable);
	flash_->deselect();
	return ready ? S_OK : Stall;
}

} // namespace tevra::sim
