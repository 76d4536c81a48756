// A tray run: one worker process per camera, at most --jobs at once, their progress drawn as
// one line per camera and their results gathered into one report.
#include "tools/tevra/tray/tray.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

#include "tools/tevra/cameras/camera_finder.h"
#include "tools/tevra/cli/progress.h"
#include "tools/tevra/tray/tray_report.h"
#include "tools/tevra/tray/worker_process.h"

namespace tevra::tool {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr auto FileLineInterval = std::chrono::seconds(1);
// After a second Ctrl-C, how long a worker has to stop on its own before it is killed.
constexpr auto SecondPressGrace = std::chrono::seconds(2);
constexpr size_t ReadChunk = 4096;
// The widest the camera's name grows in a live line.
constexpr size_t WidestLabel = 32;

std::atomic<int> presses{0};

extern "C" void OnTrayInterrupt(int)
{
	const int press = presses.fetch_add(1);
	std::signal(SIGINT, OnTrayInterrupt); // some C libraries reset it at each signal
	static const char first[] = "\ntevra: stopping every camera after its current call; "
	                            "Ctrl-C again stops them at once\n";
	static const char second[] = "\ntevra: stopping every camera at once\n";
	ssize_t ignored =
	    press == 0 ? write(2, first, sizeof(first) - 1) : write(2, second, sizeof(second) - 1);
	(void)ignored;
}

// What the worker's own Ctrl-C handler says; the tray says it once for all.
bool IsStopMessage(const std::string &line)
{
	return line.rfind("tevra: stopping after the current call", 0) == 0 ||
	       line.rfind("tevra: stopped at once by a second Ctrl-C", 0) == 0;
}

// One camera of the run, shared between its worker's threads and the drawing.
struct Slot {
	CameraOutcome outcome;
	std::vector<std::string> words;
	bool running = false;
	bool ended = false;
	bool reported = false;
	// The phase its last progress line gave.
	std::string phase;
	uint64_t done = 0;
	uint64_t total = 0;
	double seconds = 0;
	bool phaseFinal = false;
	std::chrono::steady_clock::time_point lastFileLine;
	std::vector<std::string> notes; // not yet printed
	WorkerProcess *process = nullptr;
	int pressesPassed = 0; // the Ctrl-C presses its worker was given
};

class Tray
{
public:
	Tray(const TrayRequest &request, std::vector<TrayCamera> cameras)
	    : request_(request), lines_(Progress::Wanted(request.quiet, request.progress)),
	      terminal_(isatty(fileno(stderr))), width_(Progress::TerminalWidth())
	{
		const auto words = WorkerCommandLines(request, cameras, lines_);
		for (size_t i = 0; i < cameras.size(); ++i) {
			slots_.emplace_back();
			slots_.back().outcome.index = i;
			slots_.back().outcome.camera = cameras[i];
			slots_.back().words = words[i];
			const size_t length = cameras[i].label(i).size();
			labelWidth_ = std::max(labelWidth_,
			                       terminal_ ? std::min(length, WidestLabel) : length);
		}
		command_ = TrayCommand(request.words);
	}

