// The controller's SPI engine at 0x1080-0x1091: it clocks bytes to the device on its bus.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/register_space.h"
#include "sim/spi_bus.h"

namespace tevra::sim {

constexpr uint16_t SpiEngineFirstRegister = 0x1080;
constexpr uint16_t SpiEngineLastRegister = 0x1091;
constexpr uint16_t SpiEnableRegister = 0x1080;   // bit 0: engine on
constexpr uint16_t SpiTransferRegister = 0x1081; // bit 0: send 0x1082; bit 1: receive 0x1083
constexpr uint16_t SpiTxRegister = 0x1082;
constexpr uint16_t SpiRxRegister = 0x1083;
constexpr uint16_t SpiStatusRegister = 0x1084;     // bit 0: the last byte is done
constexpr uint16_t SpiChipSelectRegister = 0x1091; // bit 0 clear: chip select active

// The engine has one shift register: a byte goes out on MOSI while one comes in on MISO.
// Setting bit 0 of 0x1081 shifts out 0x1082; setting bit 1 keeps the byte that came in,
// in 0x1083; with bit 1 alone the engine shifts out SpiDummyByte. Both start bits clear
// themselves once the byte is done, so they read back 0 and a read-modify-write of 0x1081
// starts only the transfer it sets. The byte is clocked when the start is written: at a
// request's latency the engine has long finished before the host can look.
//
// The chip-select line is active while the engine is on and bit 0 of 0x1091 is clear, so
// switching the engine off ends the device's command just as a release does. A start while
// the engine is off clocks nothing.
//
// 0x1088-0x108B and the other registers of the range hold what is written and drive
// nothing: the read command and address reach the flash only through 0x1082.
class SpiEngine : public RegisterBlock
{
public:
	uint8_t read(uint16_t address) override;
	void write(uint16_t address, uint8_t value) override;

	// The device on the bus; none leaves MISO pulled high (every byte reads 0xFF).
	void connect(SpiDevice *device);

	// After each start, this many reads of 0x1084 find bit 0 clear before one finds it set;
	// nothing: an engine that never reports ready. Bytes are clocked all the same.
	void setNotReadyPolls(std::optional<unsigned> polls) { notReadyPolls_ = polls; }

	bool chipSelectActive() const { return selected_; }
	uint64_t bytesClocked() const { return bytesClocked_; }

private:
	void updateChipSelect();
	void clockByte(uint8_t start);
	uint8_t &plain(uint16_t address) { return plain_[address - SpiEngineFirstRegister]; }

	SpiDevice *device_ = nullptr;
	std::array<uint8_t, SpiEngineLastRegister - SpiEngineFirstRegister + 1> plain_ = [] {
		std::array<uint8_t, SpiEngineLastRegister - SpiEngineFirstRegister + 1> init{};
		init[SpiChipSelectRegister - SpiEngineFirstRegister] = 0x01; // released at reset
		return init;
	}();
	bool selected_ = false;
	std::optional<unsigned> notReadyPolls_ = 0;
	unsigned notReadyLeft_ = 0;
	uint64_t bytesClocked_ = 0;
};

constexpr uint8_t SpiDummyByte = 0xFF;

} // namespace tevra::sim
