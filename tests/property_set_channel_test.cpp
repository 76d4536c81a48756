// The driver's register service: record layout, primary-then-secondary, status rules.
#include "channel/property_set_channel.h"

#include "tests/camera_fixture.h"

namespace tevra::test {
namespace {

using sim::CallKind;
using sim::ServiceMode;

// Each test sends records with ChannelSet or ChannelGet to a simulated camera, then checks the
// traced requests, the returned status and what reached the registers. A register read takes two
// calls in this order: ChannelSet with ReadProperty latches the address, then ChannelGet fetches
// the byte. The `primary` and `secondary` settings decide how each property set answers, so a test
// can steer a request from the first set to the second.
class PropertySetChannelTest : public CameraTest
{
};

TEST_F(PropertySetChannelTest, SetSendsOneFortyByteRecordOnThePrimarySet)
{
	ASSERT_EQ(ChannelSet(WriteProperty, 0x1006, 0x5A, 0, 0, device()), ChannelOk);

	auto requests = camera.trace().requests();
	ASSERT_EQ(requests.size(), 1u);
	const sim::Call &set = requests[0];
	EXPECT_EQ(set.kind, CallKind::PropertySetSet);
	EXPECT_TRUE(set.set == PrimaryPropertySet);
	EXPECT_EQ(set.id, WriteProperty);
	// The assertion stops the test before the offsets below could run past a short record. Forty
	// bytes are 16 for the GUID, 4 each for Id and flags, and four 32-bit fields from offset 24.
	ASSERT_EQ(set.sent.size(), 40u);
	// The set and id travel as arguments of the call, so the same two fields inside the record's
	// header stay zero.
	for (size_t i = 0; i < 16; ++i)
		EXPECT_EQ(set.sent[i], 0) << "Set GUID byte " << i;
	EXPECT_EQ(Field32(set.sent, 16), 0u); // Id
	EXPECT_EQ(Field32(set.sent, 20), KSPROPERTY_TYPE_SET);
	EXPECT_EQ(Field32(set.sent, 24), 0x1006u);
	EXPECT_EQ(Field32(set.sent, 28), 0x5Au);
	EXPECT_EQ(Field32(set.sent, 32), 0u);
	EXPECT_EQ(Field32(set.sent, 36), 0u);
	EXPECT_EQ(camera.registers().peek(0x1006), 0x00); // GPIO block, not plain memory
	EXPECT_EQ(camera.gpio().outputRegister(), 0x5A);
}

TEST_F(PropertySetChannelTest, SensorRecordCarriesEveryFieldWhole)
{
	sim::SensorWrite seen{};
	camera.setSensorWriteHandler([&](const sim::SensorWrite &write) {
		seen = write;
		return S_OK;
	});
	// Each value is wider than a likely narrower field, so a cut would show: 300 kept in one byte
	// would arrive as 44, and the address kept in 16 bits as 0x5678.
	ASSERT_EQ(ChannelSet(SensorWriteProperty, 0x12345678, 0xCAFEBABE, 300, 0x6C, device()),
	          ChannelOk);
	EXPECT_EQ(seen.address, 0x12345678u);
	EXPECT_EQ(seen.value, 0xCAFEBABEu);
	EXPECT_EQ(seen.dataLength, 300u);
	EXPECT_EQ(seen.slaveAddress, 0x6Cu);
}

// A primary set that refuses a request may still have written into the record; the secondary
// set must get the record the host meant, or a write would land on another register.
TEST_F(PropertySetChannelTest, SecondarySetGetsTheRecordNotWhatThePrimaryLeftInIt)
{
	camera.config().primary = {ServiceMode::Refuse, E_FAIL};
	camera.config().secondary = {ServiceMode::Serve};
	// Flips bits in every byte of the record after the primary set has handled it. Address 0x2000
	// becomes 0x5A5A7A5A and value 0x42 becomes 0x18, so reusing the buffer unrestored would
	// misdirect the second attempt.
	camera.faults().tamper = [](const sim::Call &call, uint8_t *data, uint32_t length,
	                            HRESULT result) {
		if (call.set == PrimaryPropertySet && data && length == sizeof(PropertyRecord))
			for (size_t i = 0; i < length; ++i)
				data[i] ^= 0x5A;
		return result;
	};
	ASSERT_EQ(ChannelSet(WriteProperty, 0x2000, 0x42, 0, 0, device()), ChannelOk);
	EXPECT_EQ(camera.registers().peek(0x2000), 0x42);
	ASSERT_EQ(ChannelSet(ReadProperty, 0x2000, 0, 0, 0, device()), ChannelOk);
	uint8_t value = 0;
	ASSERT_EQ(ChannelGet(device(), &value), ChannelOk);
	EXPECT_EQ(value, 0x42);
	auto requests = camera.trace().requests();
	ASSERT_EQ(requests.size(), 6u);
	// Three channel calls made six requests in primary, secondary pairs: the write, the latch and
	// the fetch. Within a pair the bytes sent must be identical.
	for (size_t i = 0; i < requests.size(); i += 2)
		EXPECT_EQ(requests[i + 1].sent, requests[i].sent) << "request " << i + 1;
}

TEST_F(PropertySetChannelTest, DriverServingOnlyTheSecondarySetCostsTwoRequestsEach)
{
	camera.config().primary = {ServiceMode::Refuse, E_FAIL};
	camera.config().secondary = {ServiceMode::Serve};
	camera.registers().poke(0x2000, 0x77);

	ASSERT_EQ(ChannelSet(ReadProperty, 0x2000, 0, 0, 0, device()), ChannelOk);
	uint8_t value = 0;
	ASSERT_EQ(ChannelGet(device(), &value), ChannelOk);
	EXPECT_EQ(value, 0x77);

	auto requests = camera.trace().requests();
	ASSERT_EQ(requests.size(), 4u);
	EXPECT_TRUE(requests[0].set == PrimaryPropertySet);
	EXPECT_TRUE(requests[1].set == SecondaryPropertySet);
	EXPECT_TRUE(requests[2].set == PrimaryPropertySet);
	EXPECT_TRUE(requests[3].set == SecondaryPropertySet);
	EXPECT_EQ(requests[3].kind, CallKind::PropertySetGet);
	EXPECT_EQ(Field32(requests[3].sent, 20), KSPROPERTY_TYPE_GET);
	// The fetch relies on the earlier latch to name the register, so nothing may latch another
	// address between the two.
	EXPECT_EQ(Field32(requests[3].sent, 24), 0u) << "the fetch carries no address";
}

TEST_F(PropertySetChannelTest, DriverServingNeitherSetReportsTheSecondFailure)
{
	camera.config().primary = {ServiceMode::Refuse, E_FAIL};
	camera.config().secondary = {ServiceMode::Refuse, HRESULT_ERROR_SET_NOT_FOUND};

	// When both sets refuse, the caller sees the secondary's code; the primary's E_FAIL is
	// dropped.
	EXPECT_EQ(ChannelSet(WriteProperty, 0x2000, 1, 0, 0, device()),
	          HRESULT_ERROR_SET_NOT_FOUND);
	uint8_t value = 0xAA;
	EXPECT_EQ(ChannelGet(device(), &value), HRESULT_ERROR_SET_NOT_FOUND);
	EXPECT_EQ(value, 0x00) << "a failed fetch still delivers the record's Value";
	EXPECT_EQ(camera.trace().countRequests(), 4u);
	EXPECT_TRUE(camera.trace().registers.empty());
}

TEST_F(PropertySetChannelTest, NonzeroSuccessCodeCountsAsFailureAndIsRepeated)
{
	// S_FALSE is a success by the COM convention, but the channel compares with ChannelOk exactly
	// and goes on to the secondary set.
	camera.config().primary = {ServiceMode::SuccessCode, S_FALSE};
	camera.config().secondary = {ServiceMode::Serve};
	EXPECT_EQ(ChannelSet(WriteProperty, 0x2000, 0x42, 0, 0, device()), ChannelOk);
	// Both sets carried the write out: the driver did it twice.
	EXPECT_EQ(camera.trace().writesTo(0x2000), (std::vector<uint8_t>{0x42, 0x42}));

	camera.config().secondary = {ServiceMode::SuccessCode, 2};
	// The 2 comes from the secondary set; the primary still answers S_FALSE, which is 1.
	EXPECT_EQ(ChannelSet(WriteProperty, 0x2000, 0x43, 0, 0, device()), 2);
}

TEST_F(PropertySetChannelTest, FetchDeliversOnlyTheLowByteOfValue)
{
	// The record's Value comes back as 0xABCD003C, of which the one-byte output takes 0x3C.
	camera.config().fetchValueHighBits = 0xABCD0000;
	camera.registers().poke(0x2001, 0x3C);
	ASSERT_EQ(ChannelSet(ReadProperty, 0x2001, 0, 0, 0, device()), ChannelOk);
	uint8_t value = 0;
	ASSERT_EQ(ChannelGet(device(), &value), ChannelOk);
	EXPECT_EQ(value, 0x3C);
}

TEST_F(PropertySetChannelTest, NoPropertySetInterfaceOrNoDeviceSendsNothing)
{
	camera.config().exposePropertySet = false;
	uint8_t value = 0x99;
	EXPECT_EQ(ChannelSet(WriteProperty, 0x2000, 1, 0, 0, device()), 1);
	EXPECT_EQ(ChannelGet(device(), &value), 1);
	EXPECT_EQ(ChannelSet(WriteProperty, 0x2000, 1, 0, 0, nullptr), 1);
	EXPECT_EQ(ChannelGet(nullptr, &value), 1);
	// With no request sent there is no record to deliver, so the output keeps its value, unlike
	// after a refused fetch, which stores zero.
	EXPECT_EQ(value, 0x99);
	EXPECT_EQ(camera.trace().countRequests(), 0u);
}

} // namespace
} // namespace tevra::test
