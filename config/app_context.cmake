# The compiled-in application context, with the default window icon's pixels.
set(_icon_rgba ${CMAKE_CURRENT_LIST_DIR}/../icons/32x32.rgba)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_icon_rgba})
file(READ ${_icon_rgba} _icon_hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _icon_bytes "${_icon_hex}")
file(SIZE ${_icon_rgba} _icon_size)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/window_icon.cpp CONTENT
"// Generated from icons/32x32.rgba; do not edit.
#include <cstddef>
namespace merivane::config {
extern const unsigned char kDefaultWindowIconRgba[] = {${_icon_bytes}};
extern const std::size_t kDefaultWindowIconRgbaSize = ${_icon_size};
}
")

find_package(nlohmann_json REQUIRED)
add_library(merivane_platform_api INTERFACE)
target_include_directories(merivane_platform_api INTERFACE ${CMAKE_CURRENT_LIST_DIR}/../src)
target_link_libraries(merivane_platform_api INTERFACE nlohmann_json::nlohmann_json)

add_library(merivane_app_context STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_context.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/generated/window_icon.cpp)
target_include_directories(merivane_app_context PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(merivane_app_context PUBLIC merivane_assets merivane_permissions merivane_platform_api)
