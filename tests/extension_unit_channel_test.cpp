// The extension unit's register selector, its fall-back to the driver, and the node scan.
#include "channel/extension_unit_channel.h"

#include "channel/command_selectors.h"
#include "channel/extension_unit.h"
#include "channel/property_set_channel.h"
#include "platform/ks_guids.h"
#include "tests/camera_fixture.h"

namespace tevra::test {
namespace {

using sim::CallKind;
using sim::ServiceMode;

class ExtensionUnitChannelTest : public CameraTest
{
};

// A register read takes two requests: a SET that hands the unit the address, then a GET that
// collects the byte. Both go to node 1, and since that node accepts, node 2 and the driver are
// left out.
TEST_F(ExtensionUnitChannelTest, ReadIsASetThenAGetAtNodeOne)
{
	camera.registers().poke(0x1234, 0xA5);
	uint8_t value = 0;
	ASSERT_EQ(XuReadRegister(0x1234, &value, device()), ChannelOk);
	EXPECT_EQ(value, 0xA5);

	auto requests = unitRequests();
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_TRUE(requests[0].set == ExtensionUnitPropertySet);
	EXPECT_EQ(requests[0].id, RegisterSelector);
	// Kernel streaming's topology flag 0x10000000 is combined with the request type: 2 for a SET
	// here, 1 for the GET below.
	EXPECT_EQ(requests[0].flags, 0x10000002u);
	EXPECT_EQ(requests[0].nodeId, 1u);
	// The address travels low byte first, so 0x1234 becomes 0x34, 0x12. The third byte is the
	// value slot, zero in a read, and the closing 0xFF marks the request as a read.
	EXPECT_EQ(requests[0].sent, (std::vector<uint8_t>{0x34, 0x12, 0x00, 0xFF}));
	EXPECT_EQ(requests[1].flags, 0x10000001u);
	// The GET starts from a zeroed buffer, so leftovers of the SET's payload cannot pass for a
	// result.
	EXPECT_EQ(requests[1].sent, (std::vector<uint8_t>{0, 0, 0, 0}));
	EXPECT_EQ(camera.trace().count(CallKind::PropertySetSet), 0u);
}

// Node 1 is tried first and node 2 only after a refusal. The GET goes straight to the node that
// took the SET, but the next call starts again at node 1.
TEST_F(ExtensionUnitChannelTest, UnitAtNodeTwoGetsEverySetTwiceAndTheGet)
{
	camera.config().registerNodes = {2};
	camera.registers().poke(0x2000, 0x11);
	uint8_t value = 0;
	ASSERT_EQ(XuReadRegister(0x2000, &value, device()), ChannelOk);
	ASSERT_EQ(XuWriteRegister(0x2001, 0x22, device()), ChannelOk);
	EXPECT_EQ(value, 0x11);
	EXPECT_EQ(camera.registers().peek(0x2001), 0x22);

	std::vector<uint32_t> nodes;
	for (const sim::Call &call : unitRequests())
		nodes.push_back(call.nodeId);
	EXPECT_EQ(nodes, (std::vector<uint32_t>{1, 2, 2, 1, 2}));
	// Index 3 is the write's first SET: address 0x2001 low byte first, the value 0x22, then 0x00
	// where a read has 0xFF.
	EXPECT_EQ(unitRequests()[3].sent, (std::vector<uint8_t>{0x01, 0x20, 0x22, 0x00}));
}

// A node that refuses a SET may still have written into its buffer; the second node must get
// the request the host meant, not what the first left behind.
TEST_F(ExtensionUnitChannelTest, SecondNodeGetsThePayloadNotWhatTheFirstLeftInIt)
{
	camera.config().registerNodes = {2};
	// The hook changes the buffer but returns the result untouched, so node 1 still refuses and
	// the library moves on to node 2.
	camera.faults().tamper = [](const sim::Call &call, uint8_t *data, uint32_t length,
	                            HRESULT result) {
		if (call.kind == CallKind::KsProperty && call.nodeId == 1 && data && length == 4)
			data[0] = data[1] = data[2] = 0xDC;
		return result;
	};
	camera.registers().poke(0x2000, 0x11);
	// 0xDCDC is the address a spoiled payload would name. Resending that buffer would make the
	// read return 0x99 and the write store 0xDC there, so both mistakes show up below.
	camera.registers().poke(0xDCDC, 0x99);
	uint8_t value = 0;
	ASSERT_EQ(XuReadRegister(0x2000, &value, device()), ChannelOk);
	EXPECT_EQ(value, 0x11);
	ASSERT_EQ(XuWriteRegister(0x2001, 0x22, device()), ChannelOk);
	EXPECT_EQ(camera.registers().peek(0x2001), 0x22);
	EXPECT_EQ(camera.registers().peek(0xDCDC), 0x99);
	auto requests = unitRequests();
	ASSERT_EQ(requests.size(), 5u);
	// Requests 0 to 2 are the read's SET at each node and its GET; 3 and 4 are the write's SET at
	// each node. Each retry must equal the attempt before it.
	EXPECT_EQ(requests[1].sent, requests[0].sent);
	EXPECT_EQ(requests[4].sent, requests[3].sent);
}

TEST_F(ExtensionUnitChannelTest, FailedGetKeepsDestinationAndSkipsTheDriver)
{
	// Requests count from zero, so index 0 is the accepted SET. Once a node has taken the SET, a
	// failing GET returns its own error instead of starting the fall-back.
	camera.faults().refuseRequest(1, HRESULT_ERROR_GEN_FAILURE); // the GET
	uint8_t value = 0x5C;
	EXPECT_EQ(XuReadRegister(0x2000, &value, device()), HRESULT_ERROR_GEN_FAILURE);
	EXPECT_EQ(value, 0x5C);
	EXPECT_EQ(camera.trace().countRequests(), 2u);
}

// With no node serving registers, the SET is refused at nodes 1 and 2. The driver then does the
// read in the same two steps, a SET that latches the address and a GET that fetches the byte.
TEST_F(ExtensionUnitChannelTest, ReadFallsBackToTheDriverWhenNeitherNodeAccepts)
{
	camera.config().registerNodes = {};
	camera.registers().poke(0x2000, 0x66);
	uint8_t value = 0;
	ASSERT_EQ(XuReadRegister(0x2000, &value, device()), ChannelOk);
	EXPECT_EQ(value, 0x66);
	EXPECT_EQ(camera.trace().count(CallKind::KsProperty), 2u);
	EXPECT_EQ(camera.trace().count(CallKind::PropertySetSet), 1u);
	EXPECT_EQ(camera.trace().count(CallKind::PropertySetGet), 1u);
}

TEST_F(ExtensionUnitChannelTest, ReadFailuresOfTheFallbackReportTheRightStatus)
{
	camera.config().registerNodes = {};
	// Latch refused on both sets: status 1.
	refuseDriver();
	uint8_t value = 0x5C;
	EXPECT_EQ(XuReadRegister(0x2000, &value, device()), 1);
	EXPECT_EQ(value, 0x5C);

	// Latch accepted, fetch refused: the node-2 SET's failure is reported.
	camera.config().primary = {ServiceMode::Serve};
	// E_FAIL differs from the nodes' own error, so the check below can tell which of the two
	// failures reaches the caller.
	camera.faults().refuseAll(CallKind::PropertySetGet, E_FAIL);
	EXPECT_EQ(XuReadRegister(0x2000, &value, device()), HRESULT_ERROR_NOT_FOUND);
	EXPECT_EQ(value, 0x5C);
}

TEST_F(ExtensionUnitChannelTest, WriteNeitherNodeAcceptsReturnsTheDriversStatus)
{
	camera.config().registerNodes = {};
	camera.config().primary = {ServiceMode::Refuse, E_FAIL};
	// The secondary property set succeeds with the positive code 7, which is passed on unchanged.
	// A nonzero return therefore does not prove that the register was left unwritten.
	camera.config().secondary = {ServiceMode::SuccessCode, 7};
	EXPECT_EQ(XuWriteRegister(0x2000, 0x10, device()), 7);
	EXPECT_EQ(camera.registers().peek(0x2000), 0x10);
}

TEST_F(ExtensionUnitChannelTest, NoControlInterfaceMeansNoFallback)
{
	camera.config().exposeControl = false;
	uint8_t value = 0x5C;
	EXPECT_EQ(XuReadRegister(0x2000, &value, device()), 1);
	EXPECT_EQ(XuWriteRegister(0x2000, 1, device()), 1);
	EXPECT_EQ(XuReadRegister(0x2000, &value, nullptr), 1);
	EXPECT_EQ(value, 0x5C);
	EXPECT_EQ(camera.trace().countRequests(), 0u);
}

// One topology and what the scan should make of it. The marker is the index of the node expected
// to be found, and is ignored when found is false.
struct ScanCase {
	const char *name;
	std::vector<sim::TopologyNode> nodes;
	HRESULT numNodesResult;
	bool found;
	uint32_t marker;
};

class ExtensionUnitScanTest : public CameraTest, public ::testing::WithParamInterface<ScanCase>
{
};

sim::TopologyNode Unit(HRESULT typeResult = S_OK, HRESULT instanceResult = S_OK)
{
	return {KSNODETYPE_DEV_SPECIFIC, true, typeResult, instanceResult};
}
sim::TopologyNode Other()
{
	return {sim::NodeTypeCameraTerminal, false};
}
// Has the right node type but does not answer the probe, which shows that the type alone is not
// enough for a match.
sim::TopologyNode SpecificWithoutUnit()
{
	return {KSNODETYPE_DEV_SPECIFIC, false};
}

TEST_P(ExtensionUnitScanTest, FindsTheLowestNodeThatAnswersTheProbe)
{
	const ScanCase &c = GetParam();
	camera.config().nodes = c.nodes;
	camera.config().numNodesResult = c.numNodesResult;
	// Zero is a valid node index, so a preset of 77 is used to see that a failed scan leaves the
	// marker alone. Callers must go by the return value, not the marker.
	ProbeMarker = 77;
	EXPECT_EQ(FindExtensionUnitNode(device()), c.found);
	EXPECT_EQ(ProbeMarker, c.found ? c.marker : 77u);
	// Support probes carry no data and go through the node's own instance.
	for (const sim::Call &call : camera.trace().calls) {
		if (call.kind != CallKind::KsProperty)
			continue;
		EXPECT_TRUE(call.viaNodeInstance);
		// This is the topology flag with the set-support query 0x100: it asks whether the node
		// supports the property set and transfers nothing.
		EXPECT_EQ(call.flags, 0x10000100u);
		EXPECT_EQ(call.id, 0u);
		EXPECT_TRUE(call.sent.empty());
	}
}

// A topology whose node count is absurd must not keep the scan asking node after node: a
// video-class device has at most 255 units and terminals.
TEST_F(ExtensionUnitChannelTest, ScanOfATopologyClaimingMillionsOfNodesStaysBounded)
{
	camera.config().nodes = {Other(), Other()};
	camera.config().reportedNodeCount = 4000000;
	EXPECT_FALSE(FindExtensionUnitNode(device()));
	EXPECT_EQ(FindCommandNode(device()), 0);
	// Two scans ran, one for each finder, and each may ask for the type of at most 256 nodes
	// whatever count the topology reports.
	EXPECT_LE(camera.trace().count(CallKind::GetNodeType), 2u * 256u);
}

// A failed type query or node instance skips that node and the scan goes on, while a failed node
// count ends it. S_FALSE is a success code, so it must not be taken for a failure.
INSTANTIATE_TEST_SUITE_P(
    Topologies, ExtensionUnitScanTest,
    ::testing::Values(
        ScanCase{"UnitAtNodeZero", {Unit(), Other()}, S_OK, true, 0},
        ScanCase{"TwoUnitsLowerWins", {Other(), Other(), Unit(), Unit()}, S_OK, true, 2},
        ScanCase{"TypeQueryFailsIsSkipped", {Unit(E_FAIL), Unit()}, S_OK, true, 1},
        ScanCase{"InstanceFailsIsSkipped", {Unit(S_OK, E_FAIL), Other(), Unit()}, S_OK, true, 2},
        ScanCase{
            "PositiveTopologyResultsCount", {Other(), Unit(S_FALSE, S_FALSE)}, S_FALSE, true, 1},
        ScanCase{"SpecificNodeThatRefusesTheProbe", {SpecificWithoutUnit()}, S_OK, false, 0},
        ScanCase{"NoNodes", {}, S_OK, false, 0},
        ScanCase{"NodeCountFails", {Unit()}, E_FAIL, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExtensionUnitChannelTest, ScanWithoutTopologyOrDeviceFindsNothing)
{
	camera.config().exposeTopology = false;
	EXPECT_FALSE(FindExtensionUnitNode(device()));
	EXPECT_FALSE(FindExtensionUnitNode(nullptr));
	// Neither failed scan writes the marker, so it still holds the zero it had when the test
	// began.
	EXPECT_EQ(ProbeMarker, 0u);
}

} // namespace
} // namespace tevra::test
