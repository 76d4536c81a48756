// A tray of cameras: which cameras a command line takes, each worker's words, the report's
// exit rule, the JSON it reads back, and its worker processes.
#include <gtest/gtest.h>

#include <thread>

#include "tools/tevra/tray/json_reader.h"
#include "tools/tevra/tray/tray_plan.h"
#include "tools/tevra/tray/tray_report.h"
#include "tools/tevra/tray/worker_process.h"

namespace tevra::tool {
namespace {

using Words = std::vector<std::string>;

// Capture nodes under a folder that does not exist: nothing here opens them.
std::vector<CameraInfo> Listed()
{
	CameraInfo a{"Lab Camera", 0x1209, 0x000a, "A1", "1-2", "/nonexistent/tevra-test/video0",
	             {},           {}};
	CameraInfo b{"Lab Camera", 0x1209, 0x000a, "B/2", "1-3.1", "/nonexistent/tevra-test/video2",
	             {},           {}};
	CameraInfo c{"Desk cam", 0x1d6b, 0x0102, "", "3-1", "/nonexistent/tevra-test/video4",
	             {},         {}};
	return {a, b, c};
}

TEST(ToolTray, OnlySeveralCamerasMakeATray)
{
	const struct {
		Words words;
		bool tray;
	} cases[] = {
	    {{"identify"}, false},
	    {{"--device", "sim", "identify"}, false},
	    {{"--device=sim", "--trace", "--device", "identify"}, false},
	    {{"--device", "sim", "--device=sim", "identify"}, true},
	    {{"-d", "sim", "--device", "sim", "identify"}, true},
	    {{"--all", "identify"}, true},
	    {{"--jobs", "2", "identify"}, true},
	    {{"--jobs=2", "identify"}, true},
	    // After the command words --all is the command's own.
	    {{"--device", "sim", "flash", "erase", "--all"}, false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(IsTrayCommandLine(c.words), c.tray) << c.words[0];
}

std::vector<std::string> Nodes(const Words &words)
{
	const TrayRequest request = ParseTrayRequest(words);
	std::vector<std::string> nodes;
	for (const TrayCamera &camera : ChooseTrayCameras(request, Listed(), "the test"))
		nodes.push_back(camera.device);
	return nodes;
}

TEST(ToolTray, ChoosesEachCameraOnce)
{
	const std::string v0 = "/nonexistent/tevra-test/video0";
	const std::string v2 = "/nonexistent/tevra-test/video2";
	const std::string v4 = "/nonexistent/tevra-test/video4";
	EXPECT_EQ(Nodes({"--all", "identify"}), (Words{v0, v2, v4}));
	// With --all a description that fits several takes them all.
	EXPECT_EQ(Nodes({"--all", "--device", "lab", "identify"}), (Words{v0, v2}));
	EXPECT_EQ(Nodes({"--all", "--device", "usb:1209:000a", "--device", "desk", "identify"}),
	          (Words{v0, v2, v4}));
	// One camera named twice, and sim descriptions as given.
	EXPECT_EQ(Nodes({"--device", "0", "--device", v0, "--device", "sim:bf48-64k", "identify"}),
	          (Words{v0, "sim:bf48-64k"}));
	EXPECT_EQ(Nodes({"--jobs", "1", "flash", "id"}), (Words{"sim"}));
	EXPECT_EQ(ParseTrayRequest({"--jobs", "1", "flash", "erase", "--all"}).words,
	          (Words{"flash", "erase", "--all"}));
	EXPECT_EQ(TrayCommand({"--wait=5", "--quiet", "flash", "read", "--wait", "a.bin"}),
	          (Words{"flash", "read", "a.bin"}));
	// Without --all a description that fits several is refused as for one camera.
	EXPECT_THROW(Nodes({"--device", "lab", "--device", "sim", "identify"}), UsageError);
	EXPECT_THROW(Nodes({"--device", "kitchen", "--device", "sim", "identify"}), DeviceError);
	// Two simulated cameras kept in one file would overwrite each other.
	EXPECT_THROW(Nodes({"--device", "sim:state=a.state", "--device",
	                    "sim:flash=bf48-64k,state=./a.state", "identify"}),
	             UsageError);
	EXPECT_THROW(ChooseTrayCameras(ParseTrayRequest({"--all", "identify"}), {}, "the test"),
	             DeviceError);
	EXPECT_THROW(ParseTrayRequest({"--all", "list"}), UsageError);
	EXPECT_THROW(ParseTrayRequest({"--all"}), UsageError);
	EXPECT_THROW(ParseTrayRequest({"--jobs", "0", "--all", "identify"}), UsageError);
	EXPECT_THROW(ParseTrayRequest({"--jobs", "1", "--jobs", "2", "--all", "identify"}),
	             UsageError);
}

std::vector<Words> Workers(const Words &words, bool lines = false)
{
	const TrayRequest request = ParseTrayRequest(words);
	return WorkerCommandLines(request, ChooseTrayCameras(request, Listed(), "the test"), lines);
}

TEST(ToolTray, EachWorkerGetsItsCameraAndItsOwnFiles)
{
	const auto workers = Workers({"--all", "--json", "--quiet", "--trace", "t-{index}.txt",
	                              "flash", "read", "--offset", "0x100", "{serial}-{bus}.bin"},
	                             true);
	ASSERT_EQ(workers.size(), 3u);
	EXPECT_EQ(workers[1], (Words{"--device", "/nonexistent/tevra-test/video2", "--json",
	                             "--progress", "--quiet", "--trace", "t-1.txt", "flash", "read",
	                             "--offset", "0x100", "B_2-1-3.1.bin"}));
	EXPECT_EQ(workers[2].back(), "-3-1.bin");
	// A simulated camera's serial is the one it gives over USB.
	EXPECT_EQ(Workers({"--device", "sim:serial=S1", "--device", "sim", "flash", "read",
	                   "{serial}{index}.bin"})[0]
	              .back(),
	          "S10.bin");
	// One name for all, an empty serial for two, and stdout are refused; an input file is
	// not a file each camera writes.
	for (const Words &words : {Words{"--all", "flash", "read", "all.bin"},
	                           Words{"--device", "sim", "--device", "sim", "flash", "read",
	                                 "{serial}.bin", "--length", "4"},
	                           Words{"--all", "--device", "usb:1209:000a", "--device", "desk",
	                                 "--trace=x.txt", "identify"},
	                           Words{"--all", "sensor", "dump", "0x6C", "0", "4", "-o", "-"}})
		EXPECT_THROW(Workers(words), UsageError) << words.back();
	EXPECT_EQ(Workers({"--all", "--device", "lab", "flash", "read", "{serial}.bin"}).size(),
	          2u);
	EXPECT_EQ(Workers({"--all", "flash", "write", "all.bin"}).size(), 3u);
	EXPECT_EQ(Workers({"--device", "0", "flash", "read", "one.bin"}).size(), 1u);
}

TEST(ToolTray, ExitCodeIsTheHighestOfTheCameras)
{
	const struct {
		std::vector<int> codes;
		int exit;
	} cases[] = {
	    {{0, 0, 0}, ExitOk},
	    {{0, ExitDeviceFailure, 0}, ExitDeviceFailure},
	    {{ExitDeviceFailure, ExitMismatch}, ExitMismatch},
	    {{ExitMismatch, ExitInterrupted, ExitUsage}, ExitInterrupted},
	};
	for (const auto &c : cases) {
		std::vector<CameraOutcome> outcomes(c.codes.size());
		for (size_t i = 0; i < c.codes.size(); ++i)
			outcomes[i].exitCode = c.codes[i];
		EXPECT_EQ(TrayExitCode(outcomes), c.exit);
	}
}

TEST(ToolTray, ReadsBackWhatAWorkerPrinted)
{
	CameraOutcome failed;
	failed.exitCode = ExitMismatch;
	ReadOutcome(
	    failed,
	    "{\"matches\":false,\"requests\":12,\"error\":\"differs \\u00e9\\ud83d\\ude00\","
	    "\"exitCode\":3}\n",
	    "");
	EXPECT_EQ(failed.error, "differs \xC3\xA9\xF0\x9F\x98\x80");
	EXPECT_EQ(failed.result->find("requests")->number, 12);
	CameraOutcome silent;
	ReadOutcome(silent, "", "");
	CameraOutcome stopped;
	stopped.exitCode = ExitInterrupted;
	ReadOutcome(stopped, "", "", true);
	EXPECT_EQ(stopped.error.rfind("stopped at once by a second Ctrl-C", 0), 0u)
	    << stopped.error;
	EXPECT_EQ(silent.exitCode, ExitDeviceFailure);
	CameraOutcome crashed;
	crashed.exitCode = ExitDeviceFailure;
	ReadOutcome(crashed, "{\"model\":", "killed by signal 11 (Segmentation fault)");
	EXPECT_EQ(crashed.error,
	          "the camera's worker was killed by signal 11 (Segmentation fault)");
	EXPECT_FALSE(crashed.result);

	for (const char *text : {"{\"a\":[1,-2.5e3,{\"b\":null}],\"c\":true}", " [] ", "\"x\""})
		EXPECT_TRUE(ParseJson(text)) << text;
	for (const char *text : {"{\"a\":}", "{\"a\":1,}", "[1 2]", "\"\\ud83d\"", "{} {}", "tru",
	                         "\"a\nb\"", "{\"a\":1"})
		EXPECT_FALSE(ParseJson(text)) << text;
	EXPECT_FALSE(ParseJson(std::string(1000, '[') + std::string(1000, ']')));
}

#ifndef _WIN32
struct Ran {
	std::string out, err;
	WorkerEnd end;
};

// Runs a shell script as a worker, both streams read at once as the tray reads them.
Ran RunShell(const std::string &script, bool interrupt = false)
{
	auto worker = WorkerProcess::Start("/bin/sh", {"-c", script});
	Ran ran;
	std::thread errors([&] { ran.err = worker->readAll(WorkerProcess::Stream::Err); });
	if (interrupt) {
		char first = 0; // the script says when it waits
		worker->read(WorkerProcess::Stream::Out, &first, 1);
		worker->interrupt();
	}
	ran.out += worker->readAll(WorkerProcess::Stream::Out);
	errors.join();
	ran.end = worker->wait();
	return ran;
}

TEST(ToolTrayWorker, StreamsExitCodesAndDeaths)
{
	Ran ran = RunShell("echo \"$TEVRA_TRAY_WORKER\"; echo note >&2; read line; exit 3");
	EXPECT_EQ(ran.out, "1\n"); // marked as a worker, its stdin empty
	EXPECT_EQ(ran.err, "note\n");
	EXPECT_EQ(ran.end.exitCode, 3);
	EXPECT_EQ(ran.end.death, "");

	ran = RunShell("kill -SEGV $$");
	EXPECT_EQ(ran.end.exitCode, ExitDeviceFailure);
	EXPECT_EQ(ran.end.death.rfind("killed by signal 11", 0), 0u) << ran.end.death;

	// Ctrl-C passed on: a worker that keeps the default dies of it, which counts as 130.
	ran = RunShell("echo; exec sleep 30", true);
	EXPECT_EQ(ran.end.exitCode, ExitInterrupted);
	EXPECT_EQ(ran.end.death, "");

	EXPECT_THROW(WorkerProcess::Start("/nonexistent/tevra-test/tool", {}), DeviceError);
}
#endif

} // namespace
} // namespace tevra::tool
