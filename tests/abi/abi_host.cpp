// A Win32 host: loads Tevra_lib.dll by name, checks its export table and calls it, on
// simulated cameras of its own or on a video input device the system enumerates.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "controller/controller_registers.h"
#include "devices/windows/video_input_devices.h"
#include "platform/ks_guids.h"
#include "sim/board.h"
#include "sim/controller_profiles.h"
#include "sim/camera.h"
#include "sim/default_image_sensor.h"
#include "tests/abi/module_loader.h"

namespace {

// Tests a DLL from outside, as a separate program would use it: it loads the file named on the
// command line, looks its exports up by name and calls them. Given a list of names, it compares
// the export table and then runs the register, sensor and flash exports on simulated cameras
// living in this process; given --video-input, it works on one enumerated device instead. Each
// expectation goes through Check(), whose counts decide the exit code. The function pointer types
// declared here must match the DLL's signatures and calling convention, because the casts hide a
// mismatch from the compiler.
int failures = 0;
int passes = 0;

// Reports and counts, but does not stop the run, so callers return by themselves where going on
// would use a null pointer. Many conditions chain calls with &&, so the first one that fails also
// skips the calls after it.
void Check(bool ok, const char *what)
{
	std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
	failures += ok ? 0 : 1;
	passes += ok ? 1 : 0;
}

// Empty items are dropped and repeated ones merge: "a,,b,a" gives a and b.
std::set<std::string> Split(const char *list)
{
	std::set<std::string> out;
	std::string item;
	for (const char *p = list;; ++p) {
		// The terminator takes the same branch as a comma, so the last name is stored before the
		// loop ends.
		if (*p == ',' || *p == '\0') {
			if (!item.empty())
				out.insert(item);
			item.clear();
			if (!*p)
				break;
		} else {
			item += *p;
		}
	}
	return out;
}

using BufferFn = uint8_t(__cdecl *)(uint32_t, uint8_t *, void *);
using SensorRegisterFn = uint8_t(__cdecl *)(uint32_t, uint32_t, uint32_t *, uint32_t, uint8_t,
                                            void *);
using SensorBlockFn = uint8_t(__cdecl *)(uint8_t, uint32_t, uint8_t *, uint32_t, void *);

// The sensor exports through the module: a register read, and a block written and read back.
void CheckSensorExports(void *module)
{
	auto readRegister =
	    reinterpret_cast<SensorRegisterFn>(abi::FindExport(module, "CustomI2CBufferRead"));
	auto writeBlock =
	    reinterpret_cast<SensorBlockFn>(abi::FindExport(module, "WriteDataToI2cSensor"));
	auto readBlock =
	    reinterpret_cast<SensorBlockFn>(abi::FindExport(module, "ReadDataFormI2cSensor"));
	Check(readRegister && writeBlock && readBlock, "GetProcAddress finds the sensor exports");
	if (!readRegister || !writeBlock || !readBlock)
		return;
	// Holds the simulated camera behind device(), so it has to live until the last call that is
	// given that pointer.
	auto board = tevra::sim::MakeDefaultBoard();
	uint32_t id = 0;
	// The exports return 1 on success. id starts at 0 and is compared only after the call has
	// reported success.
	Check(readRegister(tevra::sim::DefaultSensorIdRegister, 2, &id, 2,
	                   tevra::sim::DefaultSensorSlave, board->device()) == 1 &&
	          id == tevra::sim::DefaultSensorChipId,
	      "CustomI2CBufferRead reads the simulated sensor's chip id");
	// Eleven different values, none of them zero, so neither an untouched buffer nor swapped bytes
	// can pass the comparison.
	uint8_t out[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
	uint8_t back[11] = {};
	Check(writeBlock(tevra::sim::DefaultSensorSlave, 0x5800, out, 11, board->device()) == 1 &&
	          readBlock(tevra::sim::DefaultSensorSlave, 0x5800, back, 11, board->device()) ==
	              1 &&
	          std::memcmp(out, back, sizeof(out)) == 0,
	      "a block written with WriteDataToI2cSensor reads back with ReadDataFormI2cSensor");
	// Asked after the last call: an interface that an export obtained and did not release would
	// still be counted here.
	Check(board->camera().outstandingReferences() == 0,
	      "the sensor exports released every interface");
}

using FlashWriteFn = int32_t(__cdecl *)(int32_t, const uint8_t *, int32_t, void *);
using FlashReadFn = int32_t(__cdecl *)(int32_t, uint8_t *, int32_t, void *);
using FirmwareWriteFn = uint8_t(__cdecl *)(int32_t, const uint8_t *, int32_t, void *);
using FirmwareReadFn = uint8_t(__cdecl *)(int32_t, uint8_t *, int32_t, void *);

// The flash exports through the module: each path's write read back through the other.
// The DLL sleeps for real here, about a second per write.
void CheckFlashExports(void *module)
{
	auto spiWrite = reinterpret_cast<FlashWriteFn>(abi::FindExport(module, "TevraSFWrite"));
	auto oldWrite = reinterpret_cast<FlashWriteFn>(abi::FindExport(module, "OldTevraSFWrite"));
	auto spiRead = reinterpret_cast<FlashReadFn>(abi::FindExport(module, "TevraSFRead"));
	auto fwWrite =
	    reinterpret_cast<FirmwareWriteFn>(abi::FindExport(module, "CustomTevraSFWrite"));
	auto fwRead =
	    reinterpret_cast<FirmwareReadFn>(abi::FindExport(module, "CustomTevraSFRead"));
	// One line reports the lookup as a whole; the test below then leaves before a missing export
	// could be called.
	Check(spiWrite && oldWrite && spiRead && fwWrite && fwRead,
	      "GetProcAddress finds the flash exports");
	if (!spiWrite || !oldWrite || !spiRead || !fwWrite || !fwRead)
		return;
	auto board = tevra::sim::MakeDefaultBoard();
	void *device = board->device();
	// The step of 7 is odd, so the values 3, 10, 17 and so on repeat only after 256 bytes, and
	// data shifted by less than that does not compare equal.
	uint8_t image[300];
	for (unsigned i = 0; i < sizeof(image); ++i)
		image[i] = uint8_t(i * 7 + 3);
	uint8_t back[300] = {};

	// With pages of 256 bytes, 300 bytes from 0x12F0 split into 16, 256 and 28. Success is 1 for
	// the writes and for CustomTevraSFRead, but 0 for TevraSFRead in the checks below.
	Check(spiWrite(0x12F0, image, 300, device) == 1 && fwRead(0x12F0, back, 300, device) == 1 &&
	          std::memcmp(image, back, 300) == 0,
	      "TevraSFWrite across a page boundary reads back with CustomTevraSFRead");
	// Needed because back still holds the image from the check before: a read that stored nothing
	// would otherwise pass.
	std::memset(back, 0, sizeof(back));
	// 0x14000 is 81920, past 65535, so the address does not fit in 16 bits and a dropped upper
	// part would show.
	Check(fwWrite(0x14000, image, 64, device) == 1 && spiRead(0x14000, back, 64, device) == 0 &&
	          std::memcmp(image, back, 64) == 0,
	      "CustomTevraSFWrite above 64 KiB reads back with TevraSFRead");
	std::memset(back, 0, sizeof(back));
	Check(oldWrite(0x8000, image, 16, device) == 1 && spiRead(0x8000, back, 16, device) == 0 &&
	          std::memcmp(image, back, 16) == 0,
	      "OldTevraSFWrite reads back with TevraSFRead");
	Check(board->camera().outstandingReferences() == 0,
	      "the flash exports released every interface");
}

// A host's job on a camera it found: the filter of the device named, bound by the system's
// device enumerator, reads the ChipId and takes FILE into the flash at `offset` through the
// firmware, read back through the SPI engine.
void CheckVideoInputDevice(void *module, const char *name, const char *file, int32_t offset)
{
	auto read = reinterpret_cast<BufferFn>(abi::FindExport(module, "TevraBufferRead"));
	auto fwWrite =
	    reinterpret_cast<FirmwareWriteFn>(abi::FindExport(module, "CustomTevraSFWrite"));
	auto spiRead = reinterpret_cast<FlashReadFn>(abi::FindExport(module, "TevraSFRead"));
	// Binary mode keeps the runtime from translating line ends in the image. A file that cannot be
	// opened leaves the vector empty, which the check below reports.
	std::ifstream in(file, std::ios::binary);
	const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)),
	                                 std::istreambuf_iterator<char>());
	Check(read && fwWrite && spiRead && !image.empty(), "the exports and the image are there");
	if (!read || !fwWrite || !spiRead || image.empty())
		return;

	tevra::windows::VideoInputDevices devices;
	const std::vector<tevra::windows::VideoInputDevice> &found = devices.list();
	// The list's size stands for "not found". If several devices share the name, the last one is
	// taken.
	size_t index = found.size();
	for (size_t i = 0; i < found.size(); ++i)
		if (found[i].name == name)
			index = i;
	Check(index < found.size(), "the system device enumerator lists the camera");
	if (index == found.size())
		return;
	std::string error;
	void *filter = devices.bind(index, error);
	Check(filter != nullptr, ("BindToObject gives its capture filter " + error).c_str());
	if (!filter)
		return;
	// COM identity: the IUnknown of the filter and of its Kernel Streaming interface agree.
	auto *unknown = static_cast<tevra::IUnknown *>(filter);
	void *control = nullptr;
	void *identity = nullptr;
	// The second query goes through control, so it may run only after the first has succeeded. COM
	// requires an object to give the same IUnknown pointer whichever interface is asked, which is
	// why comparing addresses is enough.
	Check(unknown->QueryInterface(&tevra::IID_IKsControl, &control) == tevra::S_OK &&
	          static_cast<tevra::IUnknown *>(control)->QueryInterface(
	              &tevra::IID_IUnknown, &identity) == tevra::S_OK &&
	          identity == filter,
	      "IKsControl of the bound filter leads back to the filter's IUnknown");
	// Each successful QueryInterface added a reference. Both are given back here even when the
	// check failed halfway, and the null starting values tell which were obtained.
	if (identity)
		static_cast<tevra::IUnknown *>(identity)->Release();
	if (control)
		static_cast<tevra::IUnknown *>(control)->Release();
	uint8_t chipId = 0;
	// The expected value is the simulated controller's default, so this mode passes only with a
	// device that reports that same id.
	Check(read(tevra::ChipIdRegister, &chipId, filter) == 1 &&
	          chipId == tevra::sim::DefaultControllerProfile().chipId,
	      "TevraBufferRead reads the ChipId through the bound filter");
	std::vector<uint8_t> back(image.size());
	// The exports take the length as a signed 32-bit number.
	const int32_t length = int32_t(image.size());
	Check(fwWrite(offset, image.data(), length, filter) == 1 &&
	          spiRead(offset, back.data(), length, filter) == 0 && back == image,
	      "CustomTevraSFWrite writes the image; TevraSFRead reads it back");
	// Last, since every call above was handed this filter.
	tevra::windows::VideoInputDevices::release(filter);
}

} // namespace

