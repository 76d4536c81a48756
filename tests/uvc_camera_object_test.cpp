// The COM-shaped camera adapter over a scripted unit: nodes, GUID check, requests, failures.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <deque>

#include "channel/command_selectors.h"
#include "channel/extension_unit_channel.h"
#include "channel/topology_scan.h"
#include "devices/uvc/camera_object.h"
#include "devices/uvc/camera_results.h"
#include "platform/ks_guids.h"
#include "tests/uvc_descriptor_blobs.h"

namespace tevra::test {
namespace {

// One call that reached the transport. Tests read the log both for what was sent and, when it
// stays empty or stops growing, as proof that the adapter answered without a transfer.
struct SentRequest {
	uint8_t bRequest, unitId, selector;
	Bytes data; // what went out (SET) or the buffer's length (GET)
};

// A transport that records each request and answers from a script, or with a fixed result.
class ScriptedTransport : public uvc::UnitTransport
{
public:
	// Borrowed from the fixture, so the log must outlive the transport. TearDown releases the
	// camera while sent_ still exists.
	std::vector<SentRequest> *sent;
	std::deque<uvc::UnitRequestResult> script; // taken in order; empty: success
	Bytes answer;                              // copied into GET buffers

	explicit ScriptedTransport(std::vector<SentRequest> *log) : sent(log) {}
	const char *name() const override { return "scripted"; }
	uvc::UnitRequestResult request(uint8_t bRequest, uint8_t unitId, uint8_t selector,
	                               uint8_t *data, uint16_t length) override
	{
		// Logged before a result is chosen or an answer copied in: failed requests are recorded
		// too, and a GET entry holds the buffer as the adapter passed it, not the answer.
		sent->push_back({bRequest, unitId, selector, Bytes(data, data + length)});
		uvc::UnitRequestResult result;
		if (!script.empty()) {
			result = script.front();
			script.pop_front();
		} else {
			// Without a script the request moves its full length. A scripted result has to set
			// transferred itself.
			result.transferred = length;
		}
		// Bit 7 of a USB request code's direction convention marks device-to-host, so a SET never
		// has its buffer overwritten. The copy ignores transferred: a scripted result of 2 bytes
		// with a 4-byte answer still writes all 4, which lets a test see whether the adapter
		// clears the tail.
		if ((bRequest & 0x80) && result.result >= 0)
			std::memcpy(data, answer.data(), std::min<size_t>(answer.size(), length));
		return result;
	}
};

class CameraObjectTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Node numbers are positions in the descriptor run while unit ids come from the
		// descriptors, so the library's unit is node 2 but is addressed as id 3 in requests.
		const Bytes run = UsualCamera();
		auto parse = uvc::ParseVideoControl(run.data(), run.size());
		ASSERT_TRUE(parse.ok);
		// Nodes: 0 camera terminal, 1 processing unit, 2 our unit (id 3), 3 output
		// terminal.
		auto owned = std::make_unique<ScriptedTransport>(&sent_);
		// Taken before the move, which leaves owned empty. Tests use this pointer to set scripts
		// and answers while the camera holds the transport.
		transport_ = owned.get();
		camera_ = new uvc::CameraObject(uvc::MakeNodes(parse.control), std::move(owned));
	}
	// The last reference must be the fixture's own, so a test that keeps one from QueryInterface
	// or CreateNodeInstance fails here.
	void TearDown() override { EXPECT_EQ(camera_->Release(), 0u); }

	HRESULT send(uint32_t node, ULONG flags, uint32_t selector, uint8_t *data, ULONG length,
	             const GUID &set = ExtensionUnitPropertySet)
	{
		// A KSP_NODE begins with its KSPROPERTY, so passing the address of Property with the size
		// of the whole struct lets the callee reach the node number behind it.
		KSP_NODE request{{set, selector, flags}, node, 0};
		ULONG returned = 0;
		return camera_->KsProperty(&request.Property, sizeof(request), data, length,
		                           &returned);
	}

	std::vector<SentRequest> sent_;
	ScriptedTransport *transport_ = nullptr;
	uvc::CameraObject *camera_ = nullptr;
};

