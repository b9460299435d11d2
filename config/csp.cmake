# The page's content-security policy, with the service origins of hosts.env compiled in.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${MERIVANE_HOSTS_ENV}")
file(STRINGS "${MERIVANE_HOSTS_ENV}" _merivane_host_lines REGEX "^[A-Z_]+=")
foreach(_line IN LISTS _merivane_host_lines)
  string(REGEX MATCH "^([A-Z_]+)=(.*)$" _ "${_line}")
  string(STRIP "${CMAKE_MATCH_2}" _value)
  set(MERIVANE_${CMAKE_MATCH_1} "${_value}")
endforeach()
foreach(_name SYNC_SERVER_ORIGIN WEATHER_ORIGIN IP_GEOLOCATION_ORIGIN)
  if(NOT MERIVANE_${_name})
    message(FATAL_ERROR "${MERIVANE_HOSTS_ENV} does not set ${_name}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/csp_origins.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/csp_origins.h @ONLY)

add_library(merivane_csp STATIC ${CMAKE_CURRENT_SOURCE_DIR}/csp.cpp)
target_include_directories(merivane_csp
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}
  PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
