// The property-bag names of a video input device: read by the adapters, kept by the simcam.
#pragma once

namespace tevra::windows {

constexpr wchar_t FriendlyNameProperty[] = L"FriendlyName";
constexpr wchar_t DescriptionProperty[] = L"Description";
constexpr wchar_t DevicePathProperty[] = L"DevicePath";
constexpr wchar_t ClassIdProperty[] = L"CLSID";

} // namespace tevra::windows
