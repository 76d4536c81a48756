// The simulated camera's capture filter: the COM object that the class factory creates.
#pragma once

#include <windows.h>

#include <ocidl.h>
#include <strmif.h>

#include "sim/simcam/simulated_camera.h"

namespace tevra::simcam {

// Objects and class-factory locks alive in this module, for DllCanUnloadNow.
extern LONG ModuleReferences;

// IBaseFilter as far as enumeration and binding need it, IPersistPropertyBag for the values
// of the camera's instance key, and the simulator's Kernel Streaming interfaces. Every
// QueryInterface, on any of them, answers for this one object.
class CaptureFilter final : public IBaseFilter, public IPersistPropertyBag
{
public:
	CaptureFilter();
	~CaptureFilter();

	// IUnknown
	HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override;
	ULONG STDMETHODCALLTYPE AddRef() override;
	ULONG STDMETHODCALLTYPE Release() override;

	// IPersist, shared by both bases.
	HRESULT STDMETHODCALLTYPE GetClassID(CLSID *classId) override;

	// IMediaFilter
	HRESULT STDMETHODCALLTYPE Stop() override;
	HRESULT STDMETHODCALLTYPE Pause() override;
	HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
	HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE *state) override;
	HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock *clock) override;
	HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock **clock) override;

	// IBaseFilter
	HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins **pins) override;
	HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin **pin) override;
	HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO *info) override;
	HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
	HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR *vendorInfo) override;

	// IPersistPropertyBag
	HRESULT STDMETHODCALLTYPE InitNew() override;
	HRESULT STDMETHODCALLTYPE Load(IPropertyBag *bag, IErrorLog *log) override;
	HRESULT STDMETHODCALLTYPE Save(IPropertyBag *bag, WINBOOL clearDirty,
	                               WINBOOL saveAll) override;

private:
	LONG references_ = 1;
	SimulatedCamera camera_;
	IFilterGraph *graph_ = nullptr; // not held: the graph holds its filters
	WCHAR name_[MAX_FILTER_NAME] = {};
	bool loaded_ = false;
};

} // namespace tevra::simcam
