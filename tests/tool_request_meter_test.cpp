// The tool's request meter around a camera it knows only by its COM object, as a real one: every
// request counted for the job's report and written to the trace, one compact line each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "controller/controller_registers.h"
#include "sim/board.h"
#include "tests/real_looking_camera.h"
#include "tevra/tevra.h"
#include "tools/tevra/cameras/request_meter.h"
#include "tools/tevra/cli/errors.h"
#include "tools/tevra/jobs/cost_meter.h"

namespace tevra::tool {
namespace {

TEST(ToolRequestMeter, CountsAndTracesEveryRequestOfACamera)
{
	std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard();
	sim::ScopedVirtualSleep sleep(board->camera().clock());
	const std::filesystem::path trace =
	    std::filesystem::temp_directory_path() / "tevra_request_meter_trace.txt";
	GlobalOptions options;
	options.trace = trace.string();
	std::unique_ptr<Device> camera =
	    MeterRequests(std::make_unique<RealLookingCamera>(*board), options);
	CameraMeter meter(*camera);
	ASSERT_EQ(meter.requests(), std::optional<uint64_t>(0));

	const uint64_t before = board->camera().requestCount();
	uint8_t value = 0;
	EXPECT_EQ(TevraBufferRead(ChipIdRegister, &value, camera->object()), 1);
	uint8_t bytes[64] = {};
	EXPECT_EQ(CustomTevraSFRead(0, bytes, int32_t(sizeof(bytes)), camera->object()), 1);
	const uint64_t sent = board->camera().requestCount() - before;
	ASSERT_GT(sent, 2u);
	// The meter's count is the camera's, where no simulator tells it.
	EXPECT_EQ(meter.requests(), std::optional<uint64_t>(sent));
	EXPECT_EQ(camera->requests(), std::optional<uint64_t>(sent));
	camera->close();
	camera.reset();

	std::ifstream in(trace);
	const std::regex line(
	    "([0-9]+) [0-9]+\\.[0-9]{3} (Set|Get|KsSet|KsGet|Ks|KsMethod|KsEvent) "
	    "[0-9A-F]{8}:[0-9]+(@[0-9]+)? [0-9]+ ([0-9A-F]{2}|\\.[0-9]+\\.)*(-)? (ok|[0-9A-F]{8})");
	uint64_t lines = 0;
	for (std::string text; std::getline(in, text); ++lines) {
		std::smatch match;
		ASSERT_TRUE(std::regex_match(text, match, line)) << text;
		EXPECT_EQ(std::stoull(match[1]), lines);
	}
	EXPECT_EQ(lines, sent);
	// Windows keeps an open file from being removed.
	in.close();
	std::filesystem::remove(trace);
}

// A trace that cannot be made is refused before anything is sent.
TEST(ToolRequestMeter, RefusesATraceItCannotWrite)
{
	std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard();
	GlobalOptions options;
	options.trace = (std::filesystem::temp_directory_path() / "no-such-dir" / "t.txt").string();
	const uint64_t before = board->camera().requestCount();
	EXPECT_THROW(MeterRequests(std::make_unique<RealLookingCamera>(*board), options),
	             UsageError);
	EXPECT_EQ(board->camera().requestCount(), before);
}

} // namespace
} // namespace tevra::tool
