// Every request the library sends to a camera, counted and written down: a wrapper around any
// camera's COM object, the same for a real camera and the simulated one.
#pragma once

#include <memory>

#include "tools/tevra/cameras/device.h"

namespace tevra::tool {

// `inner` with its object() wrapped: each property request through it is counted
// (requests()), and with --trace FILE or -v written as one compact line to the file or
// stderr: its number, the camera's time in ms, Set or Get (IKsPropertySet), KsSet, KsGet or
// Ks (a KsProperty by its flags), KsMethod or KsEvent, the property set's first word and the
// property id (and @node), the data length, the bytes sent (Set) or returned (Get, a KsProperty
// get) in hex up to the last non-zero byte, a run of four or more zero bytes as its count between
// dots (".20."), and the result
// ("ok" or the HRESULT). Throws UsageError when the trace cannot be
// made; close() fails the run (DeviceError) when it did not reach its file whole.
std::unique_ptr<Device> MeterRequests(std::unique_ptr<Device> inner, const GlobalOptions &options);

// About how many bytes one trace line takes: what the size a trace will grow to is told by.
constexpr uint64_t TraceLineBytes = 56;

} // namespace tevra::tool
