// Pins the protocol's GUIDs and record layouts to their published values, and holds the
// simulator's own register maps and wire formats to the library's and the adapters'.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "channel/command_selectors.h"
#include "channel/extension_unit.h"
#include "channel/extension_unit_channel.h"
#include "channel/property_set_channel.h"
#include "controller/controller_registers.h"
#include "devices/uvc/uvc_constants.h"
#include "flash/firmware_flash_registers.h"
#include "flash/flash_unprotect.h"
#include "flash/spi_engine_registers.h"
#include "i2c/i2c_master_registers.h"
#include "platform/ks_guids.h"
#include "sim/camera_protocol.h"
#include "sim/controller_profiles.h"
#include "sim/firmware.h"
#include "sim/gpio.h"
#include "sim/i2c_master.h"
#include "sim/identity_registers.h"
#include "sim/spi_engine.h"
#include "sim/uvc_codes.h"

namespace tevra::test {
namespace {

// Renders a GUID in its registry form, without braces and in upper-case hex. The first three
// fields print as numbers, so the text doesn't depend on byte order in memory; Data4 prints byte
// by byte, with a hyphen after its second byte. Comparing text also makes a failed EXPECT_EQ show
// both GUIDs legibly.
std::string Text(const GUID &g)
{
	// The text is 36 characters, 32 hex digits and 4 hyphens, so with its terminator it takes 37
	// of the 40 bytes.
	char text[40];
	// The zero-padded widths keep each group's length fixed: IID_IUnknown has Data1, Data2 and
	// Data3 all zero and must give 00000000-0000-0000, not 0-0-0. Data1 is cast because %X takes
	// an unsigned int, while the Windows headers declare that field as unsigned long; the narrower
	// fields are promoted to int when passed.
	std::snprintf(text, sizeof(text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
	              unsigned(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
	              g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
	return text;
}

// The expected values are spelled out here rather than taken from a header, so a mistyped digit in
// a definition fails. They must stay in upper case, because Text prints that way and the strings
// are compared exactly.
TEST(WireConstantsTest, GuidsAreThePublishedOnes)
{
	EXPECT_EQ(Text(PrimaryPropertySet), "F1CAFC1D-D7D6-400F-A7FD-96715E0BD958");
	EXPECT_EQ(Text(SecondaryPropertySet), "E02A32D0-D2FC-4628-A1DD-DE079B11DFE1");
	EXPECT_EQ(Text(ExtensionUnitPropertySet), "28F03370-6311-4A2E-BA2C-6890EB334016");
	EXPECT_EQ(Text(IID_IKsPropertySet), "31EFAC30-515C-11D0-A9AA-00AA0061BE93");
	EXPECT_EQ(Text(IID_IKsControl), "28F54685-06FD-11D2-B27A-00A0C9223196");
	EXPECT_EQ(Text(IID_IKsTopologyInfo), "720D4AC0-7533-11D0-A5D6-28DB04C10000");
	EXPECT_EQ(Text(KSNODETYPE_DEV_SPECIFIC), "941C7AC0-C559-11D0-8A2B-00A0C9255AC1");
	EXPECT_EQ(Text(IID_IUnknown), "00000000-0000-0000-C000-000000000046");
}

TEST(WireConstantsTest, RecordsHaveTheirWireLayout)
{
	// Offsets count from the start of the record. wire_view.h takes the address out of the raw
	// sent bytes at this same offsetof, so a field inserted ahead of Address would move both the
	// request and the trace decoding; the literal 24 catches that.
	EXPECT_EQ(offsetof(PropertyRecord, Address), 24u);
	EXPECT_EQ(offsetof(PropertyRecord, SlaveAddress), 36u);
	// KSP_NODE opens with a KSPROPERTY: a 16-byte GUID, a 4-byte Id and 4-byte Flags, so NodeId
	// follows at 16 + 4 + 4 = 24.
	EXPECT_EQ(offsetof(KSP_NODE, NodeId), 24u);
	// KSPROPERTY_TYPE_TOPOLOGY (0x10000000) marks a request to a node and is combined with the
	// request type: 2 for SET, 1 for GET, 0x100 for set support. IsUnitSet in wire_view.h masks
	// the topology bit off, so 0x10000002 becomes 2 and matches KSPROPERTY_TYPE_SET.
	EXPECT_EQ(UnitSetFlags, 0x10000002u);
	EXPECT_EQ(UnitGetFlags, 0x10000001u);
	EXPECT_EQ(UnitSupportFlags, 0x10000100u);
}

// The simulator decodes what the library sends from maps of its own; where both describe one
// piece of hardware or one wire format, they must say the same.
TEST(WireConstantsTest, SimulatorAndLibraryDescribeOneProtocol)
{
	// The sim:: name is the simulator's definition and the unqualified one is found outside that
	// namespace. Dropping the qualifier would compare a constant with itself, and the check could
	// no longer fail.
	EXPECT_EQ(Text(sim::PrimaryPropertySet), Text(PrimaryPropertySet));
	EXPECT_EQ(Text(sim::SecondaryPropertySet), Text(SecondaryPropertySet));
	EXPECT_EQ(Text(sim::ExtensionUnitPropertySet), Text(ExtensionUnitPropertySet));
	EXPECT_EQ(sim::ReadProperty, ReadProperty);
	EXPECT_EQ(sim::WriteProperty, WriteProperty);
	EXPECT_EQ(sim::SensorWriteProperty, SensorWriteProperty);
	// Equal size alone would not reveal two swapped fields of the same width, so the field offsets
	// are compared as well.
	EXPECT_EQ(sizeof(sim::PropertyRecord), sizeof(PropertyRecord));
	EXPECT_EQ(offsetof(sim::PropertyRecord, Address), offsetof(PropertyRecord, Address));
	EXPECT_EQ(offsetof(sim::PropertyRecord, Value), offsetof(PropertyRecord, Value));
	EXPECT_EQ(offsetof(sim::PropertyRecord, DataLength), offsetof(PropertyRecord, DataLength));
	EXPECT_EQ(offsetof(sim::PropertyRecord, SlaveAddress),
	          offsetof(PropertyRecord, SlaveAddress));
	EXPECT_EQ(sim::UnitSetFlags, UnitSetFlags);
	EXPECT_EQ(sim::UnitGetFlags, UnitGetFlags);

	EXPECT_EQ(sim::RegisterSelector, RegisterSelector);
	EXPECT_EQ(sim::TransferSelector, TransferSelector);
	EXPECT_EQ(sim::RomBlockSelector, RomBlockSelector);
	EXPECT_EQ(sim::RegisterPayloadLength, RegisterPayloadLength);
	// WireAccesses compares byte 3 of a unit SET with RegisterPayloadRead: on a match the SET only
	// latches an address for a later GET, otherwise it counts as a write.
	EXPECT_EQ(sim::RegisterPayloadRead, RegisterPayloadRead);
	EXPECT_EQ(sim::RegisterPayloadWrite, RegisterPayloadWrite);
	EXPECT_EQ(sim::MemoryTransferLength, MemoryTransferLength);
	EXPECT_EQ(sim::FlashTransferLength, FlashTransferLength);
	EXPECT_EQ(sim::RomBlockPayloadLength, RomBlockPayloadLength);
	// WireAccesses picks the register payload apart with literal indexes 0 to 3, so it does not
	// follow a change to these constants.
	EXPECT_EQ(sim::PayloadAddressLow, PayloadAddressLow);
	EXPECT_EQ(sim::PayloadAddressMiddle, PayloadAddressMiddle);
	EXPECT_EQ(sim::PayloadControl, PayloadControl);
	EXPECT_EQ(sim::PayloadData, PayloadData);
	EXPECT_EQ(sim::TransferReadBit, TransferReadBit);
	// Mask and shift are checked separately, since a field decodes correctly only when both agree.
	EXPECT_EQ(sim::TransferBankMask, TransferBankMask);
	EXPECT_EQ(sim::TransferBankShift, TransferBankShift);
	EXPECT_EQ(sim::TransferCountMask, TransferCountMask);
	EXPECT_EQ(sim::MaxTransferCount, MaxTransferCount);
	EXPECT_EQ(sim::RomBlockLength, RomBlockLength);
}

TEST(WireConstantsTest, SimulatorAndLibraryShareOneRegisterMap)
{
	// The I2C master.
	EXPECT_EQ(sim::I2cControlRegister, I2cControl);
	EXPECT_EQ(sim::I2cSlaveRegister, I2cSlave);
	EXPECT_EQ(sim::I2cWindowFirst, I2cDataWindow);
	EXPECT_EQ(sim::I2cWindowLength, I2cDataWindowLength);
	EXPECT_EQ(sim::I2cStartRegister, I2cStart);
	EXPECT_EQ(sim::I2cStartCode, I2cStartValue);
	EXPECT_EQ(sim::I2cSetupEnableRegister, I2cSetupEnable);
	EXPECT_EQ(sim::I2cSetupModeRegister, I2cSetupMode);
	// The two sides name these bits differently, so the pairing made here is what ties each
	// simulator constant to its library counterpart.
	EXPECT_EQ(sim::I2cCommandMark, I2cCommandBase);
	EXPECT_EQ(sim::I2cCommandCountBits, I2cCommandCountMask);
	EXPECT_EQ(sim::I2cCommandCountFirstBit, I2cCommandCountShift);
	EXPECT_EQ(sim::I2cCommandReadBit, I2cCommandRead);
	EXPECT_EQ(sim::I2cControlSettingBit, I2cControlKeptBit);
	EXPECT_EQ(sim::I2cStatusDoneBit, I2cStatusDone);
	EXPECT_EQ(sim::I2cStatusErrorBit, I2cStatusError);

	// The SPI engine.
	EXPECT_EQ(sim::SpiEnableRegister, SpiEngineEnable);
	EXPECT_EQ(sim::SpiTransferRegister, SpiTransfer);
	EXPECT_EQ(sim::SpiTxRegister, SpiTxData);
	EXPECT_EQ(sim::SpiRxRegister, SpiRxData);
	EXPECT_EQ(sim::SpiStatusRegister, SpiStatus);
	EXPECT_EQ(sim::SpiChipSelectRegister, SpiChipSelect);

	// Identification, GPIO and the firmware's flash registers.
	EXPECT_EQ(sim::ChipIdRegister, ChipIdRegister);
	EXPECT_EQ(sim::ChipIdSourceRegister, ChipIdSourceRegister);
	EXPECT_EQ(sim::ChipIdSourceBit, ChipIdSourceBit);
	EXPECT_EQ(sim::FeatureProbeRegister, FeatureProbeRegister);
	EXPECT_EQ(sim::FeatureProbeBits, FeatureProbeBits);
	EXPECT_EQ(sim::GpioInputRegister, GpioInputRegister);
	EXPECT_EQ(sim::GpioOutputRegister, GpioOutputRegister);
	EXPECT_EQ(sim::GpioDirectionRegister, GpioDirectionRegister);
	EXPECT_EQ(sim::FlashWriteEnableOpcodeRegister, FlashWriteEnableOpcodeRegister);
	EXPECT_EQ(sim::FlashProgramOpcodeRegister, FlashProgramOpcodeRegister);
	EXPECT_EQ(sim::FlashWriteKeyRegister, FlashWriteKeyRegister);
	// ASSERT rather than EXPECT: the loop below indexes both keys up to the library's length, so
	// it must not run when the simulator's key has another length.
	ASSERT_EQ(sim::FlashWriteKeyLength, FlashWriteKeyLength);
	for (unsigned i = 0; i < FlashWriteKeyLength; ++i)
		EXPECT_EQ(sim::FlashWriteKey[i], FlashWriteKey[i]) << i;
	// The address is computed from the chip id, so both functions are compared over all 256
	// one-byte ids. The counter is unsigned because a uint8_t would wrap from 0xFF to 0 and the
	// loop would never end; the id is streamed so a failure tells which one differs.
	for (unsigned chipId = 0; chipId <= 0xFF; ++chipId)
		EXPECT_EQ(sim::WriteProtectConfigAddress(uint8_t(chipId)),
		          WriteProtectConfigAddress(uint8_t(chipId)))
		    << "ChipId " << chipId;
}

// The codes both the camera adapters and the simulated camera's USB face use.
TEST(WireConstantsTest, SimulatorAndAdaptersShareTheVideoClassCodes)
{
	// These checks prove agreement only: a wrong code present on both sides would still pass,
	// unlike a wrong GUID, which is held to a literal above.
	EXPECT_EQ(sim::uvc::DescriptorDevice, uvc::DescriptorDevice);
	EXPECT_EQ(sim::uvc::DescriptorConfiguration, uvc::DescriptorConfiguration);
	EXPECT_EQ(sim::uvc::DescriptorString, uvc::DescriptorString);
	EXPECT_EQ(sim::uvc::DescriptorInterface, uvc::DescriptorInterface);
	EXPECT_EQ(sim::uvc::RequestGetDescriptor, uvc::RequestGetDescriptor);
	EXPECT_EQ(sim::uvc::RequestSetConfiguration, uvc::RequestSetConfiguration);
	EXPECT_EQ(sim::uvc::RequestSetInterface, uvc::RequestSetInterface);
	EXPECT_EQ(sim::uvc::RequestTypeDirectionIn, uvc::RequestTypeDirectionIn);
	EXPECT_EQ(sim::uvc::ClassVideo, uvc::ClassVideo);
	EXPECT_EQ(sim::uvc::SubclassVideoControl, uvc::SubclassVideoControl);
	EXPECT_EQ(sim::uvc::SubclassVideoStreaming, uvc::SubclassVideoStreaming);
	EXPECT_EQ(sim::uvc::DescriptorClassInterface, uvc::DescriptorClassInterface);
	EXPECT_EQ(sim::uvc::VcHeader, uvc::VcHeader);
	EXPECT_EQ(sim::uvc::VcInputTerminal, uvc::VcInputTerminal);
	EXPECT_EQ(sim::uvc::VcOutputTerminal, uvc::VcOutputTerminal);
	EXPECT_EQ(sim::uvc::VcProcessingUnit, uvc::VcProcessingUnit);
	EXPECT_EQ(sim::uvc::VcExtensionUnit, uvc::VcExtensionUnit);
	EXPECT_EQ(sim::uvc::TerminalCamera, uvc::TerminalCamera);
	EXPECT_EQ(sim::uvc::VsInputHeader, uvc::VsInputHeader);
	EXPECT_EQ(sim::uvc::VsFormatUncompressed, uvc::VsFormatUncompressed);
	EXPECT_EQ(sim::uvc::VsFrameUncompressed, uvc::VsFrameUncompressed);
	EXPECT_EQ(sim::uvc::SetCur, uvc::SetCur);
	EXPECT_EQ(sim::uvc::GetCur, uvc::GetCur);
	EXPECT_EQ(sim::uvc::GetMax, uvc::GetMax);
	EXPECT_EQ(sim::uvc::GetLen, uvc::GetLen);
	EXPECT_EQ(sim::uvc::GetInfo, uvc::GetInfo);
	EXPECT_EQ(sim::uvc::GetDef, uvc::GetDef);
	EXPECT_EQ(sim::uvc::VcRequestErrorCodeControl, uvc::VcRequestErrorCodeControl);
	EXPECT_EQ(sim::uvc::VsProbeControl, uvc::VsProbeControl);
	EXPECT_EQ(sim::uvc::VsCommitControl, uvc::VsCommitControl);
	EXPECT_EQ(sim::uvc::UvcVersion11, uvc::UvcVersion11);
}

} // namespace
} // namespace tevra::test
