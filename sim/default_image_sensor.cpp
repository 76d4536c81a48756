// DefaultImageSensor: the register map of the default board's sensor, as data.
#include "sim/default_image_sensor.h"

namespace tevra::sim {

I2cSensorConfig DefaultImageSensor()
{
	return I2cSensorConfig{
	    DefaultSensorSlave,
	    2,
	    {
	        // Mode select (0 standby, 1 streaming) and software reset.
	        {0x0100, {0x00}, true},
	        {0x0103, {0x00}, true},
	        // Chip id high, chip id low, silicon revision.
	        {DefaultSensorIdRegister,
	         {uint8_t(DefaultSensorChipId >> 8), uint8_t(DefaultSensorChipId & 0xFF), 0x02},
	         false},
	        // Exposure (three bytes), then analogue gain (two bytes).
	        {0x3500, {0x00, 0x10, 0x00}, true},
	        {0x350A, {0x00, 0x40}, true},
	        // Output window: x start, y start, x end, y end, width, height (16 bits each).
	        {0x3800,
	         {0x00, 0x00, 0x00, 0x00, 0x07, 0x8F, 0x04, 0x47, 0x07, 0x80, 0x04, 0x38},
	         true},
	        // Flip and mirror.
	        {0x3820, {0x00, 0x00}, true},
	        // Lens-shading table.
	        {0x5800, std::vector<uint8_t>(256, 0x80), true},
	    },
	};
}

} // namespace tevra::sim
