// The host side of loading a DLL, kept apart from our COM declarations.
#pragma once

#include <set>
#include <string>

namespace abi {

void *LoadModule(const char *path);
void *FindExport(void *module, const char *name);
std::set<std::string> ExportedNames(void *module);
bool UnloadModule(void *module);

} // namespace abi
