// ReadSimState / WriteSimState: the state file's lines, checked strictly on the way in.
#include "sim/state/sim_state.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "sim/board.h"
#include "files/hex_text.h"
#include "files/input_error.h"
#include "files/input_file.h"

namespace tevra::sim {

namespace {

// Turns a simulated camera into lines of text and back: its flash contents and protection, sensor
// registers and controller registers. CaptureSimState takes the state off a board and SimStateText
// writes it out, leaving out erased flash. In the other direction ReadSimState checks the text
// without touching a board, then ApplySimState puts the result on one, or RestoreSimState does so
// on a board whose registers may have changed. Input that is refused ends in a files::InputError
// naming the file.
constexpr const char *Magic = "tevra-sim-state";
constexpr unsigned Version = 1;
// CaptureSimState relies on this dividing 0x10000 exactly: 65536 / 32 gives 2048 full register
// lines and no short last one.
constexpr size_t BytesPerLine = 32;
constexpr uint8_t Erased = 0xFF;
// One past the highest 16-bit address, to compare a line's end with: 16 bytes at 0xFFF0 end at
// 0x10000 and fit, 17 do not.
constexpr uint32_t SensorRegisterSpace = 0x10000;
constexpr uint32_t ControllerRegisterCount = 0x10000; // the controller's 16-bit register addresses
// A 16 MiB flash written out in full, with room for its sensors and registers.
constexpr uint64_t MaxStateFileBytes = 64ull * 1024 * 1024;

// Walks the text once, front to back, a line at a time; number() and bytes() decode single words
// and do not move it. Refusals are thrown, so next() has the only result a caller must test.
class Reader
{
public:
	Reader(const std::string &path, const std::string &text) : path_(path), text_(text) {}

	// The next line's words; false at the end of the file.
	bool next(std::vector<std::string> &words)
	{
		if (position_ >= text_.size())
			return false;
		size_t end = text_.find('\n', position_);
		if (end == std::string::npos)
			end = text_.size();
		std::string line = text_.substr(position_, end - position_);
		if (!line.empty() && line.back() == '\r')
			line.pop_back();
		// Without a final newline this lands one past the text's size, which the >= test above
		// still takes as the end. A blank line counts as a line and comes back with no words,
		// which ReadSimState refuses.
		position_ = end + 1;
		++line_;
		words.clear();
		std::istringstream split(line);
		for (std::string word; split >> word;)
			words.push_back(word);
		return true;
	}

	// line_ is the line last read, counted from 1. Because this never returns, ReadSimState can
	// end in a call to it without returning a value.
	[[noreturn]] void fail(const std::string &why) const
	{
		throw files::InputError("state file '" + path_ + "' line " + std::to_string(line_) +
		                        ": " + why);
	}

	// The line must be KEY and `count` values.
	std::vector<std::string> expect(const std::string &key, size_t count)
	{
		std::vector<std::string> words;
		if (!next(words))
			fail("cut short: '" + key + "' expected");
		// The exact count lets callers index the values unchecked. The key stays at index 0, so
		// the values start at 1.
		if (words.empty() || words[0] != key || words.size() != count + 1)
			fail("'" + key + "' and " + std::to_string(count) + " value(s) expected");
		return words;
	}

	uint32_t number(const std::string &text, uint32_t limit) const
	{
		if (text.size() < 3 || text.compare(0, 2, "0x") != 0)
			fail("bad number '" + text + "': expected 0x and hex digits");
		uint64_t value = 0;
		for (size_t i = 2; i < text.size(); ++i) {
			int digit = HexDigit(text[i]);
			// Testing value before it grows prevents overflow however many digits follow: a value
			// within a 32-bit limit, times 16 plus 15, fits in 64 bits. With limit 0xFF, 0x1FF
			// leaves the loop as 511 and is refused below, while 0x1FF0 is refused here at its
			// last digit.
			if (digit < 0 || value > limit)
				fail("bad number '" + text + "'");
			value = value * 16 + uint64_t(digit);
		}
		if (value > limit)
			fail("number '" + text + "' out of range");
		return uint32_t(value);
	}