int main(int argc, char **argv)
{
	// Six arguments are the program, DLL, switch, device name, file and offset. The count is
	// tested first, so argv[2] is read only when it exists.
	const bool videoInput = argc == 6 && std::strcmp(argv[2], "--video-input") == 0;
	if (argc != 3 && !videoInput) {
		std::printf("usage: abi_host DLL NAME,NAME,...\n"
		            "       abi_host DLL --video-input DEVICE-NAME FILE OFFSET\n");
		return 2;
	}
	void *module = abi::LoadModule(argv[1]);
	Check(module != nullptr, "LoadLibrary");
	if (!module)
		return 1;
	if (videoInput) {
		// Base 0 lets the offset be written either way: 0x8000 and 32768 mean the same, while a
		// leading 0 alone means octal. Text that is no number gives 0.
		CheckVideoInputDevice(module, argv[3], argv[4],
		                      int32_t(std::strtol(argv[5], nullptr, 0)));
		Check(abi::UnloadModule(module), "FreeLibrary");
		std::printf("%d passed, %d failed\n", passes, failures);
		return failures ? 1 : 0;
	}

	std::set<std::string> exported = abi::ExportedNames(module);
	// The sets must be equal, so an extra export fails as well as a missing one. The names are
	// printed afterwards to show which it was.
	Check(exported == Split(argv[2]), "the export table holds exactly the expected names");
	for (const std::string &name : exported)
		std::printf("  export %s\n", name.c_str());

	auto read = reinterpret_cast<BufferFn>(abi::FindExport(module, "TevraBufferRead"));
	auto write = reinterpret_cast<BufferFn>(abi::FindExport(module, "TevraBufferWrite"));
	Check(read && write, "GetProcAddress finds the register exports");
	if (read && write) {
		tevra::sim::Camera camera;
		// Must be on before the first call, because the trace keeps nothing until asked and the
		// count below would stay 0.
		camera.trace().record(true);
		// Puts the value straight into the simulated register, so the read has a known answer that
		// did not come through the DLL.
		camera.registers().poke(0x101F, 0x32);
		uint8_t value = 0;
		Check(read(0x101F, &value, camera.device()) == 1 && value == 0x32,
		      "TevraBufferRead reads the simulated camera through its COM vtables");
		value = 0xA5;
		// peek() looks at the register itself, so the write is confirmed without relying on the
		// DLL's own read.
		Check(write(0x2000, &value, camera.device()) == 1 &&
		          camera.registers().peek(0x2000) == 0xA5,
		      "TevraBufferWrite writes it");
		// With the primary path refusing, a read can succeed only by another route.
		camera.config().primary.mode = tevra::sim::ServiceMode::Refuse;
		// value still holds 0xA5 from the write, so 0x32 must have been read anew. The count
		// covers every call recorded on this camera, the first read and write included.
		Check(read(0x101F, &value, camera.device()) == 1 && value == 0x32 &&
		          camera.trace().count(tevra::sim::CallKind::KsProperty) == 2,
		      "the extension-unit fall-back works across the module boundary");
		Check(read(0x101F, nullptr, camera.device()) == 0, "a null data pointer fails");
		Check(camera.outstandingReferences() == 0, "every interface was released");
	}
	CheckSensorExports(module);
	CheckFlashExports(module);
	// Function pointers taken from the module are dead after this, so it follows the last check
	// that calls one.
	Check(abi::UnloadModule(module), "FreeLibrary");
	std::printf("%d passed, %d failed\n", passes, failures);
	return failures ? 1 : 0;
}
