add_executable(test_gpu_probe ${CMAKE_CURRENT_LIST_DIR}/test_gpu_probe.cpp)
target_link_libraries(test_gpu_probe PRIVATE merivane_gpu_probe GTest::gtest_main)
gtest_discover_tests(test_gpu_probe)
