// The simulator itself: faults, unplugging, the virtual clock and reference counting.
#include "tevra/tevra.h"

#include "channel/extension_unit.h"
#include "channel/property_set_channel.h"
#include "platform/ks_guids.h"
#include "platform/sleep.h"
#include "tests/camera_fixture.h"

namespace tevra::test {
namespace {

using sim::CallKind;

// These tests check the simulator that the other suites rely on, through library calls and through
// raw COM requests. Faults are addressed by request index, counted from zero across both channels,
// so each test depends on exactly how many requests a library call makes: one for a served write,
// two for a served read.
class SimCameraTest : public CameraTest
{
};

TEST_F(SimCameraTest, EveryRequestCostsItsLatencyAndSleepAdvancesTheClock)
{
	uint8_t value = 0;
	ASSERT_EQ(TevraBufferRead(0x2000, &value, device()), 1);
	EXPECT_EQ(camera.clock().nowUs(), 2000u); // latch and fetch
	tevra::Sleep(25);
	// Two requests at 1000 us each, plus 25 ms of sleep, make 27000 us; `sleptMs` counts the sleep
	// alone.
	EXPECT_EQ(camera.clock().nowUs(), 27000u);
	EXPECT_EQ(camera.clock().sleptMs(), 25u);
}

TEST_F(SimCameraTest, RefusedRequestHasNoEffect)
{
	// The fault hits request 0 alone. The write then fails on the secondary set and finds no unit
	// node, and the library's second offer to the primary set succeeds.
	camera.faults().refuseRequest(0, E_FAIL);
	camera.config().secondary = {sim::ServiceMode::Refuse, E_FAIL};
	camera.config().registerNodes = {};
	uint8_t value = 0x42;
	// Primary refused by the fault, secondary by the driver, the unit has no register node.
	EXPECT_EQ(TevraBufferWrite(0x2000, &value, device()), 1);
	ASSERT_EQ(camera.trace().writesTo(0x2000).size(), 1u) << "only the fall-back landed";
	EXPECT_EQ(camera.trace().requests()[0].result, E_FAIL);
}

TEST_F(SimCameraTest, UnpluggedCameraFailsEveryRequestFromThenOn)
{
	uint8_t value = 0x42;
	// Index 3 is the first request after the write (0) and the first read's latch and fetch (1 and
	// 2), so the failure begins on a call boundary.
	camera.faults().unplugAt(3);
	EXPECT_EQ(TevraBufferWrite(0x2000, &value, device()), 1); // request 0
	EXPECT_EQ(TevraBufferRead(0x2000, &value, device()), 1);  // requests 1, 2
	EXPECT_EQ(TevraBufferRead(0x2000, &value, device()), 0);
	EXPECT_EQ(TevraBufferWrite(0x2000, &value, device()), 0);
	for (const sim::Call &call : camera.trace().requests()) {
		if (call.requestIndex >= 3) {
			EXPECT_EQ(call.result, HRESULT_ERROR_DEVICE_NOT_CONNECTED);
		}
	}
}

TEST_F(SimCameraTest, TamperRewritesWhatTheHostGetsBack)
{
	camera.registers().poke(0x2000, 0x11);
	// The fetch (request 1) comes back with another value; the latch succeeds but says not.
	camera.faults().tamper = [](const sim::Call &call, uint8_t *data, uint32_t length,
	                            HRESULT result) -> HRESULT {
		// The length check keeps the edit inside a full record. Changing the first byte of Value
		// is enough, since the host takes only the low byte.
		if (call.requestIndex == 1 && data && length == sizeof(PropertyRecord))
			data[offsetof(PropertyRecord, Value)] = 0x99;
		// Request 2 is the second read's latch. The camera has already acted on it, and only the
		// reported result changes.
		return call.requestIndex == 2 ? E_FAIL : result;
	};
	uint8_t value = 0;
	ASSERT_EQ(TevraBufferRead(0x2000, &value, device()), 1);
	EXPECT_EQ(value, 0x99);
	// The trace keeps the bytes as the host received them, after tampering.
	EXPECT_EQ(camera.trace().requests()[1].returned[offsetof(PropertyRecord, Value)], 0x99);
	// The driver did latch: the secondary set then refuses the latch, and the unit serves it.
	EXPECT_EQ(TevraBufferRead(0x2000, &value, device()), 1);
	// Tampering changed one reply and not the register, so the unit still reads the original 0x11.
	EXPECT_EQ(value, 0x11);
	EXPECT_EQ(camera.trace().requests()[2].result, E_FAIL);
	EXPECT_EQ(camera.trace().requests()[4].kind, CallKind::KsProperty);
}

TEST_F(SimCameraTest, ReferencesAreCountedPerInterface)
{
	void *out = nullptr;
	auto *unknown = static_cast<IUnknown *>(device());
	ASSERT_EQ(unknown->QueryInterface(&IID_IKsControl, &out), S_OK);
	// The pointer from device() is not counted; only the reference gained by the query is.
	EXPECT_EQ(camera.outstandingReferences(), 1);
	static_cast<IUnknown *>(out)->Release();
	EXPECT_EQ(camera.outstandingReferences(), 0);
	camera.config().exposeControl = false;
	EXPECT_EQ(unknown->QueryInterface(&IID_IKsControl, &out), E_NOINTERFACE);
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(camera.outstandingReferences(), 0);
}

TEST_F(SimCameraTest, UnitStallsWrongLengthsAndUnknownSelectors)
{
	void *out = nullptr;
	auto *unknown = static_cast<IUnknown *>(device());
	ASSERT_EQ(unknown->QueryInterface(&IID_IKsControl, &out), S_OK);
	auto *control = static_cast<IKsControl *>(out);
	// Property is the first member, so its address with the size of the whole node also passes the
	// node number, 1, that follows it.
	KSP_NODE node{{ExtensionUnitPropertySet, RegisterSelector, UnitSetFlags}, 1, 0};
	// Writes 0x11 to 0x2000: address low byte first, value, then control 0x00. The array is longer
	// than a valid payload so that a length of 5 stays inside it.
	uint8_t payload[8] = {0x00, 0x20, 0x11, 0x00};
	ULONG returned = 0;
	EXPECT_EQ(control->KsProperty(&node.Property, sizeof(node), payload, 5, &returned),
	          HRESULT_ERROR_INSUFFICIENT_BUFFER);
	node.Property.Id = 9;
	EXPECT_EQ(control->KsProperty(&node.Property, sizeof(node), payload, 4, &returned),
	          HRESULT_ERROR_NOT_FOUND);
	// Restores the selector so that the control byte is the only thing wrong in the last request.
	node.Property.Id = RegisterSelector;
	payload[3] = 0x55; // neither read nor write
	EXPECT_EQ(control->KsProperty(&node.Property, sizeof(node), payload, 4, &returned),
	          HRESULT_ERROR_GEN_FAILURE);
	control->Release();
	// A stalled request must leave the register alone; had one been carried out, 0x11 would be
	// here.
	EXPECT_EQ(camera.registers().peek(0x2000), 0x00);
}

} // namespace
} // namespace tevra::test
