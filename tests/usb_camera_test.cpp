// The simulated camera as a USB device: its descriptors, requests, refusals and clock.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "channel/command_selectors.h"
#include "channel/extension_unit.h"
#include "channel/extension_unit_channel.h"
#include "devices/uvc/uvc_constants.h"
#include "sim/board.h"
#include "sim/usb_camera.h"
#include "sim/usb_camera_descriptors.h"

namespace tevra::test {
namespace {

using usbip::ControlStatus;
using Bytes = std::vector<uint8_t>;

// What one IN request came back with. data holds only the bytes the camera reported sending, and
// stays empty unless status is Done, so comparing data also checks the answered length.
struct Transfer {
	ControlStatus status;
	Bytes data;
};

class UsbCameraTest : public ::testing::Test
{
protected:
	UsbCameraTest() { board_->record(true); } // the tests read the camera's trace
	sim::Camera &camera() { return board_->camera(); }

	Transfer in(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
	            uint16_t length)
	{
		// The buffer is as long as wLength and starts as 0xEE, so a byte the camera counts as sent
		// but never wrote shows up as 0xEE rather than as a plausible zero.
		Bytes data(length, 0xEE);
		auto answer = usb.control({requestType, request, value, index, length}, data);
		data.resize(answer.status == ControlStatus::Done ? answer.length : 0);
		return {answer.status, data};
	}
	// A class request to an entity of the VideoControl interface.
	Transfer get(uint8_t request, uint8_t entity, uint8_t selector, uint16_t length)
	{
		// The selector travels in the high byte of wValue: selector 2 becomes 0x0200. wIndex
		// carries both the entity and the interface number.
		return in(uvc::RequestTypeClassInterfaceIn, request, uint16_t(selector << 8),
		          uvc::EntityIndex(entity, sim::VideoControlInterface), length);
	}
	// wLength is taken from data.size(), so a test sends a wrong length just by passing a vector
	// of another size. The streaming controls use entity 0 and pass their own interface.
	ControlStatus set(uint8_t entity, uint8_t selector, Bytes data,
	                  uint8_t interface = sim::VideoControlInterface)
	{
		return usb
		    .control({uvc::RequestTypeClassInterfaceOut, uvc::SetCur,
		              uint16_t(selector << 8), uvc::EntityIndex(entity, interface),
		              uint16_t(data.size())},
		             data)
		    .status;
	}
	// Entity 0 addresses the VideoControl interface itself, not a unit. If the request does not
	// end in Done, data is empty and at(0) throws, which fails the test instead of giving a false
	// code.
	uint8_t errorCode()
	{
		return get(uvc::GetCur, 0, uvc::VcRequestErrorCodeControl, 1).data.at(0);
	}

