// The file of --trace: made before anything is sent, and checked whole at the end of the run.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace tevra::tool {

class TraceFile
{
public:
	// Throws UsageError "cannot write the trace to 'PATH': REASON".
	explicit TraceFile(const std::string &path);
	std::FILE *get() const { return file_.get(); }
	// The trace is the user's record of the job: one that did not reach its file whole fails
	// the run (DeviceError), once the camera's files are saved.
	void check();

private:
	struct CloseFile {
		void operator()(std::FILE *file) const { std::fclose(file); }
	};
	std::string path_;
	std::unique_ptr<std::FILE, CloseFile> file_;
};

} // namespace tevra::tool
