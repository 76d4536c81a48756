// TraceFile: opened at once, so that a trace that cannot be written refuses the run unsent.
#include "tools/tevra/cameras/trace_file.h"

#include <cerrno>
#include <cstring>

#include "files/file_names.h"
#include "tools/tevra/cli/errors.h"

namespace tevra::tool {

TraceFile::TraceFile(const std::string &path) : path_(path), file_(files::OpenFile(path, "w"))
{
	if (!file_)
		throw UsageError("cannot write the trace to '" + path +
		                 "': " + std::strerror(errno));
}

void TraceFile::check()
{
	if (!file_)
		return;
	errno = 0;
	const bool flushed = std::fflush(file_.get()) == 0;
	const int cause = errno;
	if (flushed && !std::ferror(file_.get()))
		return;
	file_.reset();
	throw DeviceError("writing the trace to '" + path_ + "' failed: " +
	                  (cause ? std::strerror(cause) : "a write did not complete"));
}

} // namespace tevra::tool