	// Declaration order matters: usb's initializer dereferences board_, so board_ has to be built
	// first and destroyed last.
	std::unique_ptr<sim::Board> board_ = sim::MakeDefaultBoard();
	// The host's real time as usb sees it. The lambda captures this and reads the field when
	// called, so a test moves the time by assigning here.
	uint64_t realUs_ = 0;
	sim::UsbCamera usb{board_->camera(), [this] { return realUs_; }};
};

// The class-specific VideoControl descriptors in order, keyed by subtype.
std::vector<Bytes> ClassDescriptors(const Bytes &configuration, uint8_t interfaceNumber)
{
	std::vector<Bytes> found;
	// A class descriptor belongs to the last interface descriptor before it. Until one is seen, -1
	// matches no uint8_t interface number.
	int current = -1;
	// Each descriptor starts with its own length, which is the step to the next one.
	for (size_t at = 0; at < configuration.size(); at += configuration[at]) {
		const uint8_t *d = &configuration[at];
		EXPECT_GE(d[0], 2u);
		EXPECT_LE(at + d[0], configuration.size());
		// The expectations above record a failure but do not stop the walk. Without this break a
		// length of 0 would loop forever, and one past the end would read outside the vector.
		if (d[0] < 2 || at + d[0] > configuration.size())
			break;
		if (d[1] == uvc::DescriptorInterface)
			current = d[2];
		else if (d[1] == uvc::DescriptorClassInterface && current == interfaceNumber)
			found.emplace_back(d, d + d[0]);
	}
	return found;
}

TEST_F(UsbCameraTest, ConfigurationChainsTerminalsAndUnitsToTheLibrarysUnit)
{
	const Bytes &config = sim::UsbCameraConfigurationDescriptor();
	// Bytes 2 and 3 are the total length, low byte first; the shift binds tighter than the |, so
	// 0x34, 0x12 would give 0x1234. Every index below relies on the sizes asserted here and on the
	// descriptor counts asserted next.
	ASSERT_EQ(size_t(config[2] | config[3] << 8), config.size());
	EXPECT_EQ(config[4], 2); // the two video interfaces

	std::vector<Bytes> vc = ClassDescriptors(config, sim::VideoControlInterface);
	ASSERT_EQ(vc.size(), 5u);
	// Header: UVC 1.1, its total length covers every class descriptor, one streaming interface.
	EXPECT_EQ(vc[0][2], uvc::VcHeader);
	EXPECT_EQ(vc[0][3] | vc[0][4] << 8, uvc::UvcVersion11);
	size_t total = 0;
	for (const Bytes &d : vc)
		total += d.size();
	EXPECT_EQ(size_t(vc[0][5] | vc[0][6] << 8), total);
	EXPECT_EQ(vc[0][12], sim::VideoStreamingInterface);

	// Input terminal -> processing unit -> extension unit -> output terminal.
	EXPECT_EQ(Bytes({vc[1][2], vc[1][3]}),
	          Bytes({uvc::VcInputTerminal, sim::CameraTerminalId}));
	// Each entity names the one that feeds it, so the chain is checked from the back: byte 4 here
	// is the source of the processing unit, byte 22 that of the extension unit, byte 7 that of the
	// output terminal.
	EXPECT_EQ(Bytes({vc[2][2], vc[2][3], vc[2][4]}),
	          Bytes({uvc::VcProcessingUnit, sim::ProcessingUnitId, sim::CameraTerminalId}));
	const Bytes &xu = vc[3];
	EXPECT_EQ(xu[2], uvc::VcExtensionUnit);
	EXPECT_EQ(xu[uvc::ExtensionUnitIdOffset], sim::ExtensionUnitId);
	GUID guid;
	// Copied out because the GUID lies at an arbitrary byte offset, where reading it through a
	// GUID pointer could be misaligned.
	std::memcpy(&guid, &xu[uvc::ExtensionUnitGuidOffset], sizeof(guid));
	EXPECT_TRUE(guid == ExtensionUnitPropertySet);
	EXPECT_EQ(xu[21], 1);                     // one input pin
	EXPECT_EQ(xu[22], sim::ProcessingUnitId); // fed by the processing unit
	EXPECT_EQ(xu[23], 1);                     // bControlSize
	// Bit n stands for selector n + 1: 0x0D is binary 1101, so bits 0, 2 and 3 are set.
	EXPECT_EQ(xu[24], 0x0D);                  // selectors 1, 3 and 4
	// The fixed part takes 24 bytes, then one byte per input pin and bControlSize bytes of bitmap:
	// 24 + 1 + 1 = 26.
	EXPECT_EQ(xu.size(), size_t(24 + xu[21] + xu[23]));
	EXPECT_EQ(Bytes({vc[4][2], vc[4][3], vc[4][7]}),
	          Bytes({uvc::VcOutputTerminal, sim::OutputTerminalId, sim::ExtensionUnitId}));

	std::vector<Bytes> vs = ClassDescriptors(config, sim::VideoStreamingInterface);
	ASSERT_EQ(vs.size(), 4u);
	size_t streaming = 0;
	for (const Bytes &d : vs)
		streaming += d.size();
	// The streaming header keeps its total length one byte further on than the control header
	// does, at bytes 4 and 5, and it too counts itself.
	EXPECT_EQ(size_t(vs[0][4] | vs[0][5] << 8), streaming);
	EXPECT_EQ(vs[1][2], uvc::VsFormatUncompressed);
	EXPECT_EQ(vs[2][2], uvc::VsFrameUncompressed);
	EXPECT_EQ(vs[2][5] | vs[2][6] << 8, sim::FrameWidth);
}

TEST_F(UsbCameraTest, StandardRequests)
{
	constexpr uint8_t DeviceIn = uvc::RequestTypeDirectionIn;
	// 64 is more than the descriptor holds, so the whole of it comes back, cut to its real length.
	Transfer device =
	    in(DeviceIn, uvc::RequestGetDescriptor, uvc::DescriptorDevice << 8, 0, 64);
	ASSERT_EQ(device.status, ControlStatus::Done);
	EXPECT_EQ(device.data, sim::UsbCameraDeviceDescriptor());
	EXPECT_EQ(device.data[8] | device.data[9] << 8, sim::UsbCameraVendorId);
	// A shorter wLength gets that much, as the host's first 8-byte read.
	EXPECT_EQ(
	    in(DeviceIn, uvc::RequestGetDescriptor, uvc::DescriptorDevice << 8, 0, 8).data.size(),
	    8u);
	Transfer product =
	    in(DeviceIn, uvc::RequestGetDescriptor, uvc::DescriptorString << 8 | 2, 0x0409, 255);
	ASSERT_EQ(product.status, ControlStatus::Done);
	EXPECT_EQ(product.data[0], product.data.size());
	EXPECT_EQ(product.data[2], 'T');
	// The serial number string: the simulator's own, or the one the camera was given.
	auto serial = [&] {
		// A string descriptor is two header bytes followed by UTF-16 characters, low byte first.
		// Taking every second byte from index 2 on gives the text as long as it is plain ASCII.
		Bytes d = in(DeviceIn, uvc::RequestGetDescriptor, uvc::DescriptorString << 8 | 3,
		             0x0409, 255)
		              .data;
		std::string text;
		for (size_t i = 2; i + 1 < d.size(); i += 2)
			text += char(d[i]);
		return text;
	};
	EXPECT_EQ(serial(), sim::DefaultUsbSerial);
	usb.setSerial("TRAY-07");
	EXPECT_EQ(serial(), "TRAY-07");
	EXPECT_EQ(
	    in(DeviceIn, uvc::RequestGetDescriptor, uvc::DescriptorString << 8 | 9, 0, 255).status,
	    ControlStatus::Stall);
	EXPECT_EQ(
	    in(DeviceIn, uvc::RequestGetDescriptor, uvc::DescriptorDeviceQualifier << 8, 0, 10)
	        .status,
	    ControlStatus::Stall);

	Bytes none;
	EXPECT_EQ(usb.control({0, uvc::RequestSetConfiguration, 1, 0, 0}, none).status,
	          ControlStatus::Done);
	EXPECT_EQ(usb.configuration(), 1);
	EXPECT_EQ(usb.control({0, uvc::RequestSetConfiguration, 2, 0, 0}, none).status,
	          ControlStatus::Stall);
	// For SET_INTERFACE the value is the alternate setting and the index the interface: interface
	// 1 takes setting 0 and stalls setting 1.
	EXPECT_EQ(usb.control({1, uvc::RequestSetInterface, 0, 1, 0}, none).status,
	          ControlStatus::Done);
	EXPECT_EQ(usb.control({1, uvc::RequestSetInterface, 1, 1, 0}, none).status,
	          ControlStatus::Stall);
}

TEST_F(UsbCameraTest, UnitReportsEachSelectorsLengthAndStallsOthersWithTheirReason)
{
	const std::map<uint8_t, uint16_t> lengths{
	    {RegisterSelector, 4}, {TransferSelector, 11}, {RomBlockSelector, 12}};
	for (auto [selector, length] : lengths) {
		Transfer reported = get(uvc::GetLen, sim::ExtensionUnitId, selector, 2);
		ASSERT_EQ(reported.status, ControlStatus::Done) << int(selector);
		// GET_LEN answers with two bytes, low byte first, so a length of 11 reads as 0B 00.
		EXPECT_EQ(reported.data, Bytes({uint8_t(length), 0})) << int(selector);
		// Bit 0 says the control can be read and bit 1 that it can be set, so 0x03 is both.
		EXPECT_EQ(get(uvc::GetInfo, sim::ExtensionUnitId, selector, 1).data, Bytes{0x03});
		EXPECT_EQ(get(uvc::GetMax, sim::ExtensionUnitId, selector, length).data.size(),
		          length);
	}
	struct Refused {
		uint8_t entity, selector, request;
		uint8_t code;
	};
	// Selectors 2 and 5 are absent from the unit's bitmap, entity 9 is in no descriptor, and 0x99
	// is an unknown request on a selector that does exist. Each row thus fails for one reason
	// only.
	const Refused refused[] = {
	    {sim::ExtensionUnitId, 2, uvc::GetLen, uvc::ErrorInvalidControl},
	    {sim::ExtensionUnitId, 5, uvc::GetCur, uvc::ErrorInvalidControl},
	    {sim::ProcessingUnitId, 1, uvc::GetLen, uvc::ErrorInvalidControl},
	    {9, 1, uvc::GetLen, uvc::ErrorInvalidUnit},
	    {sim::ExtensionUnitId, RegisterSelector, 0x99, uvc::ErrorInvalidRequest},
	};
	for (const Refused &r : refused) {
		EXPECT_EQ(get(r.request, r.entity, r.selector, 4).status, ControlStatus::Stall);
		EXPECT_EQ(errorCode(), r.code) << int(r.entity) << "/" << int(r.selector);
		// Reading the code does not clear it; the next good request does.
		EXPECT_EQ(errorCode(), r.code);
		// This has to succeed before the next row: the first three rows expect the same code, so a
		// stale one would pass unnoticed.
		ASSERT_EQ(get(uvc::GetLen, sim::ExtensionUnitId, RegisterSelector, 2).status,
		          ControlStatus::Done);
		EXPECT_EQ(errorCode(), uvc::ErrorNone);
	}
	// None of these reached the camera: only GET_CUR and SET_CUR are requests to the unit.
	EXPECT_EQ(camera().requestCount(), 0u);
}

TEST_F(UsbCameraTest, RegisterSelectorReachesTheControllerAsARequestAtTheUnitsNode)
{
	constexpr uint16_t Address = 0x2345;
	// The payload is address low, address high, data, direction: 0x2345 goes out as 45 23. A
	// register read takes two transfers, a SET that names the address and a GET that fetches the
	// answer.
	ASSERT_EQ(set(sim::ExtensionUnitId, RegisterSelector,
	              {Address & 0xFF, Address >> 8, 0x5A, RegisterPayloadWrite}),
	          ControlStatus::Done);
	EXPECT_EQ(camera().registers().peek(Address), 0x5A);
	ASSERT_EQ(set(sim::ExtensionUnitId, RegisterSelector,
	              {Address & 0xFF, Address >> 8, 0, RegisterPayloadRead}),
	          ControlStatus::Done);
	Transfer read = get(uvc::GetCur, sim::ExtensionUnitId, RegisterSelector, 4);
	ASSERT_EQ(read.status, ControlStatus::Done);
	EXPECT_EQ(read.data, Bytes({Address & 0xFF, Address >> 8, 0x5A, RegisterPayloadRead}));

	auto calls = camera().trace().callsOf(sim::CallKind::UnitControl);
	// The write's SET, the read's SET and its GET make three unit requests, though the register
	// log below shows just two accesses.
	ASSERT_EQ(calls.size(), 3u);
	EXPECT_EQ(calls[2].id, RegisterSelector);
	EXPECT_EQ(calls[2].nodeId, sim::ExtensionUnitNode);
	EXPECT_EQ(camera().trace().registerLog(sim::RegisterPath::ExtensionUnit),
	          std::vector<std::string>({"W 2345=5A", "R 2345"}));
}

TEST_F(UsbCameraTest, TransferSelectorTakesEitherLengthOverRawUsbAndStallsOthers)
{
	board_->flash()->contents()[0x123] = 0xA5;
	// An 11-byte SET reads flash, the 12-byte form reads firmware memory: raw USB sends both.
	Bytes flashRead(FlashTransferLength, 0);
	// Address 0x123 is split into 0x23 and 0x01; the bytes left at zero cover the rest.
	flashRead[PayloadAddressLow] = 0x23;
	flashRead[PayloadAddressMiddle] = 0x01;
	flashRead[PayloadControl] = TransferControl(true, 0x123, 1);
	ASSERT_EQ(set(sim::ExtensionUnitId, TransferSelector, flashRead), ControlStatus::Done);
	Transfer answer = get(uvc::GetCur, sim::ExtensionUnitId, TransferSelector, 11);
	ASSERT_EQ(answer.status, ControlStatus::Done);
	EXPECT_EQ(answer.data.at(PayloadData), 0xA5);

	// Address and value both differ from the flash read's, so an answer left over from that
	// transfer cannot pass for this one.
	camera().registers().poke(0x1234, 0x77);
	Bytes memoryRead(MemoryTransferLength, 0);
	memoryRead[PayloadAddressLow] = 0x34;
	memoryRead[PayloadAddressMiddle] = 0x12;
	memoryRead[PayloadControl] = TransferControl(true, 0x1234, 1);
	ASSERT_EQ(set(sim::ExtensionUnitId, TransferSelector, memoryRead), ControlStatus::Done);
	EXPECT_EQ(get(uvc::GetCur, sim::ExtensionUnitId, TransferSelector, 12).data.at(PayloadData),
	          0x77);

	// A length the firmware does not take, and a command it rejects, stall with their reason.
	EXPECT_EQ(set(sim::ExtensionUnitId, TransferSelector, Bytes(10, 0)), ControlStatus::Stall);
	EXPECT_EQ(errorCode(), uvc::ErrorInvalidRequest);
	// Only the control byte changes and the length stays a valid 11, so the refusal comes from the
	// command itself and gives another code than the wrong length did.
	Bytes tooMany = flashRead;
	tooMany[PayloadControl] = TransferReadBit | 9;
	EXPECT_EQ(set(sim::ExtensionUnitId, TransferSelector, tooMany), ControlStatus::Stall);
	EXPECT_EQ(errorCode(), uvc::ErrorInvalidValue);
}

TEST_F(UsbCameraTest, FaultsBecomeStallsSilenceOrAnUnplug)
{
	Bytes readRegister{0x00, 0x10, 0, RegisterPayloadRead};
	// Fault indices count the camera's requests from 0, so this hits the very next SET.
	camera().faults().refuseRequest(0);
	EXPECT_EQ(set(sim::ExtensionUnitId, RegisterSelector, readRegister), ControlStatus::Stall);
	EXPECT_EQ(errorCode(), uvc::ErrorUnknown);

	usb.leaveUnanswered(1);
	EXPECT_EQ(set(sim::ExtensionUnitId, RegisterSelector, readRegister),
	          ControlStatus::NoAnswer);
	// The unit carried it out; only the answer never came. The next one is answered.
	EXPECT_EQ(camera().trace().callsOf(sim::CallKind::UnitControl).at(1).result, S_OK);
	EXPECT_EQ(set(sim::ExtensionUnitId, RegisterSelector, readRegister), ControlStatus::Done);

	// The refused, the unanswered and the good SET were requests 0, 1 and 2, which makes the GET
	// below number 3. Reading the error code in between is not counted; another unit request added
	// above would shift this index.
	camera().faults().unplugAt(3);
	EXPECT_EQ(get(uvc::GetCur, sim::ExtensionUnitId, RegisterSelector, 4).status,
	          ControlStatus::Gone);
}

TEST_F(UsbCameraTest, ProbeAndCommitKeepWhatTheHostSets)
{
	constexpr uint16_t Streaming = uvc::EntityIndex(0, sim::VideoStreamingInterface);
	Transfer def = in(uvc::RequestTypeClassInterfaceIn, uvc::GetDef, uvc::VsProbeControl << 8,
	                  Streaming, 34);
	ASSERT_EQ(def.status, ControlStatus::Done);
	ASSERT_EQ(def.data.size(), 34u);
	EXPECT_EQ(def.data[2], 1); // format 1
	EXPECT_EQ(def.data[3], 1); // frame 1
	// Changing the probe must leave the commit control at the defaults, since the two are kept
	// apart; that is why the last read is compared with def.data and not with chosen.
	Bytes chosen = def.data;
	chosen[0] = 0;
	ASSERT_EQ(set(0, uvc::VsProbeControl, chosen, sim::VideoStreamingInterface),
	          ControlStatus::Done);
	EXPECT_EQ(in(uvc::RequestTypeClassInterfaceIn, uvc::GetCur, uvc::VsProbeControl << 8,
	             Streaming, 34)
	              .data,
	          chosen);
	EXPECT_EQ(in(uvc::RequestTypeClassInterfaceIn, uvc::GetCur, uvc::VsCommitControl << 8,
	             Streaming, 34)
	              .data,
	          def.data);
	// 26 bytes instead of 34 is refused. The code is read through the VideoControl interface even
	// though the failing request went to the streaming one.
	EXPECT_EQ(set(0, uvc::VsCommitControl, Bytes(26, 0), sim::VideoStreamingInterface),
	          ControlStatus::Stall);
	EXPECT_EQ(errorCode(), uvc::ErrorOutOfRange);
}

TEST_F(UsbCameraTest, CameraClockNeverRunsBehindTheHostsRealTime)
{
	Bytes readRegister{0x00, 0x10, 0, RegisterPayloadRead};
	uint64_t start = camera().clock().nowUs();
	// The host's time jumps by 50 ms with no request in between; the camera's clock catches up
	// when the next one arrives.
	realUs_ = 50000;
	ASSERT_EQ(set(sim::ExtensionUnitId, RegisterSelector, readRegister), ControlStatus::Done);
	uint64_t afterWait = camera().clock().nowUs();
	EXPECT_GE(afterWait - start, 50000u);
	// Requests in quick succession still cost their latency; the clock never goes back.
	ASSERT_EQ(set(sim::ExtensionUnitId, RegisterSelector, readRegister), ControlStatus::Done);
	// realUs_ has not moved since, so the clock advances by the latency of one request exactly.
	// Moving realUs_ between the two requests could break this equality.
	EXPECT_EQ(camera().clock().nowUs() - afterWait, camera().config().requestLatencyUs);
}

} // namespace
} // namespace tevra::test
