// SpiFlash: command decoding, the write enable latch, protection and busy time.
#include "sim/spi_flash.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "parts/spi_nor_opcodes.h"

namespace tevra::sim {

namespace {
constexpr size_t AddressEnd = 4; // opcode and three address bytes
constexpr uint8_t Idle = 0xFF;   // MISO is pulled high while the part does not drive it
} // namespace

SpiFlash::SpiFlash(const parts::FlashPart &part, VirtualClock &clock)
    : part_(part), clock_(clock), contents_(part.size, 0xFF),
      statusBits_(part.powerUpStatus & parts::WritableStatusBits(part))
{
}

void SpiFlash::select()
{
	selected_ = true;
	// Logged from its first byte on, so that a command never deselected is seen too; unlogged,
	// one buffer serves every command without an allocation.
	currentLogged_ = recording_;
	if (currentLogged_) {
		commands_.push_back(FlashCommand{{}, false, clock_.nowUs()});
		return;
	}
	current_.bytes.clear();
	current_.ignored = false;
	current_.timeUs = clock_.nowUs();
}

void SpiFlash::deselect()
{
	if (!selected_)
		return;
	selected_ = false;
	const FlashCommand &command = current();
	if (!command.ignored && !command.bytes.empty())
		execute(command.bytes);
}

uint8_t SpiFlash::transfer(uint8_t out)
{
	if (!selected_)
		return Idle;
	FlashCommand &command = current();
	size_t index = command.bytes.size();
	command.bytes.push_back(out);
	if (index == 0)
		command.ignored = !accepts(out);
	if (command.ignored)
		return Idle;
	// A 0x05 begins a poll, and so ends the one before it.
	if (busyPollsLeft_ > 0 && command.bytes[0] == parts::opcode::ReadStatus &&
	    out == parts::opcode::ReadStatus) {
		if (pollOpen_)
			--busyPollsLeft_;
		pollOpen_ = true;
	}
	return output(index);
}

bool SpiFlash::busy() const
{
	return stuckBusy_ || busyPollsLeft_ > 0 || clock_.nowUs() < busyUntilUs_;
}

void SpiFlash::holdBusyForPolls(uint32_t polls, uint8_t operations)
{
	heldPolls_ = polls;
	heldOperations_ = polls ? operations : 0;
}

uint8_t SpiFlash::status() const
{
	uint8_t value = statusBits_;
	// WEL stays set until the operation it allowed has finished.
	if (writeEnabled_ || busy())
		value |= parts::FlashStatusWel;
	if (busy())
		value |= parts::FlashStatusWip;
	if (autoIncrement_)
		value |= parts::FlashStatusAai;
	if (!writeProtectLow())
		value |= part_.pinStatusBit;
	return value;
}

void SpiFlash::setProtection(uint8_t statusBits)
{
	statusBits_ = statusBits & parts::WritableStatusBits(part_);
}

void SpiFlash::wireWriteProtect(const Gpio *gpio, unsigned pin)
{
	writeProtectGpio_ = gpio;
	writeProtectPin_ = pin;
}

bool SpiFlash::writeProtectLow() const
{
	return writeProtectGpio_ && !writeProtectGpio_->level(writeProtectPin_);
}

bool SpiFlash::accepts(uint8_t opcode) const
{
	if (busy())
		return opcode == parts::opcode::ReadStatus;
	// In auto-address-increment mode the part takes only the next byte, status and the end.
	if (autoIncrement_)
		return opcode == parts::opcode::AutoIncrementProgram ||
		       opcode == parts::opcode::ReadStatus || opcode == parts::opcode::WriteDisable;
	return true;
}

uint8_t SpiFlash::answer(const std::vector<uint8_t> &bytes, size_t index) const
{
	return bytes.empty() ? Idle : bytes[index % bytes.size()];
}

uint32_t SpiFlash::address(const std::vector<uint8_t> &bytes) const
{
	// Address bits above the part's size are not decoded.
	uint32_t value = uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
	return value % part_.size;
}

uint8_t SpiFlash::output(size_t index) const
{
	const std::vector<uint8_t> &bytes = current().bytes;
	switch (bytes[0]) {
	case parts::opcode::ReadStatus:
		return index >= 1 ? status() : Idle;
	case parts::opcode::ReadJedecId:
		return index >= 1 ? answer(part_.jedecId, index - 1) : Idle;
	case parts::opcode::ReadIdShort:
		return index >= 1 ? answer(part_.shortId, index - 1) : Idle;
	case parts::opcode::Read:
		if (index < AddressEnd)
			return Idle;
		return contents_[(address(bytes) + index - AddressEnd) % part_.size];
	case parts::opcode::ReadIdAddressed:
		// An odd address starts the answer at the device id.
		if (index < AddressEnd)
			return Idle;
		return answer(part_.addressedId, index - AddressEnd + (bytes[3] & 1));
	case parts::opcode::ReadSignature:
		return index >= AddressEnd ? answer(part_.signature, index - AddressEnd) : Idle;
	default:
		return Idle;
	}
}

void SpiFlash::execute(const std::vector<uint8_t> &bytes)
{
	uint8_t op = bytes[0];
	size_t length = bytes.size();
	// 0x50 opens the status register for the one command that follows it.
	bool writeStatusEnabled = writeStatusEnabled_;
	writeStatusEnabled_ = false;

	switch (op) {
	case parts::opcode::WriteEnable:
		if (length == 1)
			writeEnabled_ = true;
		return;
	case parts::opcode::WriteDisable:
		if (length == 1) {
			writeEnabled_ = false;
			autoIncrement_ = false;
		}
		return;
	case parts::opcode::EnableWriteStatus:
		if (length == 1 && part_.writeStatusNeedsEnable)
			writeStatusEnabled_ = true;
		return;
	case parts::opcode::WriteStatus:
		if (length != 2)
			return;
		// 0x50 opens the one write on the parts that need it; the others need WEL.
		if (part_.writeStatusNeedsEnable ? !writeStatusEnabled : !writeEnabled_)
			return;
		if (statusBits_ & parts::FlashStatusLockBit) {
			if (writeProtectLow())
				return;
			// SPRL set: the write clears or keeps SPRL and changes nothing else.
			if (part_.lock == parts::StatusLock::UntilCleared) {
				writeStatus(uint8_t((statusBits_ & ~parts::FlashStatusLockBit) |
				                    (bytes[1] & parts::FlashStatusLockBit)));
				return;
			}
		}
		writeStatus(bytes[1]);
		return;
	case parts::opcode::PageProgram:
		if (length > AddressEnd && writeEnabled_)
			program(address(bytes),
			        std::vector<uint8_t>(bytes.begin() + AddressEnd, bytes.end()));
		return;
	case parts::opcode::AutoIncrementProgram:
		if (part_.byteProgram)
			autoIncrementProgram(bytes);
		return;
	default:
		break;
	}
	for (const parts::FlashEraser &eraser : part_.erasers) {
		if (eraser.opcode != op || !writeEnabled_)
			continue;
		// A chip erase is the opcode alone; the others carry an address.
		if (eraser.wholePart ? length == 1 : length == AddressEnd)
			erase(eraser, eraser.wholePart ? 0 : address(bytes));
	}
}

void SpiFlash::program(uint32_t address, const std::vector<uint8_t> &data)
{
	uint32_t pageBase = address - address % part_.pageSize;
	if (part_.byteProgram) {
		if (isProtected(address, 1))
			return;
		contents_[address] &= data[0];
	} else {
		if (isProtected(pageBase, part_.pageSize))
			return;
		// The page buffer: bytes past the page end wrap to its start, and the last
		// pageSize bytes sent are the ones programmed.
		std::vector<int> buffer(part_.pageSize, -1);
		uint32_t offset = address - pageBase;
		for (size_t i = 0; i < data.size(); ++i)
			buffer[(offset + i) % part_.pageSize] = data[i];
		for (uint32_t i = 0; i < part_.pageSize; ++i)
			if (buffer[i] >= 0)
				contents_[pageBase + i] &= uint8_t(buffer[i]);
	}
	writeEnabled_ = false;
	startOperation(part_.programTime, FlashProgramOperation);
}

void SpiFlash::autoIncrementProgram(const std::vector<uint8_t> &bytes)
{
	// The first command carries the address and one byte; each later one a byte alone.
	if (!autoIncrement_) {
		if (bytes.size() != AddressEnd + 1 || !writeEnabled_)
			return;
		uint32_t first = address(bytes);
		if (isProtected(first, 1))
			return;
		autoIncrement_ = true;
		autoIncrementAddress_ = first;
	} else if (bytes.size() != 2) {
		return;
	}
	uint32_t target = autoIncrementAddress_;
	if (!isProtected(target, 1))
		contents_[target] &= bytes.back();
	autoIncrementAddress_ = (target + 1) % part_.size;
	startOperation(part_.programTime, FlashProgramOperation);
}

void SpiFlash::erase(const parts::FlashEraser &eraser, uint32_t address)
{
	uint32_t base = address - address % eraser.blockSize;
	if (isProtected(base, eraser.blockSize))
		return;
	std::fill_n(contents_.begin() + base, eraser.blockSize, uint8_t(0xFF));
	writeEnabled_ = false;
	startOperation(eraser.time, FlashEraseOperation);
}

void SpiFlash::writeStatus(uint8_t value)
{
	setProtection(value);
	writeEnabled_ = false;
	startOperation(part_.writeStatusTime, FlashStatusWriteOperation);
}

void SpiFlash::startOperation(const parts::FlashTime &time, uint8_t kind)
{
	if (heldOperations_ & kind) {
		busyPollsLeft_ = heldPolls_;
		pollOpen_ = false;
		return;
	}
	busyUntilUs_ = clock_.nowUs() + (maximumTimes_ ? time.maximumUs : time.typicalUs);
}

bool SpiFlash::isProtected(uint32_t first, uint32_t length) const
{
	const parts::ProtectedRange guarded = parts::ProtectedBytes(part_, statusBits_);
	return uint64_t(first) < guarded.end && uint64_t(first) + length > guarded.first;
}

bool SpiFlash::loadImage(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	if (!file)
		return false;
	std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)),
	                           std::istreambuf_iterator<char>());
	if (image.size() > contents_.size())
		return false;
	std::fill(contents_.begin(), contents_.end(), uint8_t(0xFF));
	std::copy(image.begin(), image.end(), contents_.begin());
	return true;
}

bool SpiFlash::saveImage(const std::string &path) const
{
	std::ofstream file(path, std::ios::binary | std::ios::trunc);
	file.write(reinterpret_cast<const char *>(contents_.data()),
	           std::streamsize(contents_.size()));
	return bool(file);
}

void SpiFlash::clearCommands()
{
	// A command under way goes on unlogged.
	if (selected_ && currentLogged_) {
		current_ = commands_.back();
		currentLogged_ = false;
	}
	commands_.clear();
}

size_t SpiFlash::countCommands(uint8_t opcode) const
{
	return size_t(
	    std::count_if(commands_.begin(), commands_.end(), [opcode](const FlashCommand &c) {
		    return !c.bytes.empty() && c.bytes[0] == opcode;
	    }));
}

} // namespace tevra::sim
