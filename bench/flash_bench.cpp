// Cost of flash jobs on the simulated camera: the library's calls per path, tevra's write jobs
// against the protocol floor, and the memory and speed of the simulator and of tevra's own
// flash commands on a 16 MiB flash.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "flash/flash_opcodes.h"
#include "flash/spi_engine.h"
#include "platform/sleep.h"
#include "sim/board.h"
#include "sim/stand_in_parts.h"
#include "tools/tevra/commands/commands.h"
#include "tools/tevra/jobs/flash_path.h"

namespace {

using namespace tevra;

constexpr uint32_t ImageAddress = 0x10000;
constexpr uint32_t ImageLength = 64 * 1024;
constexpr uint32_t LargeFlashSize = sim::LargeBenchPartSize;
// The tool's two paths to the flash, as its jobs take them.
const tool::FlashPath *const Paths[] = {&tool::SpiFlashPath(), &tool::FirmwareFlashPath()};

struct Cost {
	uint64_t requests = 0;
	uint64_t virtualUs = 0;
	uint64_t sleptMs = 0;
	double wallMs = 0;
	bool ok = false;
};

// Runs one operation on the board's camera and measures what it cost there.
template <typename Operation>
Cost Measure(sim::Board &board, Operation operation)
{
	sim::Camera &camera = board.camera();
	uint64_t requests = camera.requestCount();
	uint64_t nowUs = camera.clock().nowUs();
	uint64_t sleptMs = camera.clock().sleptMs();
	auto start = std::chrono::steady_clock::now();
	Cost cost;
	cost.ok = operation();
	cost.wallMs =
	    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
	        .count();
	cost.requests = camera.requestCount() - requests;
	cost.virtualUs = camera.clock().nowUs() - nowUs;
	cost.sleptMs = camera.clock().sleptMs() - sleptMs;
	return cost;
}

void PrintRow(const char *path, const char *operation, const Cost &cost)
{
	std::printf("%-12s %-6s %10llu %9.2f %11.1f %9.1f %9.0f  %s\n", path, operation,
	            (unsigned long long)cost.requests, double(cost.requests) / ImageLength,
	            double(cost.virtualUs) / 1e6, double(cost.sleptMs) / 1e3, cost.wallMs,
	            cost.ok ? "yes" : "NO");
}

std::vector<uint8_t> MakeImage(size_t length, uint32_t seed)
{
	std::vector<uint8_t> image(length);
	for (uint8_t &byte : image) {
		seed = seed * 1103515245u + 12345u;
		byte = uint8_t(seed >> 16);
	}
	return image;
}

// What one tevra run reported in its JSON: requests and camera time.
struct ToolCost {
	uint64_t requests = 0;
	double seconds = 0;
	bool ok = false;
};

double NumberAfter(const std::string &json, const std::string &key)
{
	size_t at = json.find("\"" + key + "\":");
	return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 3);
}

ToolCost RunTool(const std::string &arguments)
{
	std::string command = std::string(TEVRA_TOOL) + " --json " + arguments + " 2>/dev/null";
	ToolCost cost;
	FILE *pipe = popen(command.c_str(), "r");
	if (!pipe)
		return cost;
	std::string out;
	char chunk[512];
	while (size_t n = std::fread(chunk, 1, sizeof(chunk), pipe))
		out.append(chunk, n);
	cost.ok = pclose(pipe) == 0;
	cost.requests = uint64_t(std::max(0.0, NumberAfter(out, "requests")));
	cost.seconds = NumberAfter(out, "cameraSeconds");
	return cost;
}

