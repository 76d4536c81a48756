// Names of the values in a video input device's property bag, as the device enumerator reads
// them from the category's instance keys.
#pragma once

namespace tevra::windows {

constexpr wchar_t FriendlyNameProperty[] = L"FriendlyName";
constexpr wchar_t DescriptionProperty[] = L"Description";
constexpr wchar_t DevicePathProperty[] = L"DevicePath";
constexpr wchar_t ClassIdProperty[] = L"CLSID";

} // namespace tevra::windows