	int run()
	{
		const auto start = std::chrono::steady_clock::now();
		presses = 0;
		auto previous = std::signal(SIGINT, OnTrayInterrupt);
		const size_t jobs =
		    request_.jobs ? std::min(request_.jobs, slots_.size()) : slots_.size();
		std::vector<std::thread> pool;
		for (size_t i = 0; i < jobs; ++i)
			pool.emplace_back([this] { serve(); });
		watch();
		for (std::thread &thread : pool)
			thread.join();
		std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
		const double wall =
		    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		std::unique_lock<std::mutex> lock(mutex_);
		report(lock);
		endLiveBlock();
		std::vector<CameraOutcome> outcomes;
		for (const Slot &slot : slots_)
			outcomes.push_back(slot.outcome);
		if (request_.json) {
			std::printf("%s\n", SummaryJsonLine(outcomes, wall).c_str());
		} else {
			for (const CameraOutcome &outcome : outcomes)
				if (OutcomeText(outcome, command_).empty())
					std::fputs(ResultLines(outcome).c_str(), stdout);
			std::fputs(TrayTable(outcomes, command_, wall).c_str(), stdout);
		}
		// Each failure whole, as one camera's run says it; the table has room for its
		// start.
		for (const CameraOutcome &outcome : outcomes)
			if (!outcome.error.empty())
				std::fprintf(stderr, "tevra: %s: %s\n",
				             outcome.camera.label(outcome.index).c_str(),
				             outcome.error.c_str());
		return TrayExitCode(outcomes);
	}

private:
	// A pool thread: takes the next camera not yet started until none is left or Ctrl-C.
	void serve()
	{
		for (;;) {
			size_t index = 0;
			{
				std::lock_guard<std::mutex> lock(mutex_);
				if (next_ == slots_.size())
					return;
				index = next_++;
				if (presses > 0) {
					Slot &slot = slots_[index];
					slot.outcome.started = false;
					slot.outcome.exitCode = ExitInterrupted;
					slot.outcome.error =
					    "interrupted (Ctrl-C) before it started: the "
					    "camera was not changed";
					slot.ended = true;
					changed_.notify_all();
					continue;
				}
			}
			runWorker(slots_[index]);
		}
	}

	void runWorker(Slot &slot)
	{
		const auto start = std::chrono::steady_clock::now();
		std::unique_ptr<WorkerProcess> process;
		std::string out, death;
		int exitCode = ExitDeviceFailure;
		try {
			process = WorkerProcess::Start("", slot.words);
		} catch (const DeviceError &error) {
			death = std::string("not started: ") + error.what();
		}
		if (process) {
			{
				std::lock_guard<std::mutex> lock(mutex_);
				slot.process = process.get();
				slot.running = true;
				// A press that came while it started is passed on now, once.
				passPresses(slot);
			}
			std::thread errors([&] { readErrors(slot, *process); });
			out = process->readAll(WorkerProcess::Stream::Out);
			errors.join();
			const WorkerEnd end = process->wait();
			exitCode = end.exitCode;
			death = end.death;
		}
		std::lock_guard<std::mutex> lock(mutex_);
		slot.outcome.exitCode = exitCode;
		slot.process = nullptr;
		slot.running = false;
		ReadOutcome(slot.outcome, out, death);
		slot.outcome.wallSeconds =
		    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		slot.ended = true;
		changed_.notify_all();
		process.reset(); // its pipes, after the slot forgot it
	}

	void readErrors(Slot &slot, WorkerProcess &process)
	{
		std::string pending;
		char buffer[ReadChunk];
		while (size_t got =
		           process.read(WorkerProcess::Stream::Err, buffer, sizeof(buffer))) {
			pending.append(buffer, got);
			for (size_t end = pending.find('\n'); end != std::string::npos;
			     end = pending.find('\n')) {
				std::string line = pending.substr(0, end);
				pending.erase(0, end + 1);
				if (!line.empty() && line.back() == '\r')
					line.pop_back();
				errorLine(slot, line);
			}
		}
		if (!pending.empty())
			errorLine(slot, pending);
	}

	void errorLine(Slot &slot, const std::string &line)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		if (!line.empty() && line[0] == TrayProgressMark) {
			unsigned long long done = 0, total = 0;
			double seconds = 0;
			int final = 0, used = 0;
			if (std::sscanf(line.c_str() + 1, "%llu %llu %lf %d %n", &done, &total,
			                &seconds, &final, &used) >= 4 &&
			    used > 0) {
				slot.phase = line.substr(size_t(used) + 1);
				slot.done = done;
				slot.total = total;
				slot.seconds = seconds;
				slot.phaseFinal = final != 0;
				changed_.notify_all();
			}
			return;
		}
		if (line.empty() || IsStopMessage(line))
			return;
		slot.notes.push_back(line);
		changed_.notify_all();
	}

