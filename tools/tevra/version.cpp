// tevra --version: the project version, the git revision and the build the tool comes from.
#include "tools/tevra/version.h"

#include <cstdio>

#include "tevra_revision.h"
#include "tevra_version.h"
#include "tools/tevra/cli.h"
#include "tools/tevra/json.h"

namespace tevra::tool {

int PrintVersion(bool json)
{
	if (json)
		JsonObject()
		    .add("version", TEVRA_VERSION)
		    .add("revision", TEVRA_GIT_REVISION)
		    .add("build", TEVRA_BUILD_NAME)
		    .print();
	else
		std::printf("tevra %s (revision %s, %s build)\n", TEVRA_VERSION, TEVRA_GIT_REVISION,
		            TEVRA_BUILD_NAME);
	return ExitOk;
}

} // namespace tevra::tool