// The library's calls on their own: one 64 KiB write and one read, the floor of a job.
bool LibraryRows(const std::vector<uint8_t> &image, std::vector<Cost> &floors)
{
	std::printf("%-12s %-6s %10s %9s %11s %9s %9s  %s\n", "path", "op", "requests", "req/byte",
	            "virtual s", "sleep s", "wall ms", "correct");
	bool allOk = true;
	for (const tool::FlashPath *path : Paths) {
		std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard();
		sim::ScopedVirtualSleep sleep(board->camera().clock());
		void *device = board->device();
		Cost write = Measure(*board, [&] {
			return path->write(ImageAddress, image.data(), ImageLength, device) &&
			       std::equal(image.begin(), image.end(),
			                  board->flash()->contents().begin() + ImageAddress);
		});
		std::vector<uint8_t> back(ImageLength);
		Cost read = Measure(*board, [&] {
			return path->read(ImageAddress, back.data(), ImageLength, device) &&
			       back == image;
		});
		PrintRow(path->name, "write", write);
		PrintRow(path->name, "read", read);
		floors.push_back(write);
		floors.push_back(read);
		allOk = allOk && write.ok && read.ok;
	}
	return allOk;
}

// tevra's write --verify of the image against one write call and one read call, and the
// re-flash of the same image with --skip-unchanged against one read call.
bool ToolRows(const std::vector<uint8_t> &image, const std::vector<Cost> &floors)
{
	char folder[] = "/tmp/tevra-bench-XXXXXX";
	if (!mkdtemp(folder))
		return false;
	const std::string dir = folder;
	const std::string imageFile = dir + "/image.bin";
	FILE *file = std::fopen(imageFile.c_str(), "wb");
	if (!file)
		return false;
	std::fwrite(image.data(), 1, image.size(), file);
	std::fclose(file);

	std::printf("\n%-10s %-26s %10s %10s %10s %7s  %s\n", "via", "tevra job", "requests",
	            "camera s", "floor s", "ratio", "ok");
	bool allOk = true;
	for (size_t i = 0; i < std::size(Paths); ++i) {
		const tool::FlashPath &path = *Paths[i];
		const std::string flash = dir + "/flash-" + path.name + ".bin";
		const std::string device = "--device sim:flash=" + flash + " ";
		const std::string job = "flash write " + imageFile + " --offset " +
		                        std::to_string(ImageAddress) + " --via " + path.name;
		const Cost &writeFloor = floors[2 * i];
		const Cost &readFloor = floors[2 * i + 1];
		const double writeAndRead =
		    double(writeFloor.virtualUs + readFloor.virtualUs) / 1e6;
		const double oneRead = double(readFloor.virtualUs) / 1e6;

		ToolCost first = RunTool(device + job + " --verify");
		ToolCost again = RunTool(device + job + " --skip-unchanged");
		std::printf("%-10s %-26s %10llu %10.1f %10.1f %7.3f  %s\n", path.name,
		            "write --verify", (unsigned long long)first.requests, first.seconds,
		            writeAndRead, first.seconds / writeAndRead, first.ok ? "yes" : "NO");
		std::printf("%-10s %-26s %10llu %10.1f %10.1f %7.3f  %s\n", path.name,
		            "again --skip-unchanged", (unsigned long long)again.requests,
		            again.seconds, oneRead, again.seconds / oneRead,
		            again.ok ? "yes" : "NO");
		allOk = allOk && first.ok && again.ok;
		std::remove(flash.c_str());
	}
	std::remove(imageFile.c_str());
	rmdir(folder);
	return allOk;
}

// The split floor of a whole-part job: the library's calls through the firmware below its
// reach and through the SPI engine above, in the tool's call sizes.
template <typename Call>
bool SplitCalls(uint32_t size, Call call)
{
	const tool::FlashPath &firmware = tool::FirmwareFlashPath();
	const tool::FlashPath &spi = tool::SpiFlashPath();
	const uint32_t split = uint32_t(std::min<uint64_t>(size, firmware.limit));
	bool ok = true;
	for (uint32_t at = 0; at < split && ok; at += firmware.callBytes)
		ok = call(firmware, at, std::min(firmware.callBytes, split - at));
	for (uint32_t at = split; at < size && ok; at += spi.callBytes)
		ok = call(spi, at, std::min(spi.callBytes, size - at));
	return ok;
}

