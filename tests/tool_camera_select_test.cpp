// The tool's --device descriptions of real cameras: index, USB ids, node, bus path, name.
#include <gtest/gtest.h>

#include "tools/tevra/cameras/camera_finder.h"

namespace tevra::tool {
namespace {

// Capture nodes under a folder that does not exist: the selection only compares paths, and no
// test here may name a real device node of the machine.
std::vector<CameraInfo> Cameras()
{
	CameraInfo a{"Lab Camera", 0x1209, 0x000a, "A1", "1-2", "/nonexistent/tevra-test/video0",
	             {},           {}};
	CameraInfo b{"Lab Camera", 0x1209, 0x000a, "B2", "1-3.1", "/nonexistent/tevra-test/video2",
	             {},           {}};
	CameraInfo c{"Desk cam", 0x1d6b, 0x0102, "", "3-1", "/nonexistent/tevra-test/video4",
	             {},         {}};
	return {a, b, c};
}

enum class Outcome { Picked, Several, None, Malformed };

struct Case {
	const char *description;
	Outcome outcome;
	const char *node; // the camera picked
};

TEST(ToolCameraSelect, DescriptionsPickOneOrSayWhyNot)
{
	const Case cases[] = {
	    {"1", Outcome::Picked, "/nonexistent/tevra-test/video2"},
	    {"3", Outcome::None, ""},
	    {"99999999999999999999", Outcome::None, ""},
	    {"/nonexistent/tevra-test/video4", Outcome::Picked, "/nonexistent/tevra-test/video4"},
	    {"/nonexistent/tevra-test/video6", Outcome::None, ""},
	    {"1-3.1", Outcome::Picked, "/nonexistent/tevra-test/video2"},
	    {"usb:1209:000A", Outcome::Several, ""},
	    {"usb:1209:000a:B2", Outcome::Picked, "/nonexistent/tevra-test/video2"},
	    {"usb:1209:000a:B", Outcome::None, ""},
	    // Without a serial that matches, a number is the index among cameras of those ids.
	    {"usb:1209:000a:1", Outcome::Picked, "/nonexistent/tevra-test/video2"},
	    {"usb:1209:000a:2", Outcome::None, ""},
	    {"usb:1d6b:0102", Outcome::Picked, "/nonexistent/tevra-test/video4"},
	    {"usb:1d6b", Outcome::Malformed, ""},
	    {"usb:12345:1", Outcome::Malformed, ""},
	    {"usb:xyz:1", Outcome::Malformed, ""},
	    {"DESK", Outcome::Picked, "/nonexistent/tevra-test/video4"},
	    {"lab", Outcome::Several, ""},
	    {"kitchen", Outcome::None, ""},
	};
	const auto cameras = Cameras();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.description);
		try {
			const CameraInfo &picked = SelectCamera(c.description, cameras, "the test");
			EXPECT_EQ(c.outcome, Outcome::Picked);
			EXPECT_EQ(picked.node, c.node);
		} catch (const UsageError &error) {
			EXPECT_TRUE(c.outcome == Outcome::Several ||
			            c.outcome == Outcome::Malformed);
			if (c.outcome == Outcome::Several) { // the message lists every match
				EXPECT_NE(std::string(error.what())
				              .find("/nonexistent/tevra-test/video2"),
				          std::string::npos);
			}
		} catch (const DeviceError &error) {
			EXPECT_EQ(c.outcome, Outcome::None);
			EXPECT_NE(std::string(error.what()).find("the test"), std::string::npos);
		}
	}
}

// Names that differ only in case are two cameras: the whole name as spelled picks one, and a
// part of it in another case still finds both.
TEST(ToolCameraSelect, WholeNameAsSpelledWinsOverCase)
{
	std::vector<CameraInfo> cameras = Cameras();
	cameras.push_back({"Cam 1", 0x1209, 0x0001, "", "", "dev-upper", {}, {}});
	cameras.push_back({"cam 1", 0x1209, 0x0001, "", "", "dev-lower", {}, {}});
	EXPECT_EQ(SelectCamera("Cam 1", cameras, "the test").node, "dev-upper");
	EXPECT_EQ(SelectCamera("cam 1", cameras, "the test").node, "dev-lower");
	EXPECT_THROW(SelectCamera("CAM 1", cameras, "the test"), UsageError);
}

} // namespace
} // namespace tevra::tool
