// Pins the protocol's GUIDs and record layouts to their published values.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "channel/extension_unit.h"
#include "channel/property_set_channel.h"
#include "platform/ks_guids.h"

namespace tevra::test {
namespace {

// Spells GUIDs as text and compares them, along with record offsets and flag values, to literals
// written out here, so a changed constant fails a test before it alters a request. Text prints
// upper-case digits without braces, and the expected strings must be spelt the same way.
std::string Text(const GUID &g)
{
	char text[40];
	std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
	              unsigned(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
	              g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
	return text;
}

TEST(WireConstantsTest, GuidsAreThePublishedOnes)
{
	EXPECT_EQ(Text(PrimaryPropertySet), "F1CAFC1D-D7D6-400F-A7FD-96715E0BD958");
	EXPECT_EQ(Text(SecondaryPropertySet), "E02A32D0-D2FC-4628-A1DD-DE079B11DFE1");
	EXPECT_EQ(Text(ExtensionUnitPropertySet), "28F03370-6311-4A2E-BA2C-6890EB334016");
	EXPECT_EQ(Text(IID_IKsPropertySet), "31EFAC30-515C-11D0-A9AA-00AA0061BE93");
	EXPECT_EQ(Text(IID_IKsControl), "28F54685-06FD-11D2-B27A-00A0C9223196");
	EXPECT_EQ(Text(IID_IKsTopologyInfo), "720D4AC0-7533-11D0-A5D6-28DB04C10000");
	EXPECT_EQ(Text(KSNODETYPE_DEV_SPECIFIC), "941C7AC0-C559-11D0-8A2B-00A0C9255AC1");
	EXPECT_EQ(Text(IID_IUnknown), "00000000-0000-0000-C000-000000000046");
}

TEST(WireConstantsTest, RecordsHaveTheirWireLayout)
{
	// Padding or a reordered member would move these offsets. In KSP_NODE the node number follows
	// a 16-byte GUID and two 4-byte fields, hence 24. The unit flags are the topology bit
	// 0x10000000 joined with set (2), get (1) or set support (0x100).
	EXPECT_EQ(offsetof(PropertyRecord, Address), 24u);
	EXPECT_EQ(offsetof(PropertyRecord, SlaveAddress), 36u);
	EXPECT_EQ(offsetof(KSP_NODE, NodeId), 24u);
	EXPECT_EQ(UnitSetFlags, 0x10000002u);
	EXPECT_EQ(UnitGetFlags, 0x10000001u);
	EXPECT_EQ(UnitSupportFlags, 0x10000100u);
}

} // namespace
} // namespace tevra::test