// Each successful QueryInterface or CreateNodeInstance adds a reference that the test must
// release, or TearDown sees a count above zero.
TEST_F(CameraObjectTest, OffersControlAndTopologyOnOneObjectButNoPropertySet)
{
	void *control = nullptr, *topology = nullptr, *propertySet = nullptr;
	IUnknown *device = static_cast<IUnknown *>(camera_->deviceObject());
	ASSERT_EQ(device->QueryInterface(&IID_IKsControl, &control), S_OK);
	ASSERT_EQ(device->QueryInterface(&IID_IKsTopologyInfo, &topology), S_OK);
	EXPECT_EQ(device->QueryInterface(&IID_IKsPropertySet, &propertySet), E_NOINTERFACE);
	EXPECT_EQ(propertySet, nullptr);

	auto *info = static_cast<IKsTopologyInfo *>(topology);
	DWORD count = 0;
	ASSERT_EQ(info->get_NumNodes(&count), S_OK);
	EXPECT_EQ(count, 4u);
	GUID type{};
	ASSERT_EQ(info->get_NodeType(2, &type), S_OK);
	EXPECT_TRUE(type == KSNODETYPE_DEV_SPECIFIC);
	// The four nodes are 0 to 3, so 4 is the first number past the end.
	EXPECT_LT(info->get_NodeType(4, &type), 0);
	void *instance = nullptr;
	ASSERT_EQ(info->CreateNodeInstance(2, &IID_IKsControl, &instance), S_OK);
	EXPECT_EQ(instance, control); // every node instance is the same object
	// Starts non-null so that the check below proves the failing call cleared it.
	void *none = &count;
	EXPECT_LT(info->CreateNodeInstance(4, &IID_IKsControl, &none), 0);
	EXPECT_EQ(none, nullptr);

	// instance and control are the same address but stand for two references, so both are
	// released.
	static_cast<IUnknown *>(instance)->Release();
	static_cast<IUnknown *>(control)->Release();
	info->Release();
	EXPECT_TRUE(sent_.empty());
}

TEST_F(CameraObjectTest, OnlyOurUnitsNodeWithItsGuidCarriesTheSet)
{
	uint8_t payload[4] = {};
	struct Case {
		uint32_t node;
		ULONG flags;
		GUID set;
		HRESULT result;
	};
	// The rows vary the node, the flags or the GUID around the one accepted combination in the
	// last row. Node 4 does not exist and gets the same result as a node that lacks the set.
	const Case cases[] = {
	    {0, UnitSetFlags, ExtensionUnitPropertySet, HRESULT_ERROR_SET_NOT_FOUND},
	    {1, UnitSetFlags, ExtensionUnitPropertySet, HRESULT_ERROR_SET_NOT_FOUND},
	    {3, UnitGetFlags, ExtensionUnitPropertySet, HRESULT_ERROR_SET_NOT_FOUND},
	    {4, UnitSetFlags, ExtensionUnitPropertySet, HRESULT_ERROR_SET_NOT_FOUND},
	    {2, UnitSetFlags, OtherUnitGuid, HRESULT_ERROR_SET_NOT_FOUND},
	    {2, KSPROPERTY_TYPE_SET, ExtensionUnitPropertySet, HRESULT_ERROR_SET_NOT_FOUND},
	    {2, UnitSupportFlags, OtherUnitGuid, HRESULT_ERROR_SET_NOT_FOUND},
	    {1, UnitSupportFlags, ExtensionUnitPropertySet, HRESULT_ERROR_SET_NOT_FOUND},
	    {2, UnitSupportFlags, ExtensionUnitPropertySet, S_OK},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.node);
		EXPECT_EQ(send(c.node, c.flags, RegisterSelector, payload, sizeof(payload), c.set),
		          c.result);
	}
	EXPECT_TRUE(sent_.empty()); // not one of them needed a transfer
}

