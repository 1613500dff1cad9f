# LAN ports, device transactions and the exported port-type check.
list(APPEND KR905_DEVICE_PORTABLE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/control_block.cpp)
list(APPEND KR905_DEVICE_WIN32_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/lan_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_transaction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_type_check.cpp)
