// Blocks of sensor registers: chunking, the per-chunk address width, failures, round trips.
#include "i2c/i2c_block_transfers.h"
#include "tevra/tevra.h"

#include <numeric>

#include "tests/i2c_fixture.h"

namespace tevra::test {
namespace {

using Log = std::vector<std::string>;
using Loaded = std::vector<LoadedTransaction>;

// Consecutive values let a lost, repeated or swapped byte show up in a comparison. The values wrap
// past 0xFF, so a pattern longer than 256 bytes would repeat itself.
std::vector<uint8_t> Pattern(size_t count, uint8_t first = 0x01)
{
	std::vector<uint8_t> bytes(count);
	std::iota(bytes.begin(), bytes.end(), first);
	return bytes;
}

class I2cBlockTest : public I2cTest
{
};

struct BlockWriteCase {
	// Becomes the suffix of the GoogleTest test name, so it must be unique within its table and
	// hold only letters, digits or underscores.
	const char *name;
	uint32_t start;
	uint32_t count;
	Loaded chunks; // data bytes are 0x01, 0x02, ...
};

class I2cBlockWriteTest : public I2cTest, public ::testing::WithParamInterface<BlockWriteCase>
{
};

TEST_P(I2cBlockWriteTest, ChunksFitTheWindow)
{
	const BlockWriteCase &c = GetParam();
	probed();
	std::vector<uint8_t> data = Pattern(c.count);
	ASSERT_EQ(WriteDataToI2cSensor(Sensor16Slave, c.start, data.data(), c.count, device()), 1);
	EXPECT_EQ(loaded(), c.chunks);
}

// The window holds five bytes, shared by the register address and the data: four data bytes fit
// behind a one-byte address, three behind a two-byte one. The command is 0x80 plus the number of
// window bytes sent times 0x10, so a full window gives 0xD0, and two address bytes with two data
// bytes give 0xC0. The address width follows each chunk's own start: 0xFE takes one byte although
// its chunk runs past 0xFF, and the next chunk, at 0x102, takes two. A start of exactly 0x100
// already takes two.
const BlockWriteCase BlockWriteCases[] = {
    {"OneAddressByteFourDataBytes",
     0x10,
     10,
     {{0xD0, {0x10, 0x01, 0x02, 0x03, 0x04}},
      {0xD0, {0x14, 0x05, 0x06, 0x07, 0x08}},
      {0xB0, {0x18, 0x09, 0x0A, 0x00, 0x00}}}},
    {"TwoAddressBytesThreeDataBytes",
     0x3000,
     7,
     {{0xD0, {0x30, 0x00, 0x01, 0x02, 0x03}},
      {0xD0, {0x30, 0x03, 0x04, 0x05, 0x06}},
      {0xB0, {0x30, 0x06, 0x07, 0x00, 0x00}}}},
    {"AddressWidthSwitchesInMidBlock",
     0xFE,
     6,
     {{0xD0, {0xFE, 0x01, 0x02, 0x03, 0x04}}, {0xC0, {0x01, 0x02, 0x05, 0x06, 0x00}}}},
    {"TwoAddressBytesFrom0x100On",
     0xFC,
     6,
     {{0xD0, {0xFC, 0x01, 0x02, 0x03, 0x04}}, {0xC0, {0x01, 0x00, 0x05, 0x06, 0x00}}}},
    {"BitsAbove16NeverReachTheBus", 0x13012, 2, {{0xC0, {0x30, 0x12, 0x01, 0x02, 0x00}}}},
};

INSTANTIATE_TEST_SUITE_P(Chunks, I2cBlockWriteTest, ::testing::ValuesIn(BlockWriteCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BlockReadCase {
	const char *name;
	uint32_t start;
	uint32_t count;
	// Each chunk takes two entries: one that sends the register address, then one that reads the
	// data.
	Loaded transactions;
	Log finalReads; // window registers read after the last poll
};

class I2cBlockReadTest : public I2cTest, public ::testing::WithParamInterface<BlockReadCase>
{
};

// A one-byte address goes in the first window byte, here `high`, and `low` stays zero.
LoadedTransaction AddressPhase(uint8_t command, uint8_t high, uint8_t low = 0)
{
	return {command, {high, low, 0, 0, 0}};
}
// The window is all zeros because the address phase clears it once its transaction is done; stale
// address bytes would show up here.
LoadedTransaction ReadPhase(uint8_t command)
{
	return {command, {0, 0, 0, 0, 0}};
}

TEST_P(I2cBlockReadTest, FullChunksThenTheRest)
{
	const BlockReadCase &c = GetParam();
	probed();
	std::vector<uint8_t> buffer(c.count, 0xEE);
	ASSERT_EQ(ReadDataFormI2cSensor(Sensor8Slave, c.start, buffer.data(), c.count, device()),
	          1);
	EXPECT_EQ(loaded(), c.transactions);
	// The base of the reverse iterator points just past the last poll, so the comparison covers
	// only the reads that fetch the final chunk's data.
	Log all = log();
	auto lastPoll = std::find(all.rbegin(), all.rend(), "R 10D0");
	EXPECT_EQ(Log(lastPoll.base(), all.end()), c.finalReads);
	// The flat sensor has only registers 0x00 to 0xFF, so a block that runs past them is checked
	// by its transactions alone.
	if (c.start + c.count <= 0x100) {
		for (uint32_t i = 0; i < c.count; ++i)
			EXPECT_EQ(buffer[i], sensor8.peek(uint16_t(c.start + i))) << "offset " << i;
	}
}

// A read chunk carries up to five data bytes, as its address went out in a transaction of its own:
// 12 bytes from 0x20 become chunks of 5, 5 and 2 at 0x20, 0x25 and 0x2A. A full chunk is fetched
// from 10D2 upwards, but a shorter one from 10D6 downwards, so two bytes come from 10D6 and 10D5.
const BlockReadCase BlockReadCases[] = {
    {"TwoFullChunksAndTwoBytes",
     0x20,
     12,
     {AddressPhase(0x90, 0x20), ReadPhase(0xD2), AddressPhase(0x90, 0x25), ReadPhase(0xD2),
      AddressPhase(0x90, 0x2A), ReadPhase(0xA2)},
     {"R 10D6", "R 10D5"}},
    {"OnlyTheRest",
     0x40,
     3,
     {AddressPhase(0x90, 0x40), ReadPhase(0xB2)},
     {"R 10D6", "R 10D5", "R 10D4"}},
    {"OneFullChunk",
     0x40,
     5,
     {AddressPhase(0x90, 0x40), ReadPhase(0xD2)},
     {"R 10D2", "R 10D3", "R 10D4", "R 10D5", "R 10D6"}},
    // The second chunk, at 0x102, takes two address bytes.
    {"AddressWidthSwitchesInMidBlock",
     0xFD,
     10,
     {AddressPhase(0x90, 0xFD), ReadPhase(0xD2), AddressPhase(0xA0, 0x01, 0x02), ReadPhase(0xD2)},
     {"R 10D2", "R 10D3", "R 10D4", "R 10D5", "R 10D6"}},
};

INSTANTIATE_TEST_SUITE_P(Chunks, I2cBlockReadTest, ::testing::ValuesIn(BlockReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(I2cBlockTest, AddressPhaseWritesModeAndClearsTheWholeWindow)
{
	probed();
	ASSERT_EQ(I2cAddressPhase(Sensor16Slave, 0x3456, 2, device()), 1);
	EXPECT_EQ(log(), (Log{"R 10D0", "W 10D9=01", "W 10D8=01", "W 10D0=A0", "W 10D1=6C",
	                      "W 10D2=34", "W 10D3=56", "W 10D4=00", "W 10D5=00", "W 10D6=00",
	                      "W 10D7=10", "R 10D0", "W 10D0=00", "W 10D2=00", "W 10D3=00",
	                      "W 10D4=00", "W 10D5=00", "W 10D6=00"}));
	// The sensor's pointer must stay at the address sent, because the read phase that follows
	// carries no address.
	EXPECT_EQ(sensor16.pointer(), 0x3456);
}

TEST_F(I2cBlockTest, ControlBit0GoesIntoEveryCommand)
{
	master.setControlBit0(true);
	probed();
	std::vector<uint8_t> data = Pattern(9);
	ASSERT_EQ(WriteDataToI2cSensor(Sensor8Slave, 0x10, data.data(), 9, device()), 1);
	ASSERT_EQ(ReadDataFormI2cSensor(Sensor8Slave, 0x10, data.data(), 7, device()), 1);
	Loaded all = loaded();
	// Nine bytes are written as 4 + 4 + 1, three transactions; seven are read as 5 + 2, with two
	// transactions for each chunk.
	ASSERT_EQ(all.size(), 3u + 4u);
	for (const LoadedTransaction &t : all)
		EXPECT_EQ(t.command & 0x01, 0x01);
	// The address phase writes the control register again after its transaction, and that must not
	// lose the bit.
	EXPECT_TRUE(master.controlBit0());
}

TEST_F(I2cBlockTest, BlocksRoundTripAtBothAddressWidths)
{
	probed();
	// 40 bytes at a 16-bit register address: 14 write chunks, 8 read chunks.
	std::vector<uint8_t> data = Pattern(40, 0x30);
	ASSERT_EQ(WriteDataToI2cSensor(Sensor16Slave, 0x5810, data.data(), 40, device()), 1);
	std::vector<uint8_t> back(40);
	ASSERT_EQ(ReadDataFormI2cSensor(Sensor16Slave, 0x5810, back.data(), 40, device()), 1);
	EXPECT_EQ(back, data);
	// The block covers 0x5810 to 0x5837; its neighbours on both sides must keep their values.
	EXPECT_EQ(sensor16.peek(0x580F), 0x80);
	EXPECT_EQ(sensor16.peek(0x5838), 0x80);

	std::vector<uint8_t> low = Pattern(23, 0x90);
	ASSERT_EQ(WriteDataToI2cSensor(Sensor8Slave, 0x00, low.data(), 23, device()), 1);
	std::vector<uint8_t> lowBack(23);
	ASSERT_EQ(ReadDataFormI2cSensor(Sensor8Slave, 0x00, lowBack.data(), 23, device()), 1);
	EXPECT_EQ(lowBack, low);
}

TEST_F(I2cBlockTest, FailedChunkEndsTheTransfer)
{
	probed();
	// Address phase and read of chunk 0, then the address phase of chunk 1 is refused.
	master.nackTransaction(2);
	std::vector<uint8_t> buffer(10, 0xEE);
	EXPECT_EQ(ReadDataFormI2cSensor(Sensor8Slave, 0x20, buffer.data(), 10, device()), 0);
	for (unsigned i = 0; i < 5; ++i)
		EXPECT_EQ(buffer[i], sensor8.peek(uint16_t(0x20 + i)));
	// Bytes of the refused chunk keep the 0xEE fill, while those of the chunk before it are
	// already delivered.
	EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 5, buffer.end()),
	          std::vector<uint8_t>(5, 0xEE));
	// Transactions are numbered from zero across the whole test. Three have started here, so the
	// next read begins at number 3 and the write after it at number 7.
	EXPECT_EQ(master.starts(), 3u);

	// The read phase of chunk 1 fails likewise.
	master.nackTransaction(3 + 3);
	std::fill(buffer.begin(), buffer.end(), 0xEE);
	EXPECT_EQ(ReadDataFormI2cSensor(Sensor8Slave, 0x20, buffer.data(), 10, device()), 0);
	EXPECT_EQ(buffer[4], sensor8.peek(0x24));
	EXPECT_EQ(buffer[5], 0xEE);

	// A write stops at its failed chunk; the chunk before it has reached the sensor.
	master.nackTransaction(7 + 1);
	std::vector<uint8_t> data = Pattern(12);
	EXPECT_EQ(WriteDataToI2cSensor(Sensor8Slave, 0x60, data.data(), 12, device()), 0);
	EXPECT_EQ(master.starts(), 9u);
	// The first chunk fills 0x60 to 0x63, and 0x64, the start of the failed one, still has its
	// initial value.
	EXPECT_EQ(sensor8.peek(0x63), 0x04);
	EXPECT_EQ(sensor8.peek(0x64), 0xA0 ^ 0x64);
}

TEST_F(I2cBlockTest, CountZero)
{
	probed();
	// Unlike a write, a read of nothing reports failure and makes no call to the camera.
	EXPECT_EQ(ReadDataFormI2cSensor(Sensor8Slave, 0x20, nullptr, 0, device()), 0);
	EXPECT_TRUE(camera.trace().calls.empty());
	// A write of nothing still sets the master up, null buffer or not.
	uint8_t byte = 0;
	for (const uint8_t *buffer :
	     {static_cast<const uint8_t *>(&byte), static_cast<const uint8_t *>(nullptr)}) {
		camera.trace().clear();
		EXPECT_EQ(WriteDataToI2cSensor(Sensor8Slave, 0x20, buffer, 0, device()), 1);
		EXPECT_EQ(log(), (Log{"W 10D9=01", "W 10D8=01", "R 10D0"}));
	}
}

TEST_F(I2cBlockTest, NullBufferWithACountSendsNothing)
{
	EXPECT_EQ(ReadDataFormI2cSensor(Sensor8Slave, 0x20, nullptr, 4, device()), 0);
	EXPECT_EQ(WriteDataToI2cSensor(Sensor8Slave, 0x20, nullptr, 4, device()), 0);
	EXPECT_TRUE(camera.trace().calls.empty());
	// The probe was not marked as done beforehand, so a marker still at 0 shows that the buffer is
	// checked before any probing.
	EXPECT_EQ(ProbeMarker, 0u);
}

TEST_F(I2cBlockTest, NullDevice)
{
	uint8_t buffer[4] = {};
	EXPECT_EQ(ReadDataFormI2cSensor(Sensor8Slave, 0x20, buffer, 4, nullptr), 0);
	EXPECT_EQ(ProbeMarker, 2u);
	EXPECT_EQ(WriteDataToI2cSensor(Sensor8Slave, 0x20, buffer, 4, nullptr), 0);
	// With no chunk to send, nothing can fail the call, so it returns 1 even without a device.
	EXPECT_EQ(WriteDataToI2cSensor(Sensor8Slave, 0x20, buffer, 0, nullptr), 1);
	EXPECT_EQ(camera.clock().sleptMs(), 20u);
}

TEST_F(I2cBlockTest, WrongAddressWidthReallyGoesWrong)
{
	probed();
	// Below 0x100 a 16-bit sensor gets one address byte and takes the first data byte as
	// the low half of its address: "registers 0x01 to 0x03" lands in mode select, 0x0100.
	std::vector<uint8_t> data = {0x00, 0x55, 0x66};
	// The call still returns 1: the sensor accepts every byte, so the library sees no error.
	ASSERT_EQ(WriteDataToI2cSensor(Sensor16Slave, 0x01, data.data(), 3, device()), 1);
	EXPECT_EQ(board.i2cBus().transfers().back().bytes,
	          (std::vector<uint8_t>{0x01, 0x00, 0x55, 0x66}));
	EXPECT_EQ(sensor16.peek(0x0100), 0x55);
	// Two data bytes follow the address 0x0100, which moves the pointer on to 0x0102.
	EXPECT_EQ(sensor16.pointer(), 0x0102);
}

} // namespace
} // namespace tevra::test
