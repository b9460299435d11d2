add_executable(test_csp ${CMAKE_CURRENT_SOURCE_DIR}/test_csp.cpp)
target_link_libraries(test_csp PRIVATE merivane_csp GTest::gtest_main)
target_compile_definitions(test_csp PRIVATE MERIVANE_HOSTS_ENV_PATH="${MERIVANE_HOSTS_ENV}")
gtest_discover_tests(test_csp)
