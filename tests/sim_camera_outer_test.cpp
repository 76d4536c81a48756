// A simulated camera inside an outer COM object, as the COM server's filter holds it, and the
// USB ids that the Windows finder reads from a device path.
#include <gtest/gtest.h>

#include "devices/windows/video_input_devices.h"
#include "platform/ks_guids.h"
#include "sim/camera.h"
#include "sim/com_objects.h"

namespace tevra::test {
namespace {

// An interface of the outer object's own, which the camera does not know.
constexpr GUID IID_OuterOnly = {
    0x0BADF00D, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

class Outer final : public IUnknown
{
public:
	HRESULT TEVRA_STDCALL QueryInterface(const GUID *iid, void **out) override
	{
		++queries;
		if (*iid == IID_IUnknown || *iid == IID_OuterOnly) {
			AddRef();
			*out = this;
			return S_OK;
		}
		*out = nullptr;
		return E_NOINTERFACE;
	}
	ULONG TEVRA_STDCALL AddRef() override { return ULONG(++references); }
	ULONG TEVRA_STDCALL Release() override { return ULONG(--references); }

	int references = 0;
	int queries = 0;
};

// Returns null unless the answer is exactly S_OK. A non-null result carries a reference that the
// caller must release, or the final counts will not reach zero.
template <typename Interface>
Interface *Query(void *from, const GUID &iid)
{
	void *out = nullptr;
	return static_cast<IUnknown *>(from)->QueryInterface(&iid, &out) == S_OK
	           ? static_cast<Interface *>(out)
	           : nullptr;
}

TEST(SimCameraOuterTest, EveryQueryInterfaceLeadsBackToTheOuterObject)
{
	sim::Camera camera;
	Outer outer;
	// Set before any interface is requested, so that every reference taken below is counted on the
	// outer object.
	camera.setOuter(&outer);

	auto *control = Query<IKsControl>(camera.device(), IID_IKsControl);
	ASSERT_NE(control, nullptr);
	EXPECT_EQ(outer.references, 1) << "a camera interface holds the outer object";
	// From a camera interface: IUnknown and the outer's own interfaces are the outer's.
	for (const GUID &iid : {IID_IUnknown, IID_OuterOnly}) {
		// The identity must be the outer object's own pointer: COM compares IUnknown pointers to
		// decide whether two interfaces belong to one object. Each pass releases what it got,
		// leaving only the reference held through `control`.
		IUnknown *unknown = Query<IUnknown>(control, iid);
		EXPECT_EQ(unknown, &outer);
		if (unknown)
			unknown->Release();
	}
	auto *propertySet = Query<IKsPropertySet>(control, IID_IKsPropertySet);
	ASSERT_NE(propertySet, nullptr);
	// The two queries are the loop's two passes; asking for IKsPropertySet added none.
	EXPECT_EQ(outer.queries, 2) << "the camera answers its own interfaces itself";
	// Starts non-null so that the check below proves a failed query clears it.
	void *none = &outer;
	EXPECT_EQ(control->QueryInterface(&KSNODETYPE_DEV_SPECIFIC, &none), E_NOINTERFACE);
	EXPECT_EQ(none, nullptr);

	// Node instances hold the outer object too, and let it go on release.
	auto *topology = Query<IKsTopologyInfo>(propertySet, IID_IKsTopologyInfo);
	ASSERT_NE(topology, nullptr);
	// One reference each for `control`, `propertySet` and `topology`; the node instance below
	// makes it four.
	EXPECT_EQ(outer.references, 3);
	void *node = nullptr;
	ASSERT_EQ(topology->CreateNodeInstance(1, &IID_IKsControl, &node), S_OK);
	EXPECT_EQ(outer.references, 4);
	static_cast<IKsControl *>(node)->Release();
	EXPECT_EQ(outer.references, 3);

	topology->Release();
	propertySet->Release();
	control->Release();
	EXPECT_EQ(outer.references, 0);
	EXPECT_EQ(camera.outstandingReferences(), 0);
}

TEST(SimCameraOuterTest, InterfacesTheCameraHidesStayHiddenWithAnOuter)
{
	sim::Camera camera;
	Outer outer;
	camera.setOuter(&outer);
	// A hidden interface is still one the camera knows, so it refuses by itself. Passing the query
	// outwards could let the outer object answer for something the camera is meant to lack.
	camera.config().exposeControl = false;
	void *out = &outer;
	EXPECT_EQ(static_cast<IUnknown *>(camera.device())->QueryInterface(&IID_IKsControl, &out),
	          E_NOINTERFACE);
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(outer.queries, 0) << "the outer is not asked for a camera interface";
	EXPECT_EQ(outer.references, 0);
}

TEST(DevicePathUsbIdsTest, VidAndPidInAnyCase)
{
	// `vendor` and `product` are compared only when `found` is true; the failing rows leave them
	// zero as filler.
	struct Case {
		const char *path;
		bool found;
		uint16_t vendor, product;
	} cases[] = {
	    {"\\\\?\\usb#vid_1209&pid_000b&mi_00#7&1a2b&0&0000#{65e8773d-8f56-11d0-a3b9-"
	     "00a0c9223196}",
	     true, 0x1209, 0x000B},
	    {"\\\\?\\USB#VID_1209&PID_00aF#sim", true, 0x1209, 0x00AF},
	    {"\\\\?\\usb#vid_1209#no-product", false, 0, 0},
	    {"\\\\?\\usb#vid_209&pid_000b", false, 0, 0},  // three digits
	    {"\\\\?\\usb#vid_12g9&pid_000b", false, 0, 0}, // not hex
	    {"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\plain", false, 0, 0},
	    {"", false, 0, 0},
	};
	for (const Case &c : cases) {
		// No row expects 0xFFFF, so a value left alone can be told from a parsed one.
		uint16_t vendor = 0xFFFF, product = 0xFFFF;
		EXPECT_EQ(windows::ParseUsbIds(c.path, &vendor, &product), c.found) << c.path;
		if (c.found) {
			EXPECT_EQ(vendor, c.vendor) << c.path;
			EXPECT_EQ(product, c.product) << c.path;
		} else {
			// Holds even for the path with a valid vendor and no product: the vendor must not be
			// stored before the product has parsed too.
			EXPECT_EQ(vendor, 0xFFFF) << "untouched on failure: " << c.path;
		}
	}
}

TEST(DevicePathUsbIdsTest, SerialWhereThePathCarriesOne)
{
	const struct {
		const char *path;
		const char *serial;
	} cases[] = {
	    {"\\\\?\\usb#vid_1209&pid_000a#A1B2C3#{65e8773d-8f56-11d0-a3b9-00a0c9223196}", "A1B2C3"},
	    {"\\\\?\\USB#VID_1209&PID_000A#tevra-sim-Bench#{guid}", "tevra-sim-Bench"},
	    // A composite device's interface, and an id Windows made up: no serial.
	    {"\\\\?\\usb#vid_1209&pid_000b&mi_00#7&1a2b&0&0000#{guid}", ""},
	    {"\\\\?\\usb#vid_1209&pid_000b#5&2c3d&0&1#{guid}", ""},
	    {"\\\\?\\hid#vid_1209&pid_000b#SERIAL#{guid}", ""},
	    {"\\\\?\\usb#vid_1209&pid_000b#SERIAL", ""},
	    {"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\plain", ""},
	    {"", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(windows::SerialInPath(c.path), c.serial) << c.path;
}

} // namespace
} // namespace tevra::test