TEST_F(CameraObjectTest, GetAndSetBecomeOneClassRequestOnTheUnit)
{
	uint8_t out[11] = {0xF8, 0xFF, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
	ASSERT_EQ(send(2, UnitSetFlags, TransferSelector, out, sizeof(out)), S_OK);
	transport_->answer = {0xAA, 0xBB, 0xCC, 0xDD};
	uint8_t in[4] = {};
	ASSERT_EQ(send(2, UnitGetFlags, RegisterSelector, in, sizeof(in)), S_OK);
	EXPECT_EQ(Bytes(in, in + 4), transport_->answer);

	ASSERT_EQ(sent_.size(), 2u);
	EXPECT_EQ(sent_[0].bRequest, uvc::SetCur);
	// The id from the unit's descriptor, not the node number 2 given to send.
	EXPECT_EQ(sent_[0].unitId, 3);
	EXPECT_EQ(sent_[0].selector, TransferSelector);
	EXPECT_EQ(sent_[0].data, Bytes(out, out + sizeof(out)));
	EXPECT_EQ(sent_[1].bRequest, uvc::GetCur);
	EXPECT_EQ(sent_[1].selector, RegisterSelector);
	// Only the size is compared, because the log holds the GET buffer from before the answer
	// arrived.
	EXPECT_EQ(sent_[1].data.size(), 4u);
}

TEST_F(CameraObjectTest, AShortAnswerIsZeroFilledAndFailuresKeepTheirCause)
{
	transport_->answer = {0x11, 0x22, 0x33, 0x44};
	uvc::UnitRequestResult shortAnswer;
	shortAnswer.transferred = 2;
	transport_->script.push_back(shortAnswer);
	// The 0xEE filling and the transport's full 4-byte copy mean that the two zeros expected below
	// can only come from the adapter clearing everything after transferred.
	uint8_t in[4] = {0xEE, 0xEE, 0xEE, 0xEE};
	ASSERT_EQ(send(2, UnitGetFlags, RegisterSelector, in, sizeof(in)), S_OK);
	EXPECT_EQ(Bytes(in, in + 4), (Bytes{0x11, 0x22, 0, 0}));

	const HRESULT causes[] = {uvc::CAMERA_E_REFUSED, uvc::CAMERA_E_TIMEOUT,
	                          uvc::CAMERA_E_LENGTH_NOT_ALLOWED, uvc::CameraOsError(71)};
	for (HRESULT cause : causes) {
		uvc::UnitRequestResult failed;
		failed.result = cause;
		// Set for all four causes, yet only the length failure may be recorded as a misfit: 12
		// bytes asked, 11 allowed.
		failed.allowedLength = 11;
		transport_->script.push_back(failed);
		uint8_t buffer[12] = {};
		EXPECT_EQ(send(2, UnitGetFlags, TransferSelector, buffer, sizeof(buffer)), cause);
	}
	ASSERT_EQ(camera_->misfits().size(), 1u);
	EXPECT_EQ(camera_->misfits()[0].selector, TransferSelector);
	EXPECT_EQ(camera_->misfits()[0].length, 12);
	EXPECT_EQ(camera_->misfits()[0].allowedLength, 11);
	EXPECT_EQ(camera_->timeouts(), 1u);
	// None of the four causes, the plain OS error included, counts as losing the camera.
	EXPECT_FALSE(camera_->gone());
}

TEST_F(CameraObjectTest, AfterTheCameraIsGoneEveryRequestFailsAtOnce)
{
	uvc::UnitRequestResult gone;
	gone.result = uvc::CAMERA_E_GONE;
	gone.osError = 19;
	transport_->script.push_back(gone);
	uint8_t payload[4] = {};
	EXPECT_EQ(send(2, UnitSetFlags, RegisterSelector, payload, 4), uvc::CAMERA_E_GONE);
	// The script is empty by now, so a request that reached the transport would succeed. These
	// failures come from what the adapter remembered.
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(send(2, UnitGetFlags, RegisterSelector, payload, 4), uvc::CAMERA_E_GONE);
	EXPECT_EQ(sent_.size(), 1u);
	EXPECT_TRUE(camera_->gone());
	EXPECT_EQ(camera_->goneError(), 19);
}

TEST_F(CameraObjectTest, AStopFlagEndsRequestsWithoutSendingThem)
{
	volatile std::sig_atomic_t stop = 0;
	int stops = 0;
	// The adapter gets the flag's address, so the later change to stop is seen without another
	// call.
	camera_->setStopFlag(&stop, [&] { ++stops; });
	uint8_t payload[4] = {};
	EXPECT_EQ(send(2, UnitSetFlags, RegisterSelector, payload, 4), S_OK);
	EXPECT_EQ(stops, 0);
	stop = SIGINT;
	// The second round shows that the requests keep failing while the hook does not run again.
	for (int i = 0; i < 2; ++i)
		EXPECT_EQ(send(2, UnitSetFlags, RegisterSelector, payload, 4),
		          uvc::CAMERA_E_INTERRUPTED);
	EXPECT_EQ(stops, 1); // the hook that gives the camera back runs once
	EXPECT_EQ(sent_.size(), 1u);
}

// The library's own register access and topology scan find the unit at node 2 through the
// adapter: node 1, the processing unit, refuses the set without a transfer.
TEST_F(CameraObjectTest, TheLibraryReachesTheUnitThroughTheAdapter)
{
	uint32_t node = 0;
	ASSERT_TRUE(ScanForExtensionUnitNode(camera_->deviceObject(), &node));
	EXPECT_EQ(node, 2u);

	// The register's value is taken from byte 2 of the answer.
	transport_->answer = {0, 0, 0x5A, 0};
	uint8_t value = 0;
	ASSERT_EQ(XuReadRegister(0x101F, &value, camera_->deviceObject()), 0);
	EXPECT_EQ(value, 0x5A);
	ASSERT_EQ(sent_.size(), 2u);
	EXPECT_EQ(sent_[0].bRequest, uvc::SetCur);
	EXPECT_EQ(sent_[0].unitId, 3);
	// The address goes low byte first: 0x101F becomes 0x1F, 0x10. One register read is thus a SET
	// carrying the address and a GET fetching the value.
	EXPECT_EQ(sent_[0].data, (Bytes{0x1F, 0x10, 0x00, 0xFF}));
	EXPECT_EQ(sent_[1].bRequest, uvc::GetCur);

	sent_.clear();
	// Three bytes precede the eight of the block, so block[0] is the 'T' at index 3.
	transport_->answer = {0, 0, 8, 'T', 'C', '2', '0', '0', 1, 0x13, 0x15};
	uint8_t block[8] = {};
	// These two calls return 1 for success, where XuReadRegister returns 0.
	ASSERT_EQ(FindCommandNode(camera_->deviceObject()), 1);
	ASSERT_EQ(ReadRomBlock(camera_->deviceObject(), 0x8000, block), 1);
	EXPECT_EQ(block[0], 'T');
	ASSERT_EQ(sent_.size(), 2u);
	EXPECT_EQ(sent_[0].selector, RomBlockSelector);
	EXPECT_EQ(sent_[0].data.size(), RomBlockPayloadLength);
}

} // namespace
} // namespace tevra::test
