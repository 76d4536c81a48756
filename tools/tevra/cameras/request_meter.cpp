// MeterRequests: forwarding COM objects that count and trace each request on its way through.
#include "tools/tevra/cameras/request_meter.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com_interfaces.h"
#include "platform/ks_guids.h"
#include "tools/tevra/cameras/trace_file.h"
#include "files/file_names.h"

namespace tevra::tool {

namespace {

// A run of this many zero bytes or more is written as its count between dots.
constexpr ULONG ZeroRunShortened = 4;

// What every forwarder of one camera shares: the count, and where the lines go.
struct Meter {
	uint64_t requests = 0;
	std::FILE *trace = nullptr;
	bool verbose = false;
	Device *camera = nullptr; // its own clock, where it keeps one, times the lines
	std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

	double milliseconds() const
	{
		// The camera's clock is asked anew for each line, 1500 us giving 1.500; without one, the
		// time runs from the creation of this Meter.
		if (const std::optional<uint64_t> us = camera ? camera->clockUs() : std::nullopt)
			return double(*us) / 1000;
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
		                                                 start)
		    .count();
	}

	void log(const char *kind, const GUID &set, ULONG id, const ULONG *node, const void *data,
	         ULONG length, HRESULT result)
	{
		// Counted before the early return, so requests() is right without a trace too. The first
		// request has number 0.
		const uint64_t number = requests++;
		if (!trace && !verbose)
			return;
		// Holds the bounded fields alone, which come to fewer than 100 characters, so `used` stays
		// inside the buffer. The data has no such bound and goes into the string.
		char line[160];
		int used = std::snprintf(line, sizeof(line), "%llu %.3f %s %08X:%u",
		                         (unsigned long long)number, milliseconds(), kind,
		                         unsigned(set.Data1), unsigned(id));
		if (node)
			used += std::snprintf(line + used, sizeof(line) - size_t(used), "@%u",
			                      unsigned(*node));
		used += std::snprintf(line + used, sizeof(line) - size_t(used), " %u ",
		                      unsigned(length));
		std::string text(line, size_t(used));
		const uint8_t *bytes = static_cast<const uint8_t *>(data);
		ULONG shown = bytes ? length : 0;
		// Trailing zeros are dropped, but the length printed before them is still the full one, so
		// a reader can tell how many there were.
		while (shown && bytes[shown - 1] == 0)
			--shown;
		static const char digits[] = "0123456789ABCDEF";
		// The 8 bytes 01 00 00 00 00 00 02 00 come out as "01.5.02": the last zero is already cut,
		// and the run of five is shortened. In a shorter run each zero is written as "00".
		for (ULONG i = 0; i < shown;) {
			ULONG zeros = 0;
			while (i + zeros < shown && bytes[i + zeros] == 0)
				++zeros;
			if (zeros >= ZeroRunShortened) {
				char run[16];
				std::snprintf(run, sizeof(run), ".%u.", unsigned(zeros));
				text += run;
				i += zeros;
				continue;
			}
			text += digits[bytes[i] >> 4];
			text += digits[bytes[i] & 0xF];
			++i;
		}
		// A dash stands for null data, no data and data that is all zeros.
		if (!shown)
			text += '-';
		// Other success codes are written as numbers too: S_FALSE gives 00000001.
		if (result == S_OK) {
			text += " ok\n";
		} else {
			char code[16];
			std::snprintf(code, sizeof(code), " %08X\n", unsigned(result));
			text += code;
		}
		if (trace)
			std::fputs(text.c_str(), trace);
		if (verbose)
			std::fputs(text.c_str(), stderr);
	}
};

// One interface of the camera's, wrapped: it forwards every call to `inner_` and logs the
// requests. Interfaces it does not know are handed out as they are.
class Forwarder final : public IKsPropertySet, public IKsControl, public IKsTopologyInfo
{
public:
	// Takes over one reference to `inner`, given back in the last Release(). The node number is
	// copied, because callers pass the address of a local variable.
	Forwarder(Meter &meter, IUnknown *inner, const ULONG *node)
	    : meter_(meter), inner_(inner), hasNode_(node != nullptr), node_(node ? *node : 0)
	{
	}

