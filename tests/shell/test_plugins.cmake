pkg_check_modules(TEST_PLUGINS_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(test_plugins ${CMAKE_CURRENT_LIST_DIR}/test_plugins.cpp)
target_include_directories(test_plugins PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_plugins PRIVATE merivane_plugins merivane_platform_core PkgConfig::TEST_PLUGINS_HTTPLIB
  GTest::gtest_main Threads::Threads)
gtest_discover_tests(test_plugins)
