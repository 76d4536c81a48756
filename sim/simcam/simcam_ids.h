// What the simulated camera's COM server and its registration share: class id, file name,
// and the instance value that names the camera's state file.
#pragma once

#include <cstdint>

namespace tevra::simcam {

struct ClassId {
	uint32_t data1;
	uint16_t data2;
	uint16_t data3;
	uint8_t data4[8];
};

// The class of the simulated camera's capture filter.
constexpr ClassId SimCamClassId = {
    0x7700B42A, 0x3866, 0x44A5, {0x9C, 0x49, 0xD0, 0x8C, 0xF7, 0x79, 0xC3, 0xDB}};

constexpr wchar_t SimCamDllName[] = L"tevra_simcam.dll";
// An instance value of ours: the state file that holds this camera (profile, flash, sensor).
constexpr wchar_t StateFileProperty[] = L"StateFile";
constexpr char DefaultSimCamName[] = "Tevra simulated camera";

} // namespace tevra::simcam
