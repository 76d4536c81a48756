# tevra list, --device and --transport on a machine without a camera of ours.
include(${CMAKE_CURRENT_LIST_DIR}/tool_run.cmake)
file(MAKE_DIRECTORY ${WORK})

tevra(0 "^no camera found \\(searched .+\\)$" "^$" list)
tevra(0 "^{\"cameras\":\\[\\],\"searched\":\".+\"}$" "^$" --json list)
tevra(1 "^$" "no camera 0: 0 found" --device 0 identify)
tevra(1 "^$" "no camera matches 'usb:1209:000a'" --device usb:1209:000a reg read 0x101f)
tevra(2 "^$" "is not usb:VID:PID" --device usb:1209 identify)
# Only "sim" and "sim:..." name the simulator; any other word is part of a camera's name.
tevra(1 "^$" "no camera matches 'simulated'" --device simulated identify)
tevra(2 "^$" "unknown transport 'pci' \\(known: uvcvideo, usb\\)" --transport pci list)
tevra(2 "^$" "--transport needs a value" list --transport)
# The simulated camera ignores the transport.
tevra(0 "controller +TC200" "^$" --transport usb identify)
