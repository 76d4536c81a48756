// The COM server's entry points: the class object that creates the simulated camera's filter.
#include <windows.h>

#include <new>

#include "sim/simcam/capture_filter.h"
#include "sim/simcam/simcam_ids.h"

namespace tevra::simcam {
namespace {

// Compares field by field because ClassId is this project's own struct, not the Windows GUID type.
// All eight bytes of data4 have to match too.
bool IsOurClass(REFCLSID classId)
{
	const ClassId &ours = SimCamClassId;
	if (classId.Data1 != ours.data1 || classId.Data2 != ours.data2 ||
	    classId.Data3 != ours.data3)
		return false;
	for (int i = 0; i < 8; ++i)
		if (classId.Data4[i] != ours.data4[i])
			return false;
	return true;
}

// One static class object; its references do not keep the module loaded, its locks do.
class ClassFactory final : public IClassFactory
{
public:
	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
	{
		if (!out)
			return E_POINTER;
		if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
			*out = static_cast<IClassFactory *>(this);
			return S_OK;
		}
		*out = nullptr;
		return E_NOINTERFACE;
	}
	// Both counts are constants because the object is static: no Release ever deletes it, and
	// QueryInterface can hand it out without counting.
	ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
	ULONG STDMETHODCALLTYPE Release() override { return 1; }

	HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override
	{
		if (!out)
			return E_POINTER;
		*out = nullptr;
		if (outer)
			return CLASS_E_NOAGGREGATION;
		CaptureFilter *filter = nullptr;
		try {
			filter = new CaptureFilter();
		} catch (const std::bad_alloc &) {
			return E_OUTOFMEMORY;
		}
		// The filter is born with one reference. A successful QueryInterface adds the caller's,
		// and Release then drops the first, leaving 1. For an unsupported iid the count goes from
		// 1 to 0, so Release deletes the filter.
		const HRESULT result = filter->QueryInterface(iid, out);
		filter->Release();
		return result;
	}
	HRESULT STDMETHODCALLTYPE LockServer(WINBOOL lock) override
	{
		// Shares its counter with the CaptureFilter constructor and destructor, so a lock or a
		// living filter is enough to make DllCanUnloadNow answer S_FALSE.
		if (lock)
			InterlockedIncrement(&ModuleReferences);
		else
			InterlockedDecrement(&ModuleReferences);
		return S_OK;
	}
};

ClassFactory Factory;

} // namespace
} // namespace tevra::simcam

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId, REFIID iid, void **out)
{
	if (!out)
		return E_POINTER;
	*out = nullptr;
	if (!tevra::simcam::IsOurClass(classId))
		return CLASS_E_CLASSNOTAVAILABLE;
	return tevra::simcam::Factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
	return tevra::simcam::ModuleReferences == 0 ? S_OK : S_FALSE;
}
