add_executable(test_window_behaviours ${CMAKE_CURRENT_LIST_DIR}/test_window_behaviours.cpp)
target_link_libraries(test_window_behaviours PRIVATE merivane_startup merivane_platform_headless
  merivane_page_assets GTest::gtest_main Threads::Threads)
gtest_discover_tests(test_window_behaviours)

pkg_check_modules(TEST_IP_LOCATE_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(test_ip_locate ${CMAKE_CURRENT_LIST_DIR}/test_ip_locate.cpp)
target_include_directories(test_ip_locate PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_ip_locate PRIVATE merivane_commands merivane_csp PkgConfig::TEST_IP_LOCATE_HTTPLIB
  GTest::gtest_main Threads::Threads)
gtest_discover_tests(test_ip_locate)
