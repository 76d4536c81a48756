// UsbCamera: decodes each control transfer by recipient, entity and selector, and answers it.
#include "sim/usb_camera.h"

#include <algorithm>
#include <chrono>

#include "platform/ks_types.h"
#include "sim/camera.h"
#include "sim/usb_camera_descriptors.h"
#include "sim/uvc_codes.h"

namespace tevra::sim {

namespace {

using usbip::ControlAnswer;
using usbip::ControlStatus;
using usbip::SetupPacket;

// Answers control transfers in the caller's buffer. control() routes by request type,
// classRequest() by interface and entity, and the handlers below that by selector and request
// code. Of the class requests, only GET_CUR and SET_CUR of an extension unit control go on to the
// camera, once its clock has caught up with real time; the rest are answered here. The class
// handlers share errorCode_: stall() sets it, a successful unit or streaming request resets it to
// ErrorNone, and interfaceControl() reports it to the host.
constexpr ControlAnswer Done{ControlStatus::Done, 0};
constexpr uint8_t ConfigurationValue = 1;
constexpr uint8_t InfoGetAndSet = uvc::InfoSupportsGet | uvc::InfoSupportsSet;

uint64_t SteadyMicroseconds()
{
	return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
	                    std::chrono::steady_clock::now().time_since_epoch())
	                    .count());
}

bool In(const SetupPacket &setup)
{
	return setup.requestType & uvc::RequestTypeDirectionIn;
}

// Why the unit refused, as the error-code control names it.
uint8_t ErrorCodeFor(HRESULT result)
{
	switch (result) {
	case HRESULT_ERROR_INSUFFICIENT_BUFFER: // a length the control does not take
		return uvc::ErrorInvalidRequest;
	case HRESULT_ERROR_GEN_FAILURE: // the firmware rejects the command it was given
		return uvc::ErrorInvalidValue;
	case HRESULT_ERROR_NOT_FOUND:
		return uvc::ErrorInvalidControl;
	default:
		return uvc::ErrorUnknown;
	}
}

} // namespace

// Members initialise in the order the header declares them, and two rely on it: realStartUs_ calls
// realClock_, and commit_ copies probe_. Both clocks are sampled here so that followRealTime() can
// compare elapsed times, since their origins differ.
UsbCamera::UsbCamera(Camera &camera, RealClock realClock)
    : camera_(camera), realClock_(realClock ? std::move(realClock) : SteadyMicroseconds),
      realStartUs_(realClock_()), cameraStartUs_(camera.clock().nowUs()),
      probe_(DefaultStreamingParameters()), commit_(probe_)
{
}

// Refuses the request and keeps the reason for the host's next read of the error-code control. The
// stalls returned directly by control() and standardRequest() leave the earlier reason standing.
ControlAnswer UsbCamera::stall(uint8_t errorCode)
{
	errorCode_ = errorCode;
	return {ControlStatus::Stall, 0};
}

// Sends no more than the host asked for and no more than there is. A host that asks for 9 bytes of
// the configuration descriptor gets its first 9, learns the total length from them and can ask
// again.
ControlAnswer UsbCamera::answer(std::span<uint8_t> data, const std::vector<uint8_t> &bytes)
{
	size_t length = std::min(data.size(), bytes.size());
	std::copy_n(bytes.begin(), length, data.begin());
	return {ControlStatus::Done, uint32_t(length)};
}

// Moves the camera's clock forward only. With 80,000 us of real time and 50,000 us simulated it
// adds 30,000; with 90,000 simulated it adds nothing, and the comparison keeps the unsigned
// subtraction from wrapping.
void UsbCamera::followRealTime()
{
	uint64_t real = realClock_() - realStartUs_;
	uint64_t simulated = camera_.clock().nowUs() - cameraStartUs_;
	if (real > simulated)
		camera_.clock().advanceUs(real - simulated);
}

