// tevra --version: the project version, the git revision and the build the tool comes from.
#include "tools/tevra/cli/version.h"

#include <string>

#include "tevra_revision.h"
#include "tevra_version.h"
#include "tools/tevra/cli/output.h"

namespace tevra::tool {

int PrintVersion(const GlobalOptions &options)
{
	JsonObject json;
	json.add("version", TEVRA_VERSION)
	    .add("revision", TEVRA_GIT_REVISION)
	    .add("build", TEVRA_BUILD_NAME);
	PrintResult(options, json,
	            std::string("tevra ") + TEVRA_VERSION + " (revision " + TEVRA_GIT_REVISION +
	                ", " + TEVRA_BUILD_NAME + " build)");
	return ExitOk;
}

} // namespace tevra::tool
