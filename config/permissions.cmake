# The page's command permissions and the HTTP URL scope.
pkg_check_modules(MERIVANE_CURL REQUIRED IMPORTED_TARGET libcurl)
add_library(merivane_permissions STATIC ${CMAKE_CURRENT_SOURCE_DIR}/permissions.cpp)
target_include_directories(merivane_permissions PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(merivane_permissions PUBLIC merivane_csp PRIVATE PkgConfig::MERIVANE_CURL)