	std::vector<uint8_t> bytes(const std::string &text) const
	{
		// The even length also keeps text[i + 1] below inside the string.
		if (text.size() % 2 || text.size() / 2 > BytesPerLine)
			fail("bad bytes '" + text + "': expected 1 to 32 bytes as hex digit pairs");
		std::vector<uint8_t> out;
		for (size_t i = 0; i < text.size(); i += 2) {
			int high = HexDigit(text[i]);
			int low = HexDigit(text[i + 1]);
			if (high < 0 || low < 0)
				fail("bad bytes '" + text + "'");
			out.push_back(uint8_t(high << 4 | low));
		}
		return out;
	}

private:
	static int HexDigit(char c)
	{
		if (c >= '0' && c <= '9')
			return c - '0';
		if (c >= 'a' && c <= 'f')
			return c - 'a' + 10;
		if (c >= 'A' && c <= 'F')
			return c - 'A' + 10;
		return -1;
	}

	// Both strings are copies: ReadSimState passes a temporary as the text, which is gone once the
	// reader is constructed.
	std::string path_;
	std::string text_;
	size_t position_ = 0;
	unsigned line_ = 0;
};

// A range starting at 0x3000 with 4 reset values covers 0x3000 to 0x3003.
bool HasRegister(const I2cSensor &sensor, uint32_t address)
{
	for (const SensorRegisterRange &range : sensor.config().registers)
		if (address >= range.first && address < range.first + range.resetValues.size())
			return true;
	return false;
}

I2cSensor *SensorAt(Board &board, uint8_t slave)
{
	for (const auto &sensor : board.sensors())
		if (sensor->slaveByte() == slave)
			return sensor.get();
	return nullptr;
}

} // namespace

SimState ReadSimState(const std::string &path)
{
	std::vector<uint8_t> bytes = files::ReadInputFile(path, "state file", MaxStateFileBytes);
	if (bytes.size() > MaxStateFileBytes)
		throw files::InputError("cannot read state file '" + path +
		                        "': it is larger than " +
		                        std::to_string(MaxStateFileBytes) + " bytes");
	Reader reader(path, std::string(bytes.begin(), bytes.end()));

	std::vector<std::string> words = reader.expect(Magic, 1);
	// Compared as text, so "01" is refused as well.
	if (words[1] != std::to_string(Version))
		reader.fail("version " + words[1] + " is not " + std::to_string(Version));
	SimState state;
	state.profile = reader.expect("profile", 1)[1];
	if (state.profile != "none" && !FindControllerProfile(state.profile))
		reader.fail("unknown controller profile '" + state.profile + "'");
	state.part = reader.expect("flash-part", 1)[1];
	// The part must be known before the flash lines: its size bounds their addresses and sets the
	// length of state.flash.
	const parts::FlashPart *part = FindFlashPart(state.part);
	if (!part)
		reader.fail("unknown flash part '" + state.part + "'");
	state.protection = uint8_t(reader.number(reader.expect("flash-protection", 1)[1], 0xFF));
	// SimStateText skips lines that are all 0xFF, so whatever the file does not mention has to
	// start out erased.
	state.flash.assign(part->size, Erased);

	while (reader.next(words)) {
		// Without this line a file cut off between two lines would pass for a complete one.
		if (words.size() == 1 && words[0] == "end") {
			if (reader.next(words))
				reader.fail("text after 'end'");
			return state;
		}
		if (words.size() == 3 && words[0] == "flash") {
			uint32_t address = reader.number(words[1], part->size - 1);
			std::vector<uint8_t> bytes = reader.bytes(words[2]);
			// A start in range is not enough: on a 512 KiB part, 32 bytes at 0x7FFF0 would reach
			// 0x80010, past the end at 0x80000. Where lines overlap, the later one wins.
			if (address + bytes.size() > part->size)
				reader.fail("bytes past the end of the flash");
			std::copy(bytes.begin(), bytes.end(), state.flash.begin() + address);
		} else if (words.size() == 4 && words[0] == "sensor") {
			// Only the form is checked here; whether the camera has these registers is for
			// ApplySimState, which has the board.
			SensorBytes sensor{
			    uint8_t(reader.number(words[1], 0xFF)),
			    uint16_t(reader.number(words[2], SensorRegisterSpace - 1)),
			    reader.bytes(words[3])};
			if (sensor.first + sensor.bytes.size() > SensorRegisterSpace)
				reader.fail("registers past 0xFFFF");
			state.sensors.push_back(std::move(sensor));
		} else if (words.size() == 3 && words[0] == "reg") {
			RegisterBytes line{
			    uint16_t(reader.number(words[1], ControllerRegisterCount - 1)),
			    reader.bytes(words[2])};
			if (line.first + line.bytes.size() > ControllerRegisterCount)
				reader.fail("registers past 0xFFFF");
			state.registers.push_back(std::move(line));
		} else {
			reader.fail(
			    "expected 'flash ADDRESS BYTES', 'sensor SLAVE REGISTER BYTES', "
			    "'reg ADDRESS BYTES' or 'end'");
		}
	}
	reader.fail("cut short: no 'end' line");
}

std::string SimStateText(const SimState &state)
{
	std::ostringstream out;
	char text[32];
	out << Magic << ' ' << Version << '\n';
	out << "profile " << state.profile << '\n';
	out << "flash-part " << state.part << '\n';
	std::snprintf(text, sizeof(text), "0x%02X", state.protection);
	out << "flash-protection " << text << '\n';
	for (size_t at = 0; at < state.flash.size(); at += BytesPerLine) {
		size_t count = std::min(BytesPerLine, state.flash.size() - at);
		auto first = state.flash.begin() + std::ptrdiff_t(at);
		// With only the byte at 0x1234 programmed, one flash line is written, at 0x001220.
		if (std::all_of(first, first + std::ptrdiff_t(count),
		                [](uint8_t b) { return b == Erased; }))
			continue;
		std::snprintf(text, sizeof(text), "0x%06zX", at);
		out << "flash " << text << ' ' << files::HexBytes(state.flash.data() + at, count)
		    << '\n';
	}
	for (const SensorBytes &sensor : state.sensors) {
		std::snprintf(text, sizeof(text), "0x%02X 0x%04X", sensor.slave, sensor.first);
		out << "sensor " << text << ' '
		    << files::HexBytes(sensor.bytes.data(), sensor.bytes.size()) << '\n';
	}
	for (const RegisterBytes &line : state.registers) {
		std::snprintf(text, sizeof(text), "0x%04X", line.first);
		out << "reg " << text << ' '
		    << files::HexBytes(line.bytes.data(), line.bytes.size()) << '\n';
	}
	out << "end\n";
	return out.str();
}

RegisterImage CaptureRegisters(Board &board)
{
	RegisterImage image(ControllerRegisterCount);
	// The counter is wider than an address: a 16-bit one would wrap from 0xFFFF to 0 and never
	// finish.
	for (uint32_t address = 0; address < ControllerRegisterCount; ++address)
		image[address] = board.camera().registers().peek(uint16_t(address));
	return image;
}

// The board must carry a flash part, and `initial` must be a full CaptureRegisters image, since
// all 0x10000 bytes are compared with it.
SimState CaptureSimState(Board &board, const std::string &profile, const RegisterImage &initial)
{
	SimState state;
	SpiFlash &flash = *board.flash();
	state.profile = profile;
	state.part = flash.part().name;
	// status() also reports passing conditions such as WIP; the mask is the one setProtection()
	// applies on the way back.
	state.protection = uint8_t(flash.status() & parts::WritableStatusBits(flash.part()));
	state.flash = flash.contents();
	// Sensor registers are saved whether changed or not. resetValues gives only the length: 40
	// registers from 0x0100 make a line of 32 there and one of 8 at 0x0120.
	for (const auto &sensor : board.sensors())
		for (const SensorRegisterRange &range : sensor->config().registers)
			for (size_t at = 0; at < range.resetValues.size(); at += BytesPerLine) {
				SensorBytes line{
				    sensor->slaveByte(), uint16_t(range.first + at), {}};
				size_t count =
				    std::min(BytesPerLine, range.resetValues.size() - at);
				for (size_t i = 0; i < count; ++i)
					line.bytes.push_back(
					    sensor->peek(uint16_t(line.first + i)));
				state.sensors.push_back(std::move(line));
			}
	// Every register the host may have written: the lines that differ from a new camera's.
	const RegisterImage now = CaptureRegisters(board);
	for (size_t at = 0; at < now.size(); at += BytesPerLine) {
		const auto first = std::ptrdiff_t(at), end = std::ptrdiff_t(at + BytesPerLine);
		if (std::equal(now.begin() + first, now.begin() + end, initial.begin() + first))
			continue;
		// One changed byte saves its whole line: a change at 0x1085 writes 0x1080 to 0x109F.
		state.registers.push_back(
		    {uint16_t(at), std::vector<uint8_t>(now.begin() + first, now.begin() + end)});
	}
	return state;
}

// The board must already carry state.part, which is not checked here.
void ApplySimState(const SimState &state, Board &board, const std::string &path)
{
	// Every sensor line is checked before the first write below, so a refusal leaves flash and
	// sensors as they were, and the later loop can use its sensor pointer unchecked.
	for (const SensorBytes &line : state.sensors) {
		I2cSensor *sensor = SensorAt(board, line.slave);
		for (size_t i = 0; i < line.bytes.size(); ++i) {
			if (sensor && HasRegister(*sensor, line.first + uint32_t(i)))
				continue;
			char where[48];
			std::snprintf(where, sizeof(where), "register 0x%04X at slave 0x%02X",
			              unsigned(line.first + i), line.slave);
			throw files::InputError("state file '" + path +
			                        "': the camera has no sensor " + where);
		}
	}
	SpiFlash &flash = *board.flash();
	// Replaces the whole contents, length included; SpiFlash wraps addresses by its part's size,
	// so the two must agree.
	flash.contents() = state.flash;
	flash.setProtection(state.protection);
	for (const SensorBytes &line : state.sensors) {
		I2cSensor *sensor = SensorAt(board, line.slave);
		for (size_t i = 0; i < line.bytes.size(); ++i)
			sensor->poke(uint16_t(line.first + i), line.bytes[i]);
	}
	for (const RegisterBytes &line : state.registers)
		for (size_t i = 0; i < line.bytes.size(); ++i)
			board.camera().registers().poke(uint16_t(line.first + i), line.bytes[i]);
}

void RestoreSimState(const SimState &state, Board &board, const std::string &profile,
                     const RegisterImage &initial, const std::string &path)
{
	// Tested before anything is written, so a state of another camera changes nothing on this
	// board.
	if (state.profile != profile || state.part != board.flash()->part().name)
		throw files::InputError("state file '" + path + "' now holds another camera (" +
		                        state.profile + ", flash part " + state.part + ")");
	// The state lists only register lines that differ from `initial`. Without this reset, a
	// register changed on this board but absent from the state would keep its value. It must come
	// before ApplySimState, or it would undo the lines applied there.
	for (uint32_t address = 0; address < initial.size(); ++address)
		board.camera().registers().poke(uint16_t(address), initial[address]);
	ApplySimState(state, board, path);
}

} // namespace tevra::sim
