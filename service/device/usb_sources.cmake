# USB half of the device access: device ID parsing (portable), USB discovery and
# USB input/output (Windows).
list(APPEND KR905_DEVICE_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/device_id.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_resolution_cache.cpp)
list(APPEND KR905_DEVICE_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/usb_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_change_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_discovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/usb_io.cpp)
