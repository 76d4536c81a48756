// LoadLibrary, GetProcAddress and a walk of the loaded image's export directory.
#include "tests/abi/module_loader.h"

#include <windows.h>

namespace abi {

void *LoadModule(const char *path)
{
	return LoadLibraryA(path);
}

void *FindExport(void *module, const char *name)
{
	return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
}

// The arithmetic needs an image the Windows loader has mapped: each relative virtual address is
// added straight to the module's base, which would not fit a file read raw from disk. Only the
// name table is walked, so an export with just an ordinal does not appear.
std::set<std::string> ExportedNames(void *module)
{
	auto *base = static_cast<const unsigned char *>(module);
	auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
	auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
	const IMAGE_DATA_DIRECTORY &dir =
	    nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
	std::set<std::string> out;
	// A zero address means the image has no export directory; going on would read its DOS header
	// as one.
	if (!dir.VirtualAddress)
		return out;
	auto *exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
	auto *names = reinterpret_cast<const DWORD *>(base + exports->AddressOfNames);
	for (DWORD i = 0; i < exports->NumberOfNames; ++i)
		out.insert(reinterpret_cast<const char *>(base + names[i]));
	return out;
}

bool UnloadModule(void *module)
{
	return FreeLibrary(static_cast<HMODULE>(module)) != 0;
}

} // namespace abi
