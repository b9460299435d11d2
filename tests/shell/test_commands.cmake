add_executable(test_commands ${CMAKE_CURRENT_LIST_DIR}/test_commands.cpp)
target_include_directories(test_commands PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_commands PRIVATE merivane_commands GTest::gtest_main Threads::Threads)
gtest_discover_tests(test_commands)