ControlAnswer UsbCamera::control(const SetupPacket &setup, std::span<uint8_t> data)
{
	uint8_t type = setup.requestType & uvc::RequestTypeMask;
	uint8_t recipient = setup.requestType & uvc::RequestRecipientMask;
	if (type == uvc::RequestTypeStandard)
		return standardRequest(setup, data);
	if (type == uvc::RequestTypeClass && recipient == uvc::RequestRecipientInterface)
		return classRequest(setup, data);
	// Vendor requests and class requests to other recipients end here, without touching
	// errorCode_.
	return {ControlStatus::Stall, 0};
}

ControlAnswer UsbCamera::standardRequest(const SetupPacket &setup, std::span<uint8_t> data)
{
	constexpr ControlAnswer Stall{ControlStatus::Stall, 0};
	switch (setup.request) {
	case uvc::RequestGetDescriptor: {
		uint8_t type = uint8_t(setup.value >> 8);
		uint8_t index = uint8_t(setup.value & 0xFF);
		if (type == uvc::DescriptorDevice)
			return answer(data, UsbCameraDeviceDescriptor());
		if (type == uvc::DescriptorConfiguration && index == 0)
			return answer(data, UsbCameraConfigurationDescriptor());
		if (type == uvc::DescriptorString) {
			std::vector<uint8_t> text = UsbCameraString(index, serial_);
			return text.empty() ? Stall : answer(data, text);
		}
		return Stall; // no device qualifier: the camera runs at high speed only
	}
	case uvc::RequestGetStatus:
		return answer(data, {0, 0}); // bus-powered, no remote wake-up, no halted endpoint
	case uvc::RequestSetAddress:
	case uvc::RequestClearFeature:
	case uvc::RequestSetFeature:
		return Done;
	case uvc::RequestSetConfiguration:
		if (setup.value != 0 && setup.value != ConfigurationValue)
			return Stall;
		configuration_ = uint8_t(setup.value);
		return Done;
	case uvc::RequestGetConfiguration:
		return answer(data, {configuration_});
	case uvc::RequestSetInterface:
		// Both interfaces have their one alternate setting only.
		if (setup.value != 0 || setup.index > VideoStreamingInterface)
			return Stall;
		return Done;
	case uvc::RequestGetInterface:
		return setup.index > VideoStreamingInterface ? Stall : answer(data, {0});
	default:
		return Stall;
	}
}

ControlAnswer UsbCamera::classRequest(const SetupPacket &setup, std::span<uint8_t> data)
{
	// wIndex carries the interface in its low byte and the entity in its high byte: 0x0300 is
	// interface 0, entity 3, the extension unit.
	uint8_t interface = uint8_t(setup.index & 0xFF);
	uint8_t entity = uint8_t(setup.index >> 8);
	if (interface == VideoStreamingInterface && entity == 0)
		return streamingRequest(setup, data);
	// A streaming request that names an entity also ends here, because the test above takes entity
	// 0 only.
	if (interface != VideoControlInterface)
		return stall(uvc::ErrorInvalidUnit);
	if (entity == 0)
		return interfaceControl(setup, data);
	if (entity == ExtensionUnitId)
		return unitRequest(setup, data);
	if (entity == CameraTerminalId || entity == ProcessingUnitId || entity == OutputTerminalId)
		return stall(uvc::ErrorInvalidControl); // they have no controls
	return stall(uvc::ErrorInvalidUnit);
}

// The VideoControl interface's own controls: only the error code of the last request.
ControlAnswer UsbCamera::interfaceControl(const SetupPacket &setup, std::span<uint8_t> data)
{
	if (uint8_t(setup.value >> 8) != uvc::VcRequestErrorCodeControl)
		return stall(uvc::ErrorInvalidControl);
	switch (setup.request) {
	case uvc::GetCur:
		// Reading it leaves it as it is: the host reads it right after the stall.
		return answer(data, {errorCode_});
	case uvc::GetInfo:
		return answer(data, {uvc::InfoSupportsGet});
	default:
		return stall(uvc::ErrorInvalidRequest);
	}
}

