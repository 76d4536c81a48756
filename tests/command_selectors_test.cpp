// The firmware's command selectors: exact payloads, answers, failures and CommandNode.
#include "channel/command_selectors.h"

#include <functional>

#include "channel/extension_unit.h"
#include "channel/extension_unit_channel.h"
#include "platform/ks_guids.h"
#include "tests/camera_fixture.h"

namespace tevra::test {
namespace {

using sim::CallKind;
using Bytes = std::vector<uint8_t>;
using Command = std::function<int32_t(void *device, uint8_t *buffer)>;

// An answer in which every byte tells its offset, with the ROM block's count in byte 2.
class CommandSelectorsTest : public CameraTest
{
protected:
	// The handler captures this and reads answer and romCount at each request, so a test can
	// change either one between commands without installing a handler again.
	CommandSelectorsTest()
	{
		CommandNode = 1; // where the default topology has the unit
		for (uint32_t selector : {TransferSelector, RomBlockSelector})
			camera.setSelectorHandler(selector, [this](sim::UnitRequest &request) {
				if (!request.set) {
					// Payload bytes 3 to 10 thus read 0xA3 to 0xAA, and a copy that starts at the
					// wrong offset shows at once.
					for (uint32_t i = 0; i < request.length; ++i)
						request.data[i] = uint8_t(0xA0 + i);
					if (request.selector == RomBlockSelector)
						request.data[PayloadControl] = romCount;
				}
				return answer;
			});
	}

