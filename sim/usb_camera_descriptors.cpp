// The descriptor bytes of the simulated camera, built once from the unit's control table.
#include "sim/usb_camera_descriptors.h"

#include "sim/camera_protocol.h"
#include "sim/uvc_codes.h"

namespace tevra::sim {

namespace {

constexpr uint8_t MaxPacketSize0 = 64;
constexpr uint16_t BulkMaxPacketSize = 512;
constexpr uint8_t ConfigurationValue = 1;
constexpr uint8_t MaxPowerTwoMilliamps = 50;
constexpr const char *Strings[] = {"", "Tevra", "Tevra simulated camera"};

// Little-endian fields, as USB descriptors carry them.
class Bytes
{
public:
	Bytes &b(unsigned value)
	{
		bytes_.push_back(uint8_t(value));
		return *this;
	}
	// Low byte first: 0x1234 is appended as 34 12. Bits above the sixteenth are dropped by the
	// cast in b().
	Bytes &w(unsigned value) { return b(value & 0xFF).b(value >> 8); }
	Bytes &d(uint32_t value) { return w(value & 0xFFFF).w(value >> 16); }
	Bytes &raw(const uint8_t *data, size_t length)
	{
		bytes_.insert(bytes_.end(), data, data + length);
		return *this;
	}
	size_t size() const { return bytes_.size(); }
	// Writes a 16-bit length at `at`, counting from `from` to the end.
	void patchLength(size_t at, size_t from)
	{
		// The two bytes must already have been appended as a placeholder; they are overwritten in
		// place, so nothing shifts. A length of 300 becomes 2C 01.
		size_t length = bytes_.size() - from;
		bytes_[at] = uint8_t(length & 0xFF);
		bytes_[at + 1] = uint8_t(length >> 8);
	}
	std::vector<uint8_t> take() { return std::move(bytes_); }

private:
	std::vector<uint8_t> bytes_;
};

// The GUID in the byte order of a descriptor: the first three fields little-endian.
void AppendGuid(Bytes &out, const GUID &guid)
{
	out.d(guid.Data1).w(guid.Data2).w(guid.Data3).raw(guid.Data4, sizeof(guid.Data4));
}

// Each descriptor starts with its own length as a literal, which must equal the bytes appended for
// it, since a host steps from one descriptor to the next by that number. Adding or removing a
// field means changing the literal too.
std::vector<uint8_t> BuildConfiguration()
{
	using namespace uvc;
	Bytes c;
	c.b(9).b(DescriptorConfiguration).w(0).b(2).b(ConfigurationValue).b(0);
	c.b(ConfigurationBusPowered).b(MaxPowerTwoMilliamps);
	c.b(8).b(DescriptorInterfaceAssociation).b(VideoControlInterface).b(2).b(ClassVideo);
	c.b(SubclassVideoInterfaceCollection).b(0).b(StringProduct);

	c.b(9).b(DescriptorInterface).b(VideoControlInterface).b(0).b(0).b(ClassVideo);
	c.b(SubclassVideoControl).b(0).b(StringProduct);
	// The class-specific total counts from here, after the standard interface descriptor, through
	// the output terminal.
	size_t header = c.size();
	c.b(13).b(DescriptorClassInterface).b(VcHeader).w(UvcVersion11).w(0).d(DeviceClockHz);
	c.b(1).b(VideoStreamingInterface);
	// Camera terminal and processing unit: present for the chain, without controls.
	c.b(18).b(DescriptorClassInterface).b(VcInputTerminal).b(CameraTerminalId);
	c.w(TerminalCamera).b(0).b(0).w(0).w(0).w(0).b(3).b(0).b(0).b(0);
	c.b(12).b(DescriptorClassInterface).b(VcProcessingUnit).b(ProcessingUnitId);
	c.b(CameraTerminalId).w(0).b(2).b(0).b(0).b(0).b(0);
	uint8_t controls = 0;
	// Bit n stands for selector n + 1: selectors 1, 3 and 4 set bits 0, 2 and 3, giving 0x0D. The
	// single byte has room for selectors 1 to 8 only.
	for (const UnitControlInfo &control : UsbUnitControls())
		controls |= uint8_t(1u << (control.selector - 1));
	c.b(26).b(DescriptorClassInterface).b(VcExtensionUnit).b(ExtensionUnitId);
	AppendGuid(c, ExtensionUnitPropertySet);
	c.b(UsbUnitControls().size()).b(1).b(ProcessingUnitId).b(1).b(controls).b(0);
	c.b(9).b(DescriptorClassInterface).b(VcOutputTerminal).b(OutputTerminalId);
	c.w(TerminalStreaming).b(0).b(ExtensionUnitId).b(0);
	// The total sits behind three single bytes and the 16-bit version, hence offset 5. Here it is
	// 13 + 18 + 12 + 26 + 9 = 78.
	c.patchLength(header + 5, header);

	c.b(9).b(DescriptorInterface).b(VideoStreamingInterface).b(0).b(1).b(ClassVideo);
	c.b(SubclassVideoStreaming).b(0).b(0);
	size_t input = c.size();
	c.b(14).b(DescriptorClassInterface).b(VsInputHeader).b(1).w(0).b(StreamingEndpoint);
	c.b(0).b(OutputTerminalId).b(0).b(0).b(0).b(1).b(0);
	c.b(27).b(DescriptorClassInterface).b(VsFormatUncompressed).b(1).b(1);
	c.raw(FormatYuy2Guid, sizeof(FormatYuy2Guid)).b(16).b(1).b(0).b(0).b(0).b(0);
	// Ticks are 100 ns, so 10000000 / 333333 gives 30 frames a second in whole numbers, and 38400
	// bytes * 8 * 30 is 9216000 bits a second.
	uint32_t bitRate = FrameBytes * 8 * (10000000 / FrameIntervalTicks);
	c.b(30).b(DescriptorClassInterface).b(VsFrameUncompressed).b(1).b(0);
	c.w(FrameWidth).w(FrameHeight).d(bitRate).d(bitRate).d(FrameBytes);
	c.d(FrameIntervalTicks).b(1).d(FrameIntervalTicks);
	c.b(6).b(DescriptorClassInterface).b(VsColorFormat).b(1).b(1).b(4);
	// Has to run before the endpoint is appended, because patchLength() counts to the current end
	// and the endpoint is not part of this total: 14 + 27 + 30 + 6 = 77.
	c.patchLength(input + 4, input);
	c.b(7).b(DescriptorEndpoint).b(StreamingEndpoint).b(EndpointBulk).w(BulkMaxPacketSize);
	c.b(0);
	// Comes last, as it covers the whole set from offset 0: 197 bytes.
	c.patchLength(2, 0);
	return c.take();
}

} // namespace

const std::vector<UnitControlInfo> &UsbUnitControls()
{
	static const std::vector<UnitControlInfo> controls{
	    {RegisterSelector, RegisterPayloadLength},
	    {TransferSelector, FlashTransferLength},
	    {RomBlockSelector, RomBlockPayloadLength},
	};
	return controls;
}

const UnitControlInfo *FindUnitControl(uint8_t selector)
{
	for (const UnitControlInfo &control : UsbUnitControls())
		if (control.selector == selector)
			return &control;
	return nullptr;
}

const std::vector<uint8_t> &UsbCameraDeviceDescriptor()
{
	using namespace uvc;
	static const std::vector<uint8_t> descriptor = [] {
		Bytes d;
		// The class triple announces an interface association, so that a host treats the two
		// interfaces as one function.
		d.b(18).b(DescriptorDevice).w(UsbVersion20).b(ClassMiscellaneous);
		d.b(SubclassCommon).b(ProtocolInterfaceAssociation).b(MaxPacketSize0);
		d.w(UsbCameraVendorId).w(UsbCameraProductId).w(UsbCameraRelease);
		d.b(StringManufacturer).b(StringProduct).b(StringSerial).b(1);
		return d.take();
	}();
	return descriptor;
}

const std::vector<uint8_t> &UsbCameraConfigurationDescriptor()
{
	static const std::vector<uint8_t> descriptor = BuildConfiguration();
	return descriptor;
}

std::vector<uint8_t> UsbCameraString(uint8_t index, const std::string &serial)
{
	Bytes s;
	if (index == StringLanguages) {
		s.b(4).b(uvc::DescriptorString).w(uvc::LanguageEnglishUs);
		return s.take();
	}
	if (index > StringSerial)
		return {};
	const std::string text = index == StringSerial ? serial : Strings[index];
	s.b(2 + 2 * text.size()).b(uvc::DescriptorString);
	for (char letter : text)
		s.w(uint8_t(letter));
	return s.take();
}

std::vector<uint8_t> DefaultStreamingParameters()
{
	// The fields come to 8 + 10 + 12 + 4 = 34 bytes, the size of the UVC 1.1 probe and commit
	// block.
	Bytes p;
	p.w(1).b(1).b(1).d(FrameIntervalTicks); // bmHint: interval fixed; format 1, frame 1
	p.w(0).w(0).w(0).w(0).w(0); // key frame and P-frame rate, quality, window, delay
	p.d(FrameBytes).d(FrameBytes).d(DeviceClockHz);
	p.b(0).b(0).b(0).b(0);
	return p.take();
}

} // namespace tevra::sim