	// IUnknown is a base three times over, so the cast must name one of them.
	IUnknown *root() { return static_cast<IKsPropertySet *>(this); }

	// IUnknown, the same for the three bases.
	HRESULT TEVRA_STDCALL QueryInterface(const GUID *iid, void **out) override
	{
		void *found = nullptr;
		const HRESULT result = inner_->QueryInterface(iid, &found);
		// An interface queried from a node's forwarder inherits the node, so its lines keep their
		// "@node".
		if (out)
			*out = wrap(iid, found, result, hasNode_ ? &node_ : nullptr);
		return result;
	}
	ULONG TEVRA_STDCALL AddRef() override { return ++references_; }
	ULONG TEVRA_STDCALL Release() override
	{
		// Kept in a local, because the field is gone after `delete this`.
		const ULONG left = --references_;
		if (left == 0) {
			inner_->Release();
			delete this;
		}
		return left;
	}

	// IKsPropertySet
	HRESULT TEVRA_STDCALL Set(const GUID *set, DWORD id, void *instanceData,
	                          DWORD instanceLength, void *propertyData,
	                          DWORD dataLength) override
	{
		const HRESULT result = as<IKsPropertySet>()->Set(
		    set, id, instanceData, instanceLength, propertyData, dataLength);
		// Logged after the call, since the line ends with its result; the number is therefore
		// given when the request returns.
		meter_.log("Set", *set, id, node(), propertyData, dataLength, result);
		return result;
	}
	HRESULT TEVRA_STDCALL Get(const GUID *set, DWORD id, void *instanceData,
	                          DWORD instanceLength, void *propertyData, DWORD dataLength,
	                          DWORD *bytesReturned) override
	{
		const HRESULT result = as<IKsPropertySet>()->Get(
		    set, id, instanceData, instanceLength, propertyData, dataLength, bytesReturned);
		// Before the call the buffer would not hold the answer yet. The length written is the one
		// asked for, not *bytesReturned.
		meter_.log("Get", *set, id, node(), propertyData, dataLength, result);
		return result;
	}
	HRESULT TEVRA_STDCALL QuerySupported(const GUID *set, DWORD id, DWORD *typeSupport) override
	{
		// Passed on without being counted or logged, as are the topology questions below.
		return as<IKsPropertySet>()->QuerySupported(set, id, typeSupport);
	}

	// IKsControl
	HRESULT TEVRA_STDCALL KsProperty(KSPROPERTY *property, ULONG propertyLength, void *data,
	                                 ULONG dataLength, ULONG *bytesReturned) override
	{
		const HRESULT result = as<IKsControl>()->KsProperty(property, propertyLength, data,
		                                                    dataLength, bytesReturned);
		const ULONG flags = property ? property->Flags : 0;
		// The set flag is tested first, so a property with both flags is written as KsSet.
		logKs(flags & KSPROPERTY_TYPE_SET   ? "KsSet"
		      : flags & KSPROPERTY_TYPE_GET ? "KsGet"
		                                    : "Ks",
		      property, propertyLength, data, dataLength, result);
		return result;
	}
	HRESULT TEVRA_STDCALL KsMethod(KSMETHOD *method, ULONG methodLength, void *data,
	                               ULONG dataLength, ULONG *bytesReturned) override
	{
		const HRESULT result = as<IKsControl>()->KsMethod(method, methodLength, data,
		                                                  dataLength, bytesReturned);
		// KSMETHOD and KSEVENT have the same layout as KSPROPERTY, so logKs serves all three.
		logKs("KsMethod", method, methodLength, data, dataLength, result);
		return result;
	}
	HRESULT TEVRA_STDCALL KsEvent(KSEVENT *event, ULONG eventLength, void *data,
	                              ULONG dataLength, ULONG *bytesReturned) override
	{
		const HRESULT result =
		    as<IKsControl>()->KsEvent(event, eventLength, data, dataLength, bytesReturned);
		logKs("KsEvent", event, eventLength, data, dataLength, result);
		return result;
	}