	// Returned for SET and GET alike, on both selectors.
	HRESULT answer = S_OK;
	uint8_t romCount = 8;
};

// Eight different bytes, so that a swapped or shifted byte shows in the recorded payload.
const Bytes Source = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// One expected request. For a GET the payload is what the caller's buffer held on the way in, so
// zeros there require it to be cleared first.
struct Request {
	uint32_t selector;
	ULONG flags;
	Bytes payload;
};

struct PayloadCase {
	const char *name;
	Command command;
	std::vector<Request> requests;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const PayloadCase &c, std::ostream *os)
{
	*os << c.name;
}

Bytes Zeros(size_t n)
{
	return Bytes(n, 0);
}

// Takes head by value, so the caller's bytes stay unchanged while the copy grows.
Bytes Then(Bytes head, const Bytes &tail)
{
	head.insert(head.end(), tail.begin(), tail.end());
	return head;
}

class CommandPayloadTest : public CommandSelectorsTest,
                           public ::testing::WithParamInterface<PayloadCase>
{
};

// Each command runs against the answering handler and must succeed; then the recorded requests are
// compared one by one in number, order, flags, node and bytes.
TEST_P(CommandPayloadTest, SendsExactlyThesePayloadsToTheCommandNode)
{
	uint8_t buffer[8] = {};
	EXPECT_EQ(GetParam().command(device(), buffer), 1);
	auto requests = unitRequests();
	// Stops the test on a count mismatch, because the loop indexes both lists by the same i.
	ASSERT_EQ(requests.size(), GetParam().requests.size());
	for (size_t i = 0; i < requests.size(); ++i) {
		SCOPED_TRACE(i);
		EXPECT_TRUE(requests[i].set == ExtensionUnitPropertySet);
		EXPECT_EQ(requests[i].id, GetParam().requests[i].selector);
		EXPECT_EQ(requests[i].flags, GetParam().requests[i].flags);
		EXPECT_EQ(requests[i].nodeId, 1u);
		EXPECT_FALSE(requests[i].viaNodeInstance);
		EXPECT_EQ(requests[i].sent, GetParam().requests[i].payload);
	}
	// A command must not also be offered to the driver's own property sets.
	EXPECT_EQ(camera.trace().count(CallKind::PropertySetSet), 0u);
}

const uint32_t Set = 0x10000002, Get = 0x10000001;

// The third payload byte of a memory request is 0x80, plus address bits 16 and 17 shifted to bits
// 4 and 5, plus the count held to 8. For 0x7C034 and 255 the low bytes are 34 C0, the bank is 3
// and the count 8, giving 0x80 + 0x30 + 0x08 = 0xB8. Flash writes leave out the 0x80, and any
// nonzero bank argument adds just 0x10. The memory and ROM forms send 12 bytes, the flash forms
// 11.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandPayloadTest,
    ::testing::Values(
        PayloadCase{"MemoryReadOneByteInBankOne",
                    [](void *d, uint8_t *) { return ReadMemoryRequest(d, 0x10000, 1); },
                    {{3, Set, Then({0x00, 0x00, 0x91}, Zeros(9))}}},
        PayloadCase{"MemoryReadCountZeroKeepsTheBank",
                    [](void *d, uint8_t *) { return ReadMemoryRequest(d, 0x21234, 0); },
                    {{3, Set, Then({0x34, 0x12, 0xA0}, Zeros(9))}}},
        PayloadCase{"MemoryReadCountNineIsSentAsEight",
                    [](void *d, uint8_t *) { return ReadMemoryRequest(d, 0x5834, 9); },
                    {{3, Set, Then({0x34, 0x58, 0x88}, Zeros(9))}}},
        PayloadCase{"MemoryReadDropsAddressBitsFromEighteenOn",
                    [](void *d, uint8_t *) { return ReadMemoryRequest(d, 0x7C034, 255); },
                    {{3, Set, Then({0x34, 0xC0, 0xB8}, Zeros(9))}}},
        PayloadCase{"MemoryResultIsOneClearedGet",
                    [](void *d, uint8_t *b) { return ReadMemoryResult(d, b); },
                    {{3, Get, Zeros(12)}}},
        PayloadCase{"RomBlockAsksForEightBytes",
                    [](void *d, uint8_t *b) { return ReadRomBlock(d, 0xBFF8, b); },
                    {{4, Set, Then({0xF8, 0xBF, 0x08}, Zeros(9))}, {4, Get, Zeros(12)}}},
        PayloadCase{"FlashReadLowBank",
                    [](void *d, uint8_t *b) { return FirmwareFlashRead8(0xFF, 0xF8, b, 0, d); },
                    {{3, Set, Then({0xF8, 0xFF, 0x88}, Zeros(8))}, {3, Get, Zeros(11)}}},
        PayloadCase{"FlashReadHighBank",
                    [](void *d, uint8_t *b) { return FirmwareFlashRead8(0x00, 0x00, b, 1, d); },
                    {{3, Set, Then({0x00, 0x00, 0x98}, Zeros(8))}, {3, Get, Zeros(11)}}},
        PayloadCase{
            "FlashWriteLowBank",
            [](void *d, uint8_t *) { return FirmwareFlashWrite8(0x12, 0x34, Source.data(), 0, d); },
            {{3, Set, Then({0x34, 0x12, 0x08}, Source)}}},
        PayloadCase{"FlashWriteAnyNonzeroHighBank",
                    [](void *d,
                       uint8_t *) { return FirmwareFlashWrite8(0x12, 0x34, Source.data(), -7, d); },
                    {{3, Set, Then({0x34, 0x12, 0x18}, Source)}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CommandSelectorsTest, ReadsDeliverPayloadBytesThreeToTen)
{
	// The last byte is the buffer's own filler, which the read must not reach.
	const Bytes answerData = {0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0x5C};
	const std::vector<std::pair<const char *, Command>> reads = {
	    {"memory", [](void *d, uint8_t *b) { return ReadMemoryResult(d, b); }},
	    {"flash", [](void *d, uint8_t *b) { return FirmwareFlashRead8(1, 2, b, 0, d); }},
	    {"rom", [](void *d, uint8_t *b) { return ReadRomBlock(d, 0x9FF8, b); }},
	};
	for (const auto &[name, read] : reads) {
		SCOPED_TRACE(name);
		Bytes buffer(9, 0x5C); // the ninth byte must stay as it is
		EXPECT_EQ(read(device(), buffer.data()), 1);
		EXPECT_EQ(buffer, answerData);
	}
}

// The count in the answer limits the copy but not the result: a count of 0 still returns 1 and
// leaves the buffer alone, while 9 and 0xFF are held to 8 so the caller's eight bytes are not
// overrun.
TEST_F(CommandSelectorsTest, RomBlockCopiesAsManyBytesAsTheAnswerCountsUpToEight)
{
	const std::vector<std::pair<uint8_t, size_t>> cases = {
	    {0, 0}, {3, 3}, {8, 8}, {9, 8}, {0xFF, 8}};
	for (const auto &[count, copied] : cases) {
		SCOPED_TRACE(int(count));
		romCount = count;
		Bytes buffer(9, 0x5C);
		EXPECT_EQ(ReadRomBlock(device(), 0x9FF8, buffer.data()), 1);
		// With a count of 3 the buffer holds A3 A4 A5 and then six bytes of 0x5C.
		for (size_t i = 0; i < buffer.size(); ++i)
			EXPECT_EQ(buffer[i], i < copied ? 0xA3 + i : 0x5C) << i;
	}
}

struct FailureCase {
	const char *name;
	Command command;
	uint64_t refusedRequest; // counted from the command's first request
	// Includes the refused request itself, so a SET refused at index 0 gives 1.
	size_t requestsSent;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
	*os << c.name;
}

class CommandFailureTest : public CommandSelectorsTest,
                           public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(CommandFailureTest, RefusedRequestFailsTheCommandAndLeavesTheBuffer)
{
	const FailureCase &c = GetParam();
	// The fault is set by the camera's running request number, so the case's relative index is
	// added to the requests already made.
	camera.faults().refuseRequest(camera.requestCount() + c.refusedRequest,
	                              HRESULT_ERROR_GEN_FAILURE);
	Bytes buffer(8, 0x5C);
	EXPECT_EQ(c.command(device(), buffer.data()), 0);
	// Holds for a refused GET too: the answer may reach the caller's buffer only after the request
	// has succeeded.
	EXPECT_EQ(buffer, Bytes(8, 0x5C));
	EXPECT_EQ(camera.trace().countRequests(), c.requestsSent);
	EXPECT_EQ(camera.trace().count(CallKind::PropertySetSet), 0u) << "no driver fall-back";
}

const Command RomRead = [](void *d, uint8_t *b) { return ReadRomBlock(d, 0x9FF8, b); };
const Command FlashRead = [](void *d, uint8_t *b) { return FirmwareFlashRead8(1, 2, b, 0, d); };
const Command MemoryResult = [](void *d, uint8_t *b) { return ReadMemoryResult(d, b); };

INSTANTIATE_TEST_SUITE_P(Refusals, CommandFailureTest,
                         ::testing::Values(FailureCase{"RomSetRefusedSendsNoGet", RomRead, 0, 1},
                                           FailureCase{"RomGetRefused", RomRead, 1, 2},
                                           FailureCase{"FlashReadSetRefusedSendsNoGet", FlashRead,
                                                       0, 1},
                                           FailureCase{"FlashReadGetRefused", FlashRead, 1, 2},
                                           FailureCase{"MemoryResultRefused", MemoryResult, 0, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// S_FALSE passes the SUCCEEDED macro, so this catches a command that tests for success that way
// instead of comparing with S_OK.
TEST_F(CommandSelectorsTest, OnlyExactlyZeroIsSuccessAndNothingIsSentWithoutControl)
{
	const std::vector<Command> commands = {
	    RomRead,
	    FlashRead,
	    MemoryResult,
	    [](void *d, uint8_t *) { return ReadMemoryRequest(d, 0x8034, 1); },
	    [](void *d, uint8_t *) { return FirmwareFlashWrite8(0, 0, Source.data(), 0, d); },
	};
	answer = S_FALSE;
	for (const Command &command : commands) {
		Bytes buffer(8, 0x5C);
		EXPECT_EQ(command(device(), buffer.data()), 0);
		EXPECT_EQ(buffer, Bytes(8, 0x5C));
	}
	// Five commands make five requests; if the ROM and flash reads went on to their GETs, there
	// would be seven.
	EXPECT_EQ(unitRequests().size(), 5u) << "a refused read SET is not followed by its GET";

	// Drops the five requests above, so that the final count of zero covers the second half alone.
	camera.trace().clear();
	answer = S_OK;
	camera.config().exposeControl = false;
	for (const Command &command : commands) {
		// The null buffer shows that a command which cannot get the control returns before it
		// touches the caller's memory.
		EXPECT_EQ(command(device(), nullptr), 0);
		EXPECT_EQ(command(nullptr, nullptr), 0);
	}
	EXPECT_EQ(camera.trace().countRequests(), 0u);
}

TEST_F(CommandSelectorsTest, CommandNodeIsZeroUntilFoundAndSurvivesAFailedSearch)
{
	// Undoes the node 1 set by the fixture's constructor.
	ResetLibraryState(); // as the library is loaded
	uint8_t buffer[8] = {};
	// Node 0 is the camera terminal: the unit is not there.
	EXPECT_EQ(ReadRomBlock(device(), 0x9FF8, buffer), 0);
	EXPECT_EQ(unitRequests().back().nodeId, 0u);

	// A node's number is its position in this list, so the unit moves to node 2, away from the
	// fixture's usual 1.
	camera.config().nodes = {
	    sim::TopologyNode{sim::NodeTypeCameraTerminal, false},
	    sim::TopologyNode{sim::NodeTypeVideoProcessing, false},
	    sim::TopologyNode{KSNODETYPE_DEV_SPECIFIC, true},
	};
	// The checks below rely on the found node, so a failed search ends the test here.
	ASSERT_EQ(FindCommandNode(device()), 1);
	EXPECT_EQ(CommandNode, 2u);
	EXPECT_EQ(ProbeMarker, 0u) << "the register selector's marker is not touched";

	// Another camera without an extension unit: the search fails and keeps the node.
	sim::Camera other;
	other.config().nodes = {sim::TopologyNode{sim::NodeTypeCameraTerminal, false}};
	EXPECT_EQ(FindCommandNode(other.device()), 0);
	EXPECT_EQ(FindCommandNode(nullptr), 0);
	EXPECT_EQ(CommandNode, 2u);
	// The fixture's destructor checks its own camera only, so this second one is checked by hand.
	EXPECT_EQ(other.outstandingReferences(), 0);

	// Without this the earlier request to node 0 would still be in the trace and fail the loop
	// below.
	camera.trace().clear();
	EXPECT_EQ(ReadRomBlock(device(), 0x9FF8, buffer), 1);
	for (const sim::Call &call : unitRequests())
		EXPECT_EQ(call.nodeId, 2u);
}

} // namespace
} // namespace tevra::test