// One chip erase and its wait, and nothing else: the write enable and the opcode, the part's
// typical erase time slept, one status read that finds it ready.
bool ChipEraseFloor(const parts::FlashEraser &eraser, void *device)
{
	const RegisterOps &ops = UnitFirstOps;
	bool ok = SpiEnable(ops, device) && SpiSelect(ops, device) &&
	          SpiSendByte(ops, FlashWriteEnable, device) && SpiRelease(ops, device) &&
	          SpiSelect(ops, device) && SpiSendByte(ops, eraser.opcode, device) &&
	          SpiRelease(ops, device);
	Sleep(uint32_t(eraser.time.typicalUs / 1000));
	uint8_t status = 0;
	ok = ok && SpiSelect(ops, device) && SpiSendByte(ops, FlashReadStatus, device) &&
	     SpiReceiveByte(ops, &status, device) && SpiRelease(ops, device) &&
	     SpiDisable(ops, device);
	return ok && !(status & FlashStatusBusy);
}

bool SameFile(const std::string &a, const std::string &b);

// tevra's whole-part jobs on the default part through --via auto against their floors: a read
// and a write (verified) against the split floor, erase --all against one chip erase.
bool FullPartRows()
{
	const parts::FlashPart &part = sim::DefaultFlashPart();
	const std::vector<uint8_t> image = MakeImage(part.size, 0x6C078965);
	std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard();
	sim::ScopedVirtualSleep sleep(board->camera().clock());
	void *device = board->device();
	std::vector<uint8_t> back(part.size);
	Cost write = Measure(*board, [&] {
		return SplitCalls(part.size,
		                  [&](const tool::FlashPath &path, uint32_t at, uint32_t n) {
			                  return path.write(at, image.data() + at, n, device);
		                  });
	});
	Cost read = Measure(*board, [&] {
		return SplitCalls(part.size,
		                  [&](const tool::FlashPath &path, uint32_t at, uint32_t n) {
			                  return path.read(at, back.data() + at, n, device);
		                  }) &&
		       back == image;
	});
	const parts::FlashEraser *chip = nullptr;
	for (const parts::FlashEraser &eraser : part.erasers)
		if (eraser.wholePart && !chip)
			chip = &eraser;
	Cost erase = Measure(*board, [&] { return chip && ChipEraseFloor(*chip, device); });

	char folder[] = "/tmp/tevra-bench-XXXXXX";
	if (!mkdtemp(folder))
		return false;
	const std::string dir = folder, imageFile = dir + "/image.bin", flash = dir + "/flash.bin",
	                  out = dir + "/out.bin";
	FILE *file = std::fopen(imageFile.c_str(), "wb");
	if (!file)
		return false;
	std::fwrite(image.data(), 1, image.size(), file);
	std::fclose(file);
	const std::string camera = "--device sim:flash=" + flash + " ";
	struct Row {
		const char *job;
		ToolCost cost;
		double floorSeconds;
	};
	const double readFloor = double(read.virtualUs) / 1e6;
	const Row rows[] = {
	    {"flash write (verified)", RunTool(camera + "flash write " + imageFile),
	     double(write.virtualUs + read.virtualUs) / 1e6},
	    {"flash read", RunTool(camera + "flash read " + out), readFloor},
	    {"flash erase --all", RunTool(camera + "flash erase --all"),
	     double(erase.virtualUs) / 1e6},
	};
	const bool sameBytes = SameFile(out, imageFile);
	std::printf(
	    "\nthe whole %s through --via auto (0x0-0x%X via the firmware, the rest via the "
	    "SPI engine):\n%-24s %10s %10s %10s %7s  %s\n",
	    part.name.c_str(), unsigned(tool::FirmwareFlashPath().limit - 1), "tevra job",
	    "requests", "camera s", "floor s", "ratio", "ok");
	bool ok = write.ok && read.ok && erase.ok && sameBytes;
	for (const Row &row : rows) {
		std::printf("%-24s %10llu %10.1f %10.1f %7.3f  %s\n", row.job,
		            (unsigned long long)row.cost.requests, row.cost.seconds,
		            row.floorSeconds, row.cost.seconds / row.floorSeconds,
		            row.cost.ok ? "yes" : "NO");
		ok = ok && row.cost.ok;
	}
	if (!sameBytes)
		std::printf("flash read did not give back the image written\n");
	std::remove(imageFile.c_str());
	std::remove(flash.c_str());
	std::remove(out.c_str());
	rmdir(folder);
	return ok;
}

