// TevraBufferRead/Write and ReadRegister/WriteRegister: the driver first, the unit second.
#include "channel/register_access.h"
#include "tevra/tevra.h"

#include <memory>

#include "channel/property_set_channel.h"
#include "tests/camera_fixture.h"

namespace tevra::test {
namespace {

using sim::CallKind;
using sim::ServiceMode;

// These tests call the exported register functions and read the trace to see which channel carried
// each access. PropertySetSet and PropertySetGet requests belong to the driver, KsProperty
// requests to the extension unit. Refusing the driver or emptying `registerNodes` closes one
// channel, which shows when the library moves on and when it gives up.
class RegisterExportsTest : public CameraTest
{
protected:
	// Reduces the trace to request kinds in the order sent, so one comparison checks the channel,
	// the number and the order together.
	std::vector<CallKind> requestKinds() const
	{
		std::vector<CallKind> kinds;
		for (const sim::Call &call : camera.trace().requests())
			kinds.push_back(call.kind);
		return kinds;
	}
};

TEST_F(RegisterExportsTest, DriverServedReadIsLatchAndFetchAndWriteIsOneRequest)
{
	camera.registers().poke(0x101F, 0x32);
	// A one-byte heap allocation: any access past it is caught by the sanitizers.
	auto data = std::make_unique<uint8_t>(0);
	// The exports return 1 for success and 0 for failure, the reverse sense of the channel
	// functions, where ChannelOk is the good result.
	ASSERT_EQ(TevraBufferRead(0x101F, data.get(), device()), 1);
	EXPECT_EQ(*data, 0x32);
	*data = 0x9C;
	ASSERT_EQ(TevraBufferWrite(0x2000, data.get(), device()), 1);
	EXPECT_EQ(camera.registers().peek(0x2000), 0x9C);
	EXPECT_EQ(requestKinds(),
	          (std::vector<CallKind>{CallKind::PropertySetSet, CallKind::PropertySetGet,
	                                 CallKind::PropertySetSet}));
}

TEST_F(RegisterExportsTest, RefusedDriverHandsTheAccessToTheUnit)
{
	refuseDriver();
	camera.registers().poke(0x101F, 0x76);
	uint8_t value = 0;
	ASSERT_EQ(TevraBufferRead(0x101F, &value, device()), 1);
	EXPECT_EQ(value, 0x76);
	uint8_t written = 0x44;
	ASSERT_EQ(TevraBufferWrite(0x2002, &written, device()), 1);
	EXPECT_EQ(camera.registers().peek(0x2002), 0x44);
	for (const sim::RegisterAccess &access : camera.trace().registers)
		EXPECT_EQ(access.path, sim::RegisterPath::ExtensionUnit);
}

TEST_F(RegisterExportsTest, NoChannelServesTheDevice)
{
	refuseDriver();
	camera.config().registerNodes = {};
	uint8_t value = 0x5C;
	EXPECT_EQ(TevraBufferRead(0x2000, &value, device()), 0);
	// No latch was accepted, so no fetch ran and the caller's byte is untouched.
	EXPECT_EQ(value, 0x5C);

	camera.trace().clear();
	EXPECT_EQ(TevraBufferWrite(0x2000, &value, device()), 0);
	// Offered to the driver twice, before and after the unit's two nodes.
	EXPECT_EQ(requestKinds(),
	          (std::vector<CallKind>{CallKind::PropertySetSet, CallKind::PropertySetSet,
	                                 CallKind::KsProperty, CallKind::KsProperty,
	                                 CallKind::PropertySetSet, CallKind::PropertySetSet}));
	EXPECT_TRUE(camera.trace().registers.empty());
}

TEST_F(RegisterExportsTest, FailedFetchAfterAcceptedLatchIsAFailureWithoutTheUnit)
{
	// Only the fetch is refused; the latch still succeeds. An accepted latch commits the read to
	// the driver, so the unit is not tried even though it could answer.
	camera.faults().refuseAll(CallKind::PropertySetGet, E_FAIL);
	uint8_t value = 0x5C;
	EXPECT_EQ(TevraBufferRead(0x2000, &value, device()), 0);
	EXPECT_EQ(camera.trace().count(CallKind::KsProperty), 0u);
}

TEST_F(RegisterExportsTest, WideAddressReachesTheDriverWholeAndTheUnitTruncated)
{
	uint8_t value = 0x01;
	ASSERT_EQ(TevraBufferWrite(0x12345, &value, device()), 1);
	EXPECT_EQ(Field32(camera.trace().requests()[0].sent, 24), 0x12345u);

	// Clearing restarts the indexes: requests 0 and 1 are then the two driver attempts, and
	// request 2 is the first to the unit.
	camera.trace().clear();
	refuseDriver();
	ASSERT_EQ(TevraBufferWrite(0x12345, &value, device()), 1);
	const auto requests = camera.trace().requests();
	EXPECT_EQ(Field32(requests[0].sent, 24), 0x12345u);
	// The unit's payload has room for a 16-bit address, low byte first, so 0x12345 goes out as
	// 0x2345. The value 0x01 follows, then the control byte, zero for a write.
	EXPECT_EQ(requests[2].sent, (std::vector<uint8_t>{0x45, 0x23, 0x01, 0x00}));
}

TEST_F(RegisterExportsTest, NullDeviceOrNullDataSendsNothing)
{
	uint8_t value = 0x5C;
	EXPECT_EQ(TevraBufferRead(0x2000, &value, nullptr), 0);
	EXPECT_EQ(TevraBufferWrite(0x2000, &value, nullptr), 0);
	EXPECT_EQ(TevraBufferRead(0x2000, nullptr, device()), 0);
	EXPECT_EQ(TevraBufferWrite(0x2000, nullptr, device()), 0);
	ReadRegister(0x2000, &value, nullptr);
	WriteRegister(0x2000, 0x11, nullptr);
	EXPECT_EQ(value, 0x5C);
	// Counts all traced calls and not just requests, so the arguments are rejected before the
	// library touches the camera at all.
	EXPECT_EQ(camera.trace().calls.size(), 0u);
}

TEST_F(RegisterExportsTest, ReadRegisterAfterFailedFetchHoldsWhatTheFetchDelivered)
{
	camera.faults().refuseAll(CallKind::PropertySetGet, E_FAIL);
	uint8_t value = 0x5C;
	ReadRegister(0x2000, &value, device());
	// ReadRegister returns no status, and the zero delivered by the failed fetch replaces 0x5C. A
	// caller cannot tell this from a register that holds zero.
	EXPECT_EQ(value, 0x00);

	// Read failed on every channel: untouched.
	camera.faults().clear();
	refuseDriver();
	// With the driver refusing the latch and no unit node to try, no fetch takes place to
	// overwrite the byte.
	camera.config().registerNodes = {};
	value = 0x5C;
	ReadRegister(0x2000, &value, device());
	EXPECT_EQ(value, 0x5C);
}

} // namespace
} // namespace tevra::test
