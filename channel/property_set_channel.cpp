// ChannelSet and ChannelGet: one record, tried on the primary set and then the secondary.
#include "channel/property_set_channel.h"

#include "platform/ks_guids.h"

namespace tevra {

ChannelStatus ChannelSet(uint32_t propertyId, uint32_t address, uint32_t value, uint32_t dataLength,
                         uint32_t slaveAddress, DeviceObject device)
{
	InterfaceRef<IKsPropertySet> propertySet(
	    QueryDeviceInterface<IKsPropertySet>(device, IID_IKsPropertySet));
	if (!propertySet)
		return ChannelUnavailable;

	PropertyRecord request{};
	request.Header.Flags = KSPROPERTY_TYPE_SET;
	request.Address = address;
	request.Value = value;
	request.DataLength = dataLength;
	request.SlaveAddress = slaveAddress;

	// Each set gets its own copy: a driver that refused may have written into the record.
	PropertyRecord record = request;
	HRESULT status = propertySet->Set(&PrimaryPropertySet, propertyId, &record, sizeof(record),
	                                  &record, sizeof(record));
	if (status != S_OK) {
		record = request;
		status = propertySet->Set(&SecondaryPropertySet, propertyId, &record,
		                          sizeof(record), &record, sizeof(record));
	}
	return status;
}

ChannelStatus ChannelGet(DeviceObject device, uint8_t *destination)
{
	InterfaceRef<IKsPropertySet> propertySet(
	    QueryDeviceInterface<IKsPropertySet>(device, IID_IKsPropertySet));
	if (!propertySet)
		return ChannelUnavailable;

	PropertyRecord request{};
	request.Header.Flags = KSPROPERTY_TYPE_GET;
	PropertyRecord record = request;
	DWORD bytesReturned = 0;

	HRESULT status = propertySet->Get(&PrimaryPropertySet, ReadProperty, &record,
	                                  sizeof(record), &record, sizeof(record), &bytesReturned);
	if (status != S_OK) {
		record = request;
		status = propertySet->Get(&SecondaryPropertySet, ReadProperty, &record,
		                          sizeof(record), &record, sizeof(record), &bytesReturned);
	}
	// The low byte of Value is delivered whatever the requests returned.
	*destination = static_cast<uint8_t>(record.Value & 0xFF);
	return status;
}

} // namespace tevra
