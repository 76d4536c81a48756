// The VideoControl descriptor parser and the node model on descriptor runs of cameras.
#include <gtest/gtest.h>

#include <memory>

#include "devices/uvc/node_model.h"
#include "platform/ks_guids.h"
#include "tests/uvc_descriptor_blobs.h"

namespace tevra::test {
namespace {

using uvc::EntityKind;

// Parses from a heap block of exactly the run's size, so that a read past its end is caught.
uvc::VideoControlParse Parse(const Bytes &bytes, int interfaceNumber = uvc::AnyInterface)
{
	// An empty run still gets one byte of storage, but the parser is told its true size, 0.
	std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
	std::copy(bytes.begin(), bytes.end(), exact.get());
	return uvc::ParseVideoControl(exact.get(), bytes.size(), interfaceNumber);
}

TEST(UvcDescriptors, UsualCameraGivesItsEntitiesInOrderAndOurUnitAtNodeTwo)
{
	const auto parse = Parse(UsualCamera());
	ASSERT_TRUE(parse.ok) << parse.error;
	EXPECT_EQ(parse.control.interfaceNumber, 0);
	const auto nodes = uvc::MakeNodes(parse.control);
	// Must stop the test on a mismatch, since the loop below indexes the two four-element arrays
	// by node.
	ASSERT_EQ(nodes.size(), 4u); // the streaming interface's descriptors are not entities
	const GUID types[] = {KSNODETYPE_VIDEO_CAMERA_TERMINAL, KSNODETYPE_VIDEO_PROCESSING,
	                      KSNODETYPE_DEV_SPECIFIC, KSNODETYPE_VIDEO_OUTPUT_TERMINAL};
	const uint8_t ids[] = {1, 2, 3, 4};
	for (size_t i = 0; i < nodes.size(); ++i) {
		EXPECT_TRUE(nodes[i].type == types[i]) << "node " << i;
		EXPECT_EQ(nodes[i].entity.id, ids[i]);
	}
	EXPECT_TRUE(nodes[2].entity.guid == ExtensionUnitPropertySet);
	EXPECT_EQ(nodes[2].entity.controls, OurControls);
}

TEST(UvcDescriptors, EveryExtensionUnitIsDeviceSpecificAndOursCanBeMissing)
{
	struct Case {
		const char *name;
		Bytes units;
		std::vector<bool> ours; // per node: the library's unit
	};
	const Case cases[] = {
	    {"two units, ours second",
	     CameraTerminal(1) + ExtensionUnit(5, OtherUnitGuid, 1, 1) +
	         ExtensionUnit(6, ExtensionUnitPropertySet, 5, OurControls) + OutputTerminal(7, 6),
	     {false, false, true, false}},
	    {"ours missing",
	     CameraTerminal(1) + ProcessingUnit(2, 1) + ExtensionUnit(3, OtherUnitGuid, 2, 1) +
	         OutputTerminal(4, 3),
	     {false, false, false, false}},
	    {"ours straight after the terminal, a selector unit",
	     CameraTerminal(1) + ExtensionUnit(9, ExtensionUnitPropertySet, 1, OurControls) +
	         SelectorUnit(2, {1, 9}) + OutputTerminal(3, 2),
	     {false, true, false, false}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// No device descriptor leads this run, unlike UsualCamera; the parser has to accept a run
		// that starts at the configuration.
		Bytes run = ConfigurationHeader() + Interface(0, uvc::SubclassVideoControl) +
		            VcHeader() + c.units;
		const auto parse = Parse(run);
		ASSERT_TRUE(parse.ok) << parse.error;
		const auto nodes = uvc::MakeNodes(parse.control);
		// The length of ours doubles as the expected node count and keeps the indexing below in
		// range.
		ASSERT_EQ(nodes.size(), c.ours.size());
		for (size_t i = 0; i < nodes.size(); ++i) {
			// The GUID is compared only for extension units. In the last case the library's unit
			// has id 9 but sits at node 1, so position and not id decides the node.
			const bool extension = nodes[i].entity.kind == EntityKind::Extension;
			EXPECT_EQ(nodes[i].type == KSNODETYPE_DEV_SPECIFIC, extension) << i;
			EXPECT_EQ(extension && nodes[i].entity.guid == ExtensionUnitPropertySet,
			          bool(c.ours[i]))
			    << i;
		}
	}
}

TEST(UvcDescriptors, PicksTheNamedVideoControlInterface)
{
	// A device with two camera functions: interface 0 and its streaming 1, interface 2.
	Bytes run = ConfigurationHeader() + Interface(0, uvc::SubclassVideoControl) + VcHeader() +
	            CameraTerminal(1) + ExtensionUnit(2, OtherUnitGuid, 1, 1) +
	            StreamingInterface(1) + Interface(2, uvc::SubclassVideoControl) + VcHeader() +
	            CameraTerminal(1) + ExtensionUnit(4, ExtensionUnitPropertySet, 1, OurControls) +
	            OutputTerminal(5, 4);
	// Both functions declare a terminal with id 1, so ids need to be unique only within one
	// VideoControl interface.
	const auto second = Parse(run, 2);
	ASSERT_TRUE(second.ok) << second.error;
	EXPECT_EQ(second.control.interfaceNumber, 2);
	ASSERT_EQ(second.control.entities.size(), 3u);
	EXPECT_EQ(second.control.entities[1].id, 4);
	// Without a number the first VideoControl interface is taken, and its entities end where the
	// next interface begins: 2 here, not 5.
	const auto first = Parse(run);
	ASSERT_TRUE(first.ok);
	EXPECT_EQ(first.control.entities.size(), 2u);
	// No interface 3 exists; the parser must fail rather than fall back to another one.
	EXPECT_FALSE(Parse(run, 3).ok);
}

TEST(UvcDescriptors, TruncatedOrLyingDescriptorsGiveAClearError)
{
	// Ends inside a VideoControl interface, so whatever a case appends is read as that interface's
	// descriptors.
	const Bytes head = ConfigurationHeader() + Interface(0, uvc::SubclassVideoControl);
	Bytes hugePins = ExtensionUnit(3, ExtensionUnitPropertySet, 1, 1);
	hugePins[21] = 200; // bNrInPins far beyond bLength
	Bytes hugeControls = ExtensionUnit(3, ExtensionUnitPropertySet, 1, 1);
	hugeControls[23] = 9; // bControlSize beyond bLength
	Bytes longerThanRun = CameraTerminal(1);
	// Claims 40 bytes where only its own 18 remain in the run.
	longerThanRun[0] = 40;
	Bytes shortPu = ProcessingUnit(2, 1);
	// A control bitmap of 30 bytes cannot fit in an 11-byte descriptor.
	shortPu[7] = 30;
	struct Case {
		const char *name;
		Bytes run;
		const char *error;
	};
	const Case cases[] = {
	    {"bLength 0", head + Bytes{0, 0x24, 2}, "too small"},
	    {"bLength past the end", head + longerThanRun, "runs past the end"},
	    {"a lone byte at the end", head + Bytes{9}, "one byte left"},
	    {"short interface descriptor", Bytes{5, uvc::DescriptorInterface, 0, 0, 0},
	     "interface"},
	    {"extension unit's pins", head + hugePins, "extension unit"},
	    {"extension unit's control size", head + hugeControls, "extension unit"},
	    {"extension unit shorter than its fields",
	     head + Bytes{10, 0x24, uvc::VcExtensionUnit, 3, 0, 0, 0, 0, 0, 0}, "extension unit"},
	    {"input terminal of 5 bytes", head + Bytes{5, 0x24, uvc::VcInputTerminal, 1, 1},
	     "input terminal"},
	    {"processing unit's control size", head + shortPu, "processing unit"},
	    {"an id declared twice", head + CameraTerminal(1) + OutputTerminal(1, 1), "twice"},
	    {"entity id 0", head + CameraTerminal(0), "id 0"},
	    {"no VideoControl interface", ConfigurationHeader() + StreamingInterface(1),
	     "no VideoControl"},
	    {"nothing at all", Bytes{}, "no VideoControl"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const auto parse = Parse(c.run);
		EXPECT_FALSE(parse.ok);
		// Matches a fragment, so the message may be reworded as long as it still names the
		// culprit.
		EXPECT_NE(parse.error.find(c.error), std::string::npos) << parse.error;
		// A failed parse hands out no partial list, even when valid entities came first, as the
		// first terminal does in the case of the id declared twice.
		EXPECT_TRUE(parse.control.entities.empty());
	}
}

TEST(UvcDescriptors, EveryCutOfARealRunEndsCleanly)
{
	const Bytes run = UsualCamera();
	const auto whole = Parse(run);
	ASSERT_TRUE(whole.ok);
	// Covers each proper prefix, from the empty run to one byte short of the whole.
	for (size_t length = 0; length < run.size(); ++length) {
		// Parse copies the prefix into a block of exactly that size, so a read beyond the cut
		// leaves the allocation instead of landing on the rest of the run.
		const auto parse = Parse(Bytes(run.begin(), run.begin() + length));
		if (!parse.ok) {
			EXPECT_FALSE(parse.error.empty()) << length;
			continue;
		}
		// A cut between descriptors is a shorter, valid run: the first entities of the
		// whole.
		ASSERT_LE(parse.control.entities.size(), whole.control.entities.size());
		// Device, configuration, interface and header take 18 + 9 + 9 + 13 = 49 bytes and the
		// camera terminal 18 more, so a cut at 67 falls between descriptors and leaves just entity
		// 1.
		for (size_t i = 0; i < parse.control.entities.size(); ++i)
			EXPECT_EQ(parse.control.entities[i].id, whole.control.entities[i].id)
			    << length;
	}
}

TEST(UvcDescriptors, GuidTextIsWindowsForm)
{
	// The three leading numbers print highest digit first, unlike their byte order in a
	// descriptor. The last eight bytes keep their order, split into two and six.
	EXPECT_EQ(uvc::GuidText(ExtensionUnitPropertySet),
	          "{28F03370-6311-4A2E-BA2C-6890EB334016}");
}

} // namespace
} // namespace tevra::test