ControlAnswer UsbCamera::unitRequest(const SetupPacket &setup, std::span<uint8_t> data)
{
	const UnitControlInfo *control = FindUnitControl(uint8_t(setup.value >> 8));
	if (!control)
		return stall(uvc::ErrorInvalidControl);
	// Low byte first, as USB sends it: a length of 11 goes out as 0B 00.
	std::vector<uint8_t> lengthBytes{uint8_t(control->length & 0xFF),
	                                 uint8_t(control->length >> 8)};
	switch (setup.request) {
	case uvc::GetLen:
		errorCode_ = uvc::ErrorNone;
		return answer(data, lengthBytes);
	case uvc::GetInfo:
		errorCode_ = uvc::ErrorNone;
		return answer(data, {InfoGetAndSet});
	case uvc::GetMin:
	case uvc::GetRes:
	case uvc::GetDef:
		// Command selectors have no range: their bounds and default are all zeros.
		errorCode_ = uvc::ErrorNone;
		return answer(data, std::vector<uint8_t>(control->length, 0x00));
	case uvc::GetMax:
		errorCode_ = uvc::ErrorNone;
		return answer(data, std::vector<uint8_t>(control->length, 0xFF));
	case uvc::GetCur:
	case uvc::SetCur:
		break;
	default:
		return stall(uvc::ErrorInvalidRequest);
	}

	bool set = setup.request == uvc::SetCur;
	// SET_CUR must carry data to the device and GET_CUR data from it. Equal flags mean that the
	// request code and the direction bit contradict each other.
	if (set == In(setup))
		return stall(uvc::ErrorInvalidRequest);
	// Done before the camera sees the request, so that a busy period which has run out in real
	// time is over for it too. Requests refused above do not move the clock.
	followRealTime();
	// Read before the call, so that it is the index leaveUnanswered() was given for this request.
	uint64_t index = camera_.requestCount();
	HRESULT result = camera_.unitControl(set, control->selector, ExtensionUnitNode, data.data(),
	                                     uint32_t(data.size()));
	// Tested after the call, since the request must take effect although the host hears nothing.
	// erase() also drops the mark, so an index is left unanswered once, whatever the result was.
	if (unanswered_.erase(index))
		return {ControlStatus::NoAnswer, 0};
	// Must come before the general failure test, which would turn an unplugged camera into a
	// stall.
	if (result == HRESULT_ERROR_DEVICE_NOT_CONNECTED)
		return {ControlStatus::Gone, 0};
	if (result < 0)
		return stall(ErrorCodeFor(result));
	errorCode_ = uvc::ErrorNone;
	return {ControlStatus::Done, uint32_t(data.size())};
}

// Probe and commit: the camera has one format and frame, so it keeps what the host sets.
ControlAnswer UsbCamera::streamingRequest(const SetupPacket &setup, std::span<uint8_t> data)
{
	uint8_t selector = uint8_t(setup.value >> 8);
	if (selector != uvc::VsProbeControl && selector != uvc::VsCommitControl)
		return stall(uvc::ErrorInvalidControl);
	// A reference, so that SET_CUR below changes the stored value itself. Probe and commit are
	// kept apart: setting one leaves the other as it was.
	std::vector<uint8_t> &value = selector == uvc::VsProbeControl ? probe_ : commit_;
	switch (setup.request) {
	case uvc::GetCur:
		errorCode_ = uvc::ErrorNone;
		return answer(data, value);
	case uvc::GetMin:
	case uvc::GetMax:
	case uvc::GetDef:
		errorCode_ = uvc::ErrorNone;
		return answer(data, DefaultStreamingParameters());
	case uvc::GetLen:
		errorCode_ = uvc::ErrorNone;
		return answer(data, {uint8_t(uvc::VsProbeCommitLength11), 0});
	case uvc::GetInfo:
		errorCode_ = uvc::ErrorNone;
		return answer(data, {InfoGetAndSet});
	case uvc::SetCur:
		// Only a block of the full length is taken, so a stored value never has missing fields.
		if (data.size() != uvc::VsProbeCommitLength11)
			return stall(uvc::ErrorOutOfRange);
		value.assign(data.begin(), data.end());
		errorCode_ = uvc::ErrorNone;
		return Done;
	default:
		return stall(uvc::ErrorInvalidRequest);
	}
}

} // namespace tevra::sim
