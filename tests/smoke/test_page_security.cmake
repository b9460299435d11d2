# The page security on the real desktop backend, on a display of its own.
pkg_check_modules(SMOKE_SECURITY_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(test_page_security ${CMAKE_CURRENT_LIST_DIR}/test_page_security.cpp)
target_link_libraries(test_page_security PRIVATE merivane_startup merivane_plugins
  merivane_platform_gtk merivane_page_assets PkgConfig::SMOKE_SECURITY_HTTPLIB GTest::gtest_main)
set_target_properties(test_page_security PROPERTIES CROSSCOMPILING_EMULATOR "${MERIVANE_ON_OWN_DISPLAY}")
gtest_discover_tests(test_page_security DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 150)