// A write and read-back of a whole 16 MiB flash through the SPI engine in the tool's calls,
// the board recording nothing: the simulator's peak memory and requests per second.
bool LargeFlashRow()
{
	std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard(nullptr, sim::LargeBenchPart());
	sim::ScopedVirtualSleep sleep(board->camera().clock());
	void *device = board->device();
	const std::vector<uint8_t> image = MakeImage(LargeFlashSize, 0x9E3779B9);
	const tool::FlashPath &spi = tool::SpiFlashPath();
	std::vector<uint8_t> back(spi.callBytes);
	Cost cost = Measure(*board, [&] {
		bool ok = true;
		for (uint32_t at = 0; at < LargeFlashSize && ok; at += spi.callBytes)
			ok = spi.write(at, image.data() + at, spi.callBytes, device);
		for (uint32_t at = 0; at < LargeFlashSize && ok; at += spi.callBytes)
			ok = spi.read(at, back.data(), spi.callBytes, device) &&
			     std::equal(back.begin(), back.end(), image.begin() + at);
		return ok;
	});
	struct rusage usage = {};
	getrusage(RUSAGE_SELF, &usage);
	std::printf("\n16 MiB flash, written and read back via the SPI engine in %u KiB calls:\n"
	            "  %llu requests, %.0f s of camera time, %.1f s of wall time on one core: "
	            "%.2f M requests/s\n  peak resident %.1f MB, with the 16.8 MB image and "
	            "the 16.8 MB flash  %s\n",
	            unsigned(spi.callBytes / 1024), (unsigned long long)cost.requests,
	            double(cost.virtualUs) / 1e6, cost.wallMs / 1e3,
	            double(cost.requests) / (cost.wallMs * 1e3),
	            double(usage.ru_maxrss) * 1024 / 1e6, cost.ok ? "yes" : "NO");
	return cost.ok;
}

// The simulated camera as tevra's commands see it, without the files a `--device sim:...`
// camera keeps: the job's own memory and speed.
class BenchCamera : public tool::Device
{
public:
	explicit BenchCamera(sim::Board &board) : board_(board) {}
	void *object() override { return board_.device(); }
	std::optional<uint64_t> requests() override { return board_.camera().requestCount(); }
	std::optional<uint64_t> clockUs() override { return board_.camera().clock().nowUs(); }

private:
	sim::Board &board_;
};

const tool::Command *FlashCommand(const std::string &name)
{
	static const std::vector<tool::Command> commands = tool::FlashCommands();
	for (const tool::Command &command : commands)
		if (name == command.name)
			return &command;
	return nullptr;
}

bool SameFile(const std::string &a, const std::string &b)
{
	FILE *x = std::fopen(a.c_str(), "rb"), *y = std::fopen(b.c_str(), "rb");
	bool same = x && y;
	char p[64 * 1024], q[sizeof(p)];
	while (same) {
		size_t n = std::fread(p, 1, sizeof(p), x), m = std::fread(q, 1, sizeof(q), y);
		same = n == m && std::equal(p, p + n, q);
		if (n < sizeof(p))
			break;
	}
	if (x)
		std::fclose(x);
	if (y)
		std::fclose(y);
	return same;
}