	// IKsTopologyInfo: the node instances it creates are wrapped too.
	HRESULT TEVRA_STDCALL get_NumCategories(DWORD *count) override
	{
		return as<IKsTopologyInfo>()->get_NumCategories(count);
	}
	HRESULT TEVRA_STDCALL get_Category(DWORD index, GUID *category) override
	{
		return as<IKsTopologyInfo>()->get_Category(index, category);
	}
	HRESULT TEVRA_STDCALL get_NumConnections(DWORD *count) override
	{
		return as<IKsTopologyInfo>()->get_NumConnections(count);
	}
	HRESULT TEVRA_STDCALL get_ConnectionInfo(DWORD index, void *connection) override
	{
		return as<IKsTopologyInfo>()->get_ConnectionInfo(index, connection);
	}
	HRESULT TEVRA_STDCALL get_NodeName(DWORD nodeId, WCHAR *name, DWORD bufferSize,
	                                   DWORD *nameLength) override
	{
		return as<IKsTopologyInfo>()->get_NodeName(nodeId, name, bufferSize, nameLength);
	}
	HRESULT TEVRA_STDCALL get_NumNodes(DWORD *count) override
	{
		return as<IKsTopologyInfo>()->get_NumNodes(count);
	}
	HRESULT TEVRA_STDCALL get_NodeType(DWORD nodeId, GUID *type) override
	{
		return as<IKsTopologyInfo>()->get_NodeType(nodeId, type);
	}
	HRESULT TEVRA_STDCALL CreateNodeInstance(DWORD nodeId, const GUID *iid, void **out) override
	{
		void *found = nullptr;
		const HRESULT result =
		    as<IKsTopologyInfo>()->CreateNodeInstance(nodeId, iid, &found);
		// The creation itself is not logged, but the new instance's requests carry this node
		// number.
		const ULONG node = nodeId;
		if (out)
			*out = wrap(iid, found, result, &node);
		return result;
	}

private:
	template <typename Interface>
	Interface *as()
	{
		// An unchecked cast: `inner_` was obtained for one interface. A caller may use just the
		// methods of the interface it asked for, although this class implements three.
		return static_cast<Interface *>(inner_);
	}

	// Null rather than 0 for "no node", because 0 is a node number as well and prints as "@0".
	const ULONG *node() const { return hasNode_ ? &node_ : nullptr; }

	// A KsProperty names its node in a KSP_NODE; what it moved is the data it sent for a set
	// and the data it got back otherwise.
	void logKs(const char *kind, const KSPROPERTY *property, ULONG propertyLength,
	           const void *data, ULONG dataLength, HRESULT result)
	{
		ULONG nodeId = node_;
		const ULONG *shown = node();
		// The length shows whether the caller passed the longer KSP_NODE; a NodeId read from a
		// plain KSPROPERTY would lie past its end. A node named there wins over the forwarder's
		// own.
		if (property && propertyLength >= sizeof(KSP_NODE)) {
			nodeId = reinterpret_cast<const KSP_NODE *>(property)->NodeId;
			shown = &nodeId;
		}
		// A null property is still counted, and written as 00000000:0.
		static const GUID none{};
		meter_.log(kind, property ? property->Set : none, property ? property->Id : 0,
		           shown, data, dataLength, result);
	}

