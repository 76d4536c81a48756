// Every export called as a host would: its arguments, an exact-size buffer, what it cost.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/camera.h"
#include "tevra/tevra.h"

namespace tevra::test {

enum class Export {
	TevraBufferRead,
	TevraBufferWrite,
	CustomI2CBufferRead,
	CustomI2CBufferWrite,
	ReadDataFormI2cSensor,
	WriteDataToI2cSensor,
	TevraSFRead,
	TevraSFWrite,
	OldTevraSFWrite,
	CustomTevraSFRead,
	CustomTevraSFWrite,
};

constexpr Export AllExports[] = {
    Export::TevraBufferRead,      Export::TevraBufferWrite,      Export::CustomI2CBufferRead,
    Export::CustomI2CBufferWrite, Export::ReadDataFormI2cSensor, Export::WriteDataToI2cSensor,
    Export::TevraSFRead,          Export::TevraSFWrite,          Export::OldTevraSFWrite,
    Export::CustomTevraSFRead,    Export::CustomTevraSFWrite,
};

inline const char *ExportName(Export e)
{
	switch (e) {
	case Export::TevraBufferRead:
		return "TevraBufferRead";
	case Export::TevraBufferWrite:
		return "TevraBufferWrite";
	case Export::CustomI2CBufferRead:
		return "CustomI2CBufferRead";
	case Export::CustomI2CBufferWrite:
		return "CustomI2CBufferWrite";
	case Export::ReadDataFormI2cSensor:
		return "ReadDataFormI2cSensor";
	case Export::WriteDataToI2cSensor:
		return "WriteDataToI2cSensor";
	case Export::TevraSFRead:
		return "TevraSFRead";
	case Export::TevraSFWrite:
		return "TevraSFWrite";
	case Export::OldTevraSFWrite:
		return "OldTevraSFWrite";
	case Export::CustomTevraSFRead:
		return "CustomTevraSFRead";
	case Export::CustomTevraSFWrite:
		return "CustomTevraSFWrite";
	}
	return "?";
}

inline bool IsFlashExport(Export e)
{
	return e == Export::TevraSFRead || e == Export::TevraSFWrite ||
	       e == Export::OldTevraSFWrite || e == Export::CustomTevraSFRead ||
	       e == Export::CustomTevraSFWrite;
}

// The arguments of one call. `count` is the byte count of the sensor block transfers and
// `length` the signed length of the flash exports; `fill` is what the caller's buffer holds
// before the call (for a write: the data). A short buffer is smaller than the length says,
// for arguments the export must refuse without touching the buffer.
struct ExportArgs {
	uint32_t address = 0; // the flash exports take it as a signed 32-bit address
	uint32_t addressWidth = 0;
	uint32_t dataWidth = 0;
	uint8_t slave = 0;
	uint32_t count = 0;
	int32_t length = 0;
	std::vector<uint8_t> fill;
	bool nullBuffer = false;
	bool nullDevice = false;
	size_t shortBuffer = 0; // nonzero: the buffer's size, below the length
};

// What one call did.
struct ExportRun {
	int64_t result = 0;
	std::vector<uint8_t> before; // the caller's buffer before the call
	std::vector<uint8_t> after;  // and after it
	std::vector<sim::Call> calls;
	uint64_t requests = 0;
	uint64_t elapsedUs = 0;
	uint64_t sleptMs = 0;
	int references = 0;
};

// Bytes of the caller's buffer: exactly what the contract lets the export touch.
inline size_t BufferBytes(Export e, const ExportArgs &args)
{
	if (args.shortBuffer)
		return args.shortBuffer;
	switch (e) {
	case Export::TevraBufferRead:
	case Export::TevraBufferWrite:
		return 1;
	case Export::CustomI2CBufferRead:
	case Export::CustomI2CBufferWrite:
		return sizeof(uint32_t);
	case Export::ReadDataFormI2cSensor:
	case Export::WriteDataToI2cSensor:
		return args.count;
	case Export::TevraSFRead:
	case Export::TevraSFWrite:
	case Export::OldTevraSFWrite:
	case Export::CustomTevraSFRead:
	case Export::CustomTevraSFWrite:
		return size_t(std::max(args.length, 0));
	}
	return 0;
}

// Calls the export with a heap buffer of exactly its size, so that the sanitizers catch any
// access past it, and records what the camera saw.
inline ExportRun RunExport(Export e, const ExportArgs &args, sim::Camera &camera)
{
	size_t size = BufferBytes(e, args);
	// Allocated as a 32-bit word where the export takes one, so the pointer is aligned.
	std::unique_ptr<uint32_t> word(new uint32_t(0));
	std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
	uint8_t *buffer = e == Export::CustomI2CBufferRead || e == Export::CustomI2CBufferWrite
	                      ? reinterpret_cast<uint8_t *>(word.get())
	                      : bytes.get();
	for (size_t i = 0; i < size; ++i)
		buffer[i] = i < args.fill.size() ? args.fill[i] : uint8_t(0xA5 ^ i);

	ExportRun run;
	run.before.assign(buffer, buffer + size);
	void *device = args.nullDevice ? nullptr : camera.device();
	uint8_t *data = args.nullBuffer ? nullptr : buffer;
	uint32_t *value = args.nullBuffer ? nullptr : word.get();
	int32_t address = int32_t(args.address);
	size_t firstCall = camera.trace().calls.size();
	uint64_t requestsBefore = camera.requestCount();
	uint64_t startUs = camera.clock().nowUs();
	uint64_t sleptBefore = camera.clock().sleptMs();

	switch (e) {
	case Export::TevraBufferRead:
		run.result = TevraBufferRead(args.address, data, device);
		break;
	case Export::TevraBufferWrite:
		run.result = TevraBufferWrite(args.address, data, device);
		break;
	case Export::CustomI2CBufferRead:
		run.result = CustomI2CBufferRead(args.address, args.addressWidth, value,
		                                 args.dataWidth, args.slave, device);
		break;
	case Export::CustomI2CBufferWrite:
		run.result = CustomI2CBufferWrite(args.address, args.addressWidth, value,
		                                  args.dataWidth, args.slave, device);
		break;
	case Export::ReadDataFormI2cSensor:
		run.result =
		    ReadDataFormI2cSensor(args.slave, args.address, data, args.count, device);
		break;
	case Export::WriteDataToI2cSensor:
		run.result =
		    WriteDataToI2cSensor(args.slave, args.address, data, args.count, device);
		break;
	case Export::TevraSFRead:
		run.result = TevraSFRead(address, data, args.length, device);
		break;
	case Export::TevraSFWrite:
		run.result = TevraSFWrite(address, data, args.length, device);
		break;
	case Export::OldTevraSFWrite:
		run.result = OldTevraSFWrite(address, data, args.length, device);
		break;
	case Export::CustomTevraSFRead:
		run.result = CustomTevraSFRead(address, data, args.length, device);
		break;
	case Export::CustomTevraSFWrite:
		run.result = CustomTevraSFWrite(address, data, args.length, device);
		break;
	}

	run.after.assign(buffer, buffer + size);
	run.calls.assign(camera.trace().calls.begin() + std::ptrdiff_t(firstCall),
	                 camera.trace().calls.end());
	run.requests = camera.requestCount() - requestsBefore;
	run.elapsedUs = camera.clock().nowUs() - startUs;
	run.sleptMs = camera.clock().sleptMs() - sleptBefore;
	run.references = camera.outstandingReferences();
	return run;
}

} // namespace tevra::test