	// The main thread: draws, prints what ended, and passes Ctrl-C on, until every camera
	// ended.
	void watch()
	{
		std::optional<std::chrono::steady_clock::time_point> killAt;
		std::unique_lock<std::mutex> lock(mutex_);
		for (;;) {
			changed_.wait_for(lock, RedrawInterval);
			const int now = presses;
			for (Slot &slot : slots_)
				passPresses(slot);
			if (now > 1 && !killAt)
				killAt = std::chrono::steady_clock::now() + SecondPressGrace;
			if (killAt && std::chrono::steady_clock::now() >= *killAt)
				for (Slot &slot : slots_)
					if (slot.process)
						slot.process->kill();
			report(lock);
			draw();
			bool all = true;
			for (const Slot &slot : slots_)
				all = all && slot.ended;
			if (all)
				return;
		}
	}

	// Each press not yet given to the slot's running worker, one signal a press: a press given
	// twice would stop it at once. Called with mutex_ held.
	void passPresses(Slot &slot)
	{
		if (!slot.process)
			return;
		for (const int now = presses; slot.pressesPassed < now; ++slot.pressesPassed)
			slot.process->interrupt();
	}

	// Notes as they come, and each camera's JSON Line as it ends. Called with mutex_ held.
	void report(std::unique_lock<std::mutex> &)
	{
		for (Slot &slot : slots_) {
			printNotes(slot);
			if (!slot.ended || slot.reported)
				continue;
			slot.reported = true;
			if (request_.json) {
				std::printf("%s\n", CameraJsonLine(slot.outcome).c_str());
				std::fflush(stdout);
			}
			if (lines_ && !terminal_)
				std::fprintf(stderr, "%s\n", endLine(slot).c_str());
		}
	}

	// A worker's lines on stderr, its name before each. Its own "tevra: " lines wait for its
	// end, when the one that repeats its failure is left out: the report says it.
	void printNotes(Slot &slot)
	{
		const std::string prefix = "tevra: ";
		std::vector<std::string> waiting;
		for (const std::string &note : slot.notes) {
			const bool own = note.rfind(prefix, 0) == 0;
			if (own && !slot.ended)
				waiting.push_back(note);
			else if (!request_.quiet && !(own && note == prefix + slot.outcome.error))
				above(slot.outcome.camera.label(slot.outcome.index) + ": " +
				      (own ? note.substr(prefix.size()) : note));
		}
		slot.notes = waiting;
	}

	std::string label(const Slot &slot) const
	{
		std::string text = slot.outcome.camera.label(slot.outcome.index);
		if (terminal_ && text.size() > WidestLabel)
			text = text.substr(0, WidestLabel - 3) + "...";
		text.append(labelWidth_ > text.size() ? labelWidth_ - text.size() : 0, ' ');
		return text;
	}

	std::string endLine(const Slot &slot) const
	{
		std::string line = label(slot) + " " + ResultWord(slot.outcome);
		const std::string outcome = OutcomeText(slot.outcome, command_);
		if (!outcome.empty())
			line += ": " + outcome;
		return line;
	}

	std::string liveLine(const Slot &slot) const
	{
		std::string line;
		if (slot.ended)
			line = endLine(slot);
		else if (slot.phase.empty())
			line = label(slot) + (slot.running ? " starting" : " waiting");
		else
			return Progress::Line(label(slot) + " " + slot.phase, slot.done, slot.total,
			                      slot.seconds, slot.phaseFinal, width_);
		if (line.size() > size_t(width_ - 1))
			line.resize(size_t(width_ - 1));
		return line;
	}

	// One line per camera: redrawn in place on a terminal, plain lines at most once a second
	// each into a file.
	void draw()
	{
		if (!lines_)
			return;
		if (!terminal_) {
			const auto now = std::chrono::steady_clock::now();
			for (Slot &slot : slots_)
				if (!slot.ended && !slot.phase.empty() &&
				    now - slot.lastFileLine >= FileLineInterval) {
					slot.lastFileLine = now;
					std::fprintf(stderr, "%s\n", liveLine(slot).c_str());
				}
			return;
		}
		std::string block;
		if (drawn_)
			block += "\x1b[" + std::to_string(slots_.size()) + "A";
		for (const Slot &slot : slots_) {
			std::string line = liveLine(slot);
			line.append(
			    line.size() < size_t(width_ - 1) ? size_t(width_ - 1) - line.size() : 0,
			    ' ');
			block += "\r" + line + "\n";
		}
		std::fputs(block.c_str(), stderr);
		std::fflush(stderr);
		drawn_ = true;
	}