	// The interface `found` that a call handed out, wrapped when it is one of the three.
	void *wrap(const GUID *iid, void *found, HRESULT result, const ULONG *node)
	{
		if (result != S_OK || !found || !iid)
			return found;
		const bool known = *iid == IID_IKsPropertySet || *iid == IID_IKsControl ||
		                   *iid == IID_IKsTopologyInfo || *iid == IID_IUnknown;
		if (!known)
			return found;
		// No AddRef here: the forwarder takes the reference that came with `found`.
		auto *forwarder = new Forwarder(meter_, static_cast<IUnknown *>(found), node);
		// The caller gets a void pointer and uses it as the interface it asked for, so it must
		// point at that very base. Each base has its own vtable, and a pointer to another one
		// would call the wrong methods.
		if (*iid == IID_IKsControl)
			return static_cast<IKsControl *>(forwarder);
		if (*iid == IID_IKsTopologyInfo)
			return static_cast<IKsTopologyInfo *>(forwarder);
		return static_cast<IKsPropertySet *>(forwarder);
	}

	// Owned by the MeteredDevice, so no forwarder may be used after that device is gone.
	Meter &meter_;
	IUnknown *inner_;
	bool hasNode_;
	ULONG node_;
	ULONG references_ = 1;
};

// Joins a camera with its Meter and trace file. The library's requests go through object(); the
// other calls pass to the camera, apart from the count and the trace stream, which are kept here.
class MeteredDevice : public Device
{
public:
	MeteredDevice(std::unique_ptr<Device> inner, const GlobalOptions &options)
	    : inner_(std::move(inner))
	{
		meter_.verbose = options.verbose;
		// Taken from the member, as the parameter `inner` is empty after the move.
		meter_.camera = inner_.get();
		if (!options.trace.empty()) {
			trace_.emplace(options.trace);
			meter_.trace = trace_->get();
		}
	}
	~MeteredDevice() override
	{
		// Runs before the members are destroyed, while the camera and the meter that the forwarder
		// refers to still exist.
		if (root_)
			root_->Release();
	}

	// The camera's own object, wrapped once: the library borrows it for each request.
	void *object() override
	{
		void *inner = inner_->object();
		if (!inner)
			return nullptr;
		// If the camera hands out a different object than last time, the old forwarder is dropped
		// and the new object wrapped. The count runs on, since it lives in `meter_`.
		if (!root_ || innerRoot_ != inner) {
			if (root_)
				root_->Release();
			// object() only lends its pointer, and the forwarder releases one reference at its
			// end, so that reference is added here.
			static_cast<IUnknown *>(inner)->AddRef();
			innerRoot_ = inner;
			root_ = new Forwarder(meter_, static_cast<IUnknown *>(inner), nullptr);
		}
		return root_->root();
	}
	// Requests sent through the object of the device returned here bypass the meter.
	Device &open() override { return inner_->open(); }
	std::optional<uint64_t> requests() override { return meter_.requests; }
	std::optional<uint64_t> clockUs() override { return inner_->clockUs(); }
	std::optional<std::string> fittedFlashPart() override { return inner_->fittedFlashPart(); }
	void prepareChanges() override { inner_->prepareChanges(); }
	void close() override
	{
		inner_->close();
		if (trace_) {
			// Cleared before the check, so that a request sent after close() is counted but adds
			// nothing to the file.
			meter_.trace = nullptr;
			trace_->check();
		}
	}
	void letGo() override { inner_->letGo(); }
	void takeBack() override { inner_->takeBack(); }
	std::vector<std::string> notes() const override { return inner_->notes(); }
	std::FILE *traceStream() override { return trace_ ? trace_->get() : nullptr; }

private:
	std::unique_ptr<Device> inner_;
	Meter meter_;
	std::optional<TraceFile> trace_;
	void *innerRoot_ = nullptr;
	Forwarder *root_ = nullptr;
};

} // namespace

std::unique_ptr<Device> MeterRequests(std::unique_ptr<Device> inner, const GlobalOptions &options)
{
	return std::make_unique<MeteredDevice>(std::move(inner), options);
}

} // namespace tevra::tool
