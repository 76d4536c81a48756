// A SPI NOR flash part on the simulated board, behaving as its datasheet says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "parts/flash_parts.h"
#include "sim/gpio.h"
#include "sim/spi_bus.h"
#include "sim/virtual_clock.h"

namespace tevra::sim {

constexpr unsigned DefaultWriteProtectPin = 1;

// The kinds of operation that keep the part busy, as a mask.
constexpr uint8_t FlashEraseOperation = 0x01;
constexpr uint8_t FlashProgramOperation = 0x02;
constexpr uint8_t FlashStatusWriteOperation = 0x04;
constexpr uint8_t FlashAllOperations = 0x07;

// One command as the part saw it: every byte that came in while it was selected.
struct FlashCommand {
	std::vector<uint8_t> bytes;
	bool ignored = false; // arrived while the part was busy, or not taken in its mode
	uint64_t timeUs = 0;
};

// A command is the bytes between select and deselect. Reads stream their answer as the
// bytes are clocked; write enable, program, erase and status writes take effect at deselect,
// and only when the command had exactly the length the part expects (a page program: at
// least one data byte). Program and erase need WEL and clear it; they only clear bits
// (new = old AND data) and stay inside their page or block. While an operation runs
// (WIP) the part ignores every command but 0x05. A command refused by protection does
// nothing at all.
class SpiFlash : public SpiDevice
{
public:
	SpiFlash(const parts::FlashPart &part, VirtualClock &clock);

	void select() override;
	void deselect() override;
	uint8_t transfer(uint8_t out) override;

	const parts::FlashPart &part() const { return part_; }
	std::vector<uint8_t> &contents() { return contents_; }
	const std::vector<uint8_t> &contents() const { return contents_; }

	// The status register as 0x05 reads it now.
	uint8_t status() const;
	// Sets the block-protect and SRWD bits, as a part left so by an earlier owner.
	void setProtection(uint8_t statusBits);
	bool busy() const;
	// Program and erase take their maximum datasheet time instead of the typical one.
	void useMaximumTimes(bool maximum) { maximumTimes_ = maximum; }
	// A failed part whose operation never ends: WIP stays set and every command is ignored.
	void setStuckBusy(bool stuck) { stuckBusy_ = stuck; }
	// A slow part: each later operation of the kinds in `operations` stays in progress for
	// exactly `polls` status polls, however long they take, then ends. A poll is a 0x05 sent,
	// as a command or again within one. 0 polls: the datasheet times again.
	void holdBusyForPolls(uint32_t polls, uint8_t operations = FlashAllOperations);
	// WP# follows this GPIO pin's level; without a pin it is tied high.
	void wireWriteProtect(const Gpio *gpio, unsigned pin = DefaultWriteProtectPin);

	// Raw images: a shorter file leaves the rest erased; false when unreadable or too big.
	bool loadImage(const std::string &path);
	bool saveImage(const std::string &path) const;

	// The log of commands is kept only while recording, as the camera's trace is.
	void recordCommands(bool on) { recording_ = on; }
	const std::vector<FlashCommand> &commands() const { return commands_; }
	size_t countCommands(uint8_t opcode) const;
	void clearCommands();

private:
	uint8_t answer(const std::vector<uint8_t> &bytes, size_t index) const;
	uint8_t output(size_t index) const;
	bool accepts(uint8_t opcode) const;
	void execute(const std::vector<uint8_t> &bytes);
	void program(uint32_t address, const std::vector<uint8_t> &data);
	void autoIncrementProgram(const std::vector<uint8_t> &bytes);
	void erase(const parts::FlashEraser &eraser, uint32_t address);
	void writeStatus(uint8_t value);
	void startOperation(const parts::FlashTime &time, uint8_t kind);
	bool isProtected(uint32_t first, uint32_t length) const;
	bool writeProtectLow() const;
	uint32_t address(const std::vector<uint8_t> &bytes) const;

	parts::FlashPart part_;
	VirtualClock &clock_;
	std::vector<uint8_t> contents_;
	uint8_t statusBits_; // block-protect and SRWD
	bool writeEnabled_ = false;
	bool writeStatusEnabled_ = false;
	bool autoIncrement_ = false;
	uint32_t autoIncrementAddress_ = 0;
	uint64_t busyUntilUs_ = 0;
	bool maximumTimes_ = false;
	bool stuckBusy_ = false;
	uint32_t heldPolls_ = 0;     // polls an operation of a held kind stays busy for
	uint8_t heldOperations_ = 0; // the kinds held so
	uint32_t busyPollsLeft_ = 0;
	bool pollOpen_ = false; // a poll of the held operation has read its status
	const Gpio *writeProtectGpio_ = nullptr;
	unsigned writeProtectPin_ = DefaultWriteProtectPin;

	bool selected_ = false;
	FlashCommand &current() { return currentLogged_ ? commands_.back() : current_; }
	const FlashCommand &current() const { return currentLogged_ ? commands_.back() : current_; }
	FlashCommand current_; // the command while the part is selected, when not logged
	bool currentLogged_ = false;
	bool recording_ = false;
	std::vector<FlashCommand> commands_;
};

} // namespace tevra::sim