	// A line above the live block, which is drawn again below it.
	void above(const std::string &line)
	{
		if (lines_ && terminal_ && drawn_) {
			std::string text = line;
			text.append(
			    text.size() < size_t(width_ - 1) ? size_t(width_ - 1) - text.size() : 0,
			    ' ');
			std::fprintf(stderr, "\x1b[%zuA\r%s\n", slots_.size(), text.c_str());
			drawn_ = false;
			draw();
			return;
		}
		std::fprintf(stderr, "tevra: %s\n", line.c_str());
	}

	void endLiveBlock()
	{
		if (lines_ && terminal_)
			draw();
	}

	const TrayRequest &request_;
	const bool lines_;
	const bool terminal_;
	const int width_;
	size_t labelWidth_ = 0;
	std::vector<std::string> command_;

	std::mutex mutex_; // guards the slots and what follows
	std::condition_variable changed_;
	std::vector<Slot> slots_;
	size_t next_ = 0;
	bool drawn_ = false;
};

// What `tevra --json list` printed, as the cameras a description is matched against.
std::vector<CameraInfo> ListedCameras(const JsonValue &list, std::string &searched)
{
	const JsonValue *cameras = list.find("cameras");
	const JsonValue *where = list.find("searched");
	if (!cameras || cameras->kind != JsonValue::Kind::Array)
		throw DeviceError("listing the cameras printed no list");
	searched = where ? where->text : "";
	std::vector<CameraInfo> listed;
	for (const JsonValue &camera : cameras->items) {
		CameraInfo info;
		auto text = [&](const char *key) {
			const JsonValue *value = camera.find(key);
			return value && value->kind == JsonValue::Kind::String ? value->text : "";
		};
		info.name = text("name");
		info.serial = text("serial");
		info.busPath = text("busPath");
		info.node = text("node");
		unsigned vendor = 0, product = 0;
		if (std::sscanf(text("usbId").c_str(), "%4x:%4x", &vendor, &product) == 2) {
			info.vendorId = uint16_t(vendor);
			info.productId = uint16_t(product);
		}
		listed.push_back(std::move(info));
	}
	return listed;
}

// The cameras `tevra list` finds, listed by a worker: the tray itself never opens a camera,
// so that nothing it held while looking (a bound filter on Windows) keeps a camera from its
// worker.
std::vector<CameraInfo> ListInWorker(std::string &searched)
{
	auto process = WorkerProcess::Start("", {"--json", "list"});
	std::string err; // read, so that a long one cannot stop the worker; the JSON says why
	std::thread errors([&] { err = process->readAll(WorkerProcess::Stream::Err); });
	const std::string out = process->readAll(WorkerProcess::Stream::Out);
	errors.join();
	const WorkerEnd end = process->wait();
	std::optional<JsonValue> list = ParseJson(out);
	if (end.exitCode != ExitOk || !end.death.empty() || !list) {
		const JsonValue *error = list ? list->find("error") : nullptr;
		throw DeviceError("listing the cameras failed: " +
		                  (error                ? error->text
		                   : !end.death.empty() ? "its worker was " + end.death
		                                        : "exit " + std::to_string(end.exitCode)));
	}
	return ListedCameras(*list, searched);
}

} // namespace

int RunTray(const std::vector<std::string> &words)
{
	const TrayRequest request = ParseTrayRequest(words);
	std::vector<CameraInfo> listed;
	std::string searched;
	if (TrayNeedsList(request))
		listed = ListInWorker(searched);
	std::vector<TrayCamera> cameras = ChooseTrayCameras(request, listed, searched);
	Tray tray(request, std::move(cameras));
	return tray.run();
}

} // namespace tevra::tool
