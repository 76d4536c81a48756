// CaptureFilter: identity, lifetime and the instance values of the simulated camera's filter.
#include "sim/simcam/capture_filter.h"

#include <cwchar>
#include <string>

#include "sim/simcam/simcam_ids.h"
#include "platform/moniker_properties.h"
#include "files/file_names.h"

namespace tevra::simcam {

LONG ModuleReferences = 0;

namespace {

CLSID ToClsid(const ClassId &id)
{
	CLSID out;
	out.Data1 = id.data1;
	out.Data2 = id.data2;
	out.Data3 = id.data3;
	for (int i = 0; i < 8; ++i)
		out.Data4[i] = id.data4[i];
	return out;
}

// A string value of the property bag, or empty when it has none.
std::wstring ReadString(IPropertyBag *bag, const wchar_t *name)
{
	VARIANT value;
	VariantInit(&value);
	value.vt = VT_BSTR;
	std::wstring out;
	if (bag->Read(name, &value, nullptr) == S_OK && value.vt == VT_BSTR && value.bstrVal)
		out = value.bstrVal;
	VariantClear(&value);
	return out;
}

} // namespace

CaptureFilter::CaptureFilter()
{
	InterlockedIncrement(&ModuleReferences);
	camera_.setOuter(static_cast<IUnknown *>(static_cast<IBaseFilter *>(this)));
	std::wcsncpy(name_, L"", MAX_FILTER_NAME);
}

CaptureFilter::~CaptureFilter()
{
	// A camera that was written to keeps what it holds for the next run, as `sim:state=`
	// does; Release has no way to report a failure, so a debugger hears of it.
	std::string error;
	if (!camera_.save(error))
		OutputDebugStringA(("tevra_simcam: " + error + "\n").c_str());
	InterlockedDecrement(&ModuleReferences);
}

HRESULT STDMETHODCALLTYPE CaptureFilter::QueryInterface(REFIID iid, void **out)
{
	if (!out)
		return E_POINTER;
	if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) ||
	    IsEqualIID(iid, IID_IMediaFilter) || IsEqualIID(iid, IID_IBaseFilter)) {
		*out = static_cast<IBaseFilter *>(this);
	} else if (IsEqualIID(iid, IID_IPersistPropertyBag)) {
		*out = static_cast<IPersistPropertyBag *>(this);
	} else {
		// The camera adds its reference to this object for the interface it hands out.
		return camera_.queryKsInterface(&iid, out);
	}
	AddRef();
	return S_OK;
}

ULONG STDMETHODCALLTYPE CaptureFilter::AddRef()
{
	return ULONG(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE CaptureFilter::Release()
{
	const LONG left = InterlockedDecrement(&references_);
	if (left == 0)
		delete this;
	return ULONG(left);
}

HRESULT STDMETHODCALLTYPE CaptureFilter::GetClassID(CLSID *classId)
{
	if (!classId)
		return E_POINTER;
	*classId = ToClsid(SimCamClassId);
	return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::Stop()
{
	return S_OK;
}

// The simulated camera streams no video: a graph cannot start it.
HRESULT STDMETHODCALLTYPE CaptureFilter::Pause()
{
	return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::Run(REFERENCE_TIME)
{
	return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::GetState(DWORD, FILTER_STATE *state)
{
	if (!state)
		return E_POINTER;
	*state = State_Stopped;
	return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::SetSyncSource(IReferenceClock *)
{
	return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::GetSyncSource(IReferenceClock **clock)
{
	if (!clock)
		return E_POINTER;
	*clock = nullptr;
	return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::EnumPins(IEnumPins **pins)
{
	if (pins)
		*pins = nullptr;
	return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::FindPin(LPCWSTR, IPin **pin)
{
	if (!pin)
		return E_POINTER;
	*pin = nullptr;
	return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

HRESULT STDMETHODCALLTYPE CaptureFilter::QueryFilterInfo(FILTER_INFO *info)
{
	if (!info)
		return E_POINTER;
	std::wcsncpy(info->achName, name_, MAX_FILTER_NAME);
	info->achName[MAX_FILTER_NAME - 1] = L'\0';
	info->pGraph = graph_;
	if (graph_)
		graph_->AddRef();
	return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
	graph_ = graph;
	std::wcsncpy(name_, name ? name : L"", MAX_FILTER_NAME);
	name_[MAX_FILTER_NAME - 1] = L'\0';
	return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::QueryVendorInfo(LPWSTR *vendorInfo)
{
	if (vendorInfo)
		*vendorInfo = nullptr;
	return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::InitNew()
{
	return S_OK;
}

// The device enumerator hands over the instance key's values when it binds the moniker:
// the camera's name and the state file that holds it.
HRESULT STDMETHODCALLTYPE CaptureFilter::Load(IPropertyBag *bag, IErrorLog *)
{
	if (!bag)
		return E_POINTER;
	// The camera's interfaces are out: it cannot become another one under its users.
	if (loaded_ || camera_.outstandingReferences() != 0)
		return E_UNEXPECTED;
	const std::wstring name = ReadString(bag, windows::FriendlyNameProperty);
	std::wcsncpy(name_, name.c_str(), MAX_FILTER_NAME);
	name_[MAX_FILTER_NAME - 1] = L'\0';
	const std::wstring stateFile = ReadString(bag, StateFileProperty);
	if (!stateFile.empty()) {
		std::string error;
		// The state-file code keeps names in UTF-8 and opens them through the wide calls.
		const std::string path = files::Utf8(stateFile.c_str());
		if (path.empty() || !camera_.useStateFile(path, error)) {
			OutputDebugStringA(("tevra_simcam: " + error + "\n").c_str());
			return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
		}
	}
	loaded_ = true;
	return S_OK;
}

HRESULT STDMETHODCALLTYPE CaptureFilter::Save(IPropertyBag *, WINBOOL, WINBOOL)
{
	return E_NOTIMPL;
}

} // namespace tevra::simcam
