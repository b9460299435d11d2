add_executable(test_startup ${CMAKE_CURRENT_LIST_DIR}/test_startup.cpp)
target_link_libraries(test_startup PRIVATE merivane_startup merivane_platform_headless
  merivane_page_assets GTest::gtest_main Threads::Threads)
gtest_discover_tests(test_startup)
