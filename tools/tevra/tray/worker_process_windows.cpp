// WorkerProcess on Windows: CreateProcessW of this tool's own module, its stdout and stderr on
// pipes. The workers share the tool's console, so each gets Ctrl-C from it directly.
#include "tools/tevra/tray/worker_process.h"

#include <atomic>
#include <mutex>
#include <windows.h>

#include "tools/tevra/cli/errors.h"
#include "tools/tevra/cli/progress.h"
#include "files/file_names.h"

namespace tevra::tool {

namespace {

// Exit codes of a process that ended on an exception (0xC0000005, an access violation, ...).
constexpr DWORD ExceptionCodes = 0xC0000000;
constexpr DWORD ModulePathRoom = 32768;
// The exit code kill() gives a worker: none that the tool exits with, so that a worker stopped
// so is not read as one that Ctrl-C stopped before its job.
constexpr DWORD KilledCode = 0x10000;

std::string Cause(const std::string &what, DWORD error)
{
	return what + " (Windows error " + std::to_string(error) + ")";
}

// A UTF-8 word, as the tool keeps its arguments, in the system's UTF-16.
std::wstring Wide(const std::string &text)
{
	return files::FilePath(text).wstring();
}

// One argument as the C runtime splits a command line: quoted, its backslashes doubled
// before a quote.
void AppendArgument(std::wstring &line, const std::wstring &word)
{
	if (!line.empty())
		line += L' ';
	if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
		line += word;
		return;
	}
	line += L'"';
	size_t backslashes = 0;
	for (wchar_t c : word) {
		if (c == L'\\') {
			++backslashes;
			continue;
		}
		line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
		backslashes = 0;
		line += c;
	}
	line.append(backslashes * 2, L'\\');
	line += L'"';
}

class WindowsWorker : public WorkerProcess
{
public:
	WindowsWorker(HANDLE process, HANDLE out, HANDLE err)
	    : process_(process), out_(out), err_(err)
	{
	}
	~WindowsWorker() override
	{
		CloseHandle(out_);
		CloseHandle(err_);
		if (!ended_)
			TerminateProcess(process_, DWORD(ExitDeviceFailure));
		CloseHandle(process_);
	}

	size_t read(Stream stream, char *buffer, size_t size) override
	{
		DWORD got = 0;
		if (!ReadFile(stream == Stream::Out ? out_ : err_, buffer, DWORD(size), &got,
		              nullptr))
			return 0;
		return got;
	}

	WorkerEnd wait() override
	{
		WaitForSingleObject(process_, INFINITE);
		ended_ = true;
		DWORD code = 0;
		if (!GetExitCodeProcess(process_, &code))
			return {ExitDeviceFailure,
			        Cause("its exit code is not known", GetLastError())};
		if (code == KilledCode)
			return {ExitDeviceFailure, "killed by the tray (TerminateProcess)"};
		if (code >= ExceptionCodes) {
			char text[32];
			snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(code));
			return {ExitDeviceFailure, std::string("ended on exception ") + text};
		}
		return {int(code), ""};
	}

	// The console's Ctrl-C reaches every process attached to it.
	void interrupt() override {}

	void kill() override
	{
		if (!ended_)
			TerminateProcess(process_, KilledCode);
	}

private:
	HANDLE process_;
	HANDLE out_;
	HANDLE err_;
	std::atomic<bool> ended_{false}; // set by the waiting thread, read by the one that kills
};

struct Pipe {
	HANDLE read = nullptr;
	HANDLE write = nullptr;
	~Pipe()
	{
		for (HANDLE handle : {read, write})
			if (handle)
				CloseHandle(handle);
	}
};

// A pipe whose child end (`childWrites`: the write end) the worker inherits.
void Open(Pipe &pipe, bool childWrites)
{
	SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
	if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0))
		throw DeviceError(Cause("cannot start a worker: a pipe failed", GetLastError()));
	SetHandleInformation(childWrites ? pipe.read : pipe.write, HANDLE_FLAG_INHERIT, 0);
}

} // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::string &program,
                                                    const std::vector<std::string> &words)
{
	std::wstring path = Wide(program);
	if (path.empty()) {
		path.resize(ModulePathRoom);
		const DWORD length = GetModuleFileNameW(nullptr, path.data(), ModulePathRoom);
		if (length == 0 || length >= ModulePathRoom)
			throw DeviceError(
			    Cause("cannot start a worker: this tool's path is not known",
			          GetLastError()));
		path.resize(length);
	}
	std::wstring line;
	AppendArgument(line, path);
	for (const std::string &word : words)
		AppendArgument(line, Wide(word));

	// One start at a time: a worker inherits every inheritable handle there is, and must not
	// hold the pipe ends of another, which would never see its end.
	static std::mutex starting;
	std::lock_guard<std::mutex> lock(starting);
	Pipe in, out, err;
	Open(in, false);
	Open(out, true);
	Open(err, true);
	// The worker reports its progress to the tray instead of drawing it.
	SetEnvironmentVariableW(Wide(TrayWorkerVariable).c_str(), L"1");
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	startup.dwFlags = STARTF_USESTDHANDLES;
	startup.hStdInput = in.read;
	startup.hStdOutput = out.write;
	startup.hStdError = err.write;
	PROCESS_INFORMATION process = {};
	if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
	                    &startup, &process))
		throw DeviceError(Cause("cannot start a worker", GetLastError()));
	CloseHandle(process.hThread);
	auto worker = std::make_unique<WindowsWorker>(process.hProcess, out.read, err.read);
	out.read = nullptr;
	err.read = nullptr;
	return worker;
}

} // namespace tevra::tool