// One of tevra's flash commands on a fresh 16 MiB board, in a process of its own so that its
// peak resident memory is the job's: `write` (--verify) of IMAGE over an erased flash, or
// `read` of a flash holding IMAGE into OUT.
int ToolJobChild(const std::string &job, const std::string &image, const std::string &out)
{
	std::unique_ptr<sim::Board> board = sim::MakeDefaultBoard(nullptr, sim::LargeBenchPart());
	sim::ScopedVirtualSleep sleep(board->camera().clock());
	std::vector<uint8_t> &flash = board->flash()->contents();
	std::fill(flash.begin(), flash.end(), uint8_t(0xFF));
	if (job == "read" && !board->flash()->loadImage(image))
		return 1;
	BenchCamera camera(*board);
	tool::GlobalOptions options;
	options.quiet = true;
	std::vector<std::string> words = {job == "read" ? out : image, "--via", "spi"};
	if (job == "write")
		words.push_back("--verify");
	tool::Arguments args(words);
	sim::Camera &simulated = board->camera();
	const uint64_t requests = simulated.requestCount();
	const uint64_t startUs = simulated.clock().nowUs();
	auto start = std::chrono::steady_clock::now();
	int status = 1;
	try {
		status = FlashCommand(job)->run(args, options, camera);
	} catch (const std::exception &error) {
		std::fprintf(stderr, "flash %s: %s\n", job.c_str(), error.what());
	}
	const double wall =
	    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	struct rusage usage = {};
	getrusage(RUSAGE_SELF, &usage);
	const uint64_t sent = simulated.requestCount() - requests;
	const std::string file = job == "read" ? out : image;
	const bool ok =
	    status == 0 && (job == "read" ? SameFile(out, image)
	                                  : board->flash()->saveImage(out) && SameFile(out, image));
	std::printf("%-6s %-22s %11llu %9.0f %8.1f %9.2f %9.1f  %s\n", "spi",
	            job == "write" ? "flash write --verify" : "flash read",
	            (unsigned long long)sent, double(simulated.clock().nowUs() - startUs) / 1e6,
	            wall, double(sent) / wall / 1e6, double(usage.ru_maxrss) * 1024 / 1e6,
	            ok ? "yes" : "NO");
	return ok ? 0 : 1;
}

// tevra's `flash write --verify` and `flash read` of a whole 16 MiB flash through the SPI
// engine, each run by the tool's own command code in a process of its own.
bool ToolLargeFlashRows()
{
	char folder[] = "/tmp/tevra-bench-XXXXXX";
	if (!mkdtemp(folder))
		return false;
	const std::string dir = folder, image = dir + "/image.bin", out = dir + "/out.bin";
	{
		const std::vector<uint8_t> bytes = MakeImage(LargeFlashSize, 0x7F4A7C15);
		FILE *file = std::fopen(image.c_str(), "wb");
		if (!file)
			return false;
		std::fwrite(bytes.data(), 1, bytes.size(), file);
		std::fclose(file);
	}
	std::printf("\ntevra's flash commands on a 16 MiB simulated flash (%s), each in a "
	            "process of its own:\n%-6s %-22s %11s %9s %8s %9s %9s  %s\n",
	            sim::LargeBenchPart().name.c_str(), "via", "job", "requests", "camera s",
	            "wall s", "M req/s", "peak MB", "ok");
	std::fflush(stdout);
	bool ok = true;
	for (const char *job : {"write", "read"}) {
		pid_t child = fork();
		if (child == 0) {
			execl("/proc/self/exe", "flash_bench", "--tool-job", job, image.c_str(),
			      out.c_str(), static_cast<char *>(nullptr));
			_exit(127);
		}
		int status = 0;
		ok = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
		     WEXITSTATUS(status) == 0 && ok;
	}
	std::remove(image.c_str());
	std::remove(out.c_str());
	rmdir(folder);
	return ok;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc == 5 && std::string(argv[1]) == "--tool-job")
		return ToolJobChild(argv[2], argv[3], argv[4]);
	const std::vector<uint8_t> image = MakeImage(ImageLength, 0x2545F491);
	std::printf("%d KiB at 0x%X on the default simulated camera (%s flash), %.1f ms per "
	            "request\n\n",
	            ImageLength / 1024, ImageAddress, sim::DefaultFlashPart().name.c_str(),
	            double(sim::CameraConfig{}.requestLatencyUs) / 1000);
	std::vector<Cost> floors;
	bool ok = LibraryRows(image, floors);
	ok = ToolRows(image, floors) && ok;
	ok = FullPartRows() && ok;
	ok = LargeFlashRow() && ok;
	ok = ToolLargeFlashRows() && ok;
	return ok ? 0 : 1;
}
