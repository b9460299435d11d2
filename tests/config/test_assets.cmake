pkg_check_modules(TEST_ASSETS_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(TEST_ASSETS_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
add_executable(test_assets ${CMAKE_CURRENT_LIST_DIR}/test_assets.cpp)
target_link_libraries(test_assets PRIVATE merivane_page_assets PkgConfig::TEST_ASSETS_CRYPTO
  PkgConfig::TEST_ASSETS_BROTLIENC GTest::gtest_main)
target_compile_definitions(test_assets PRIVATE
  MERIVANE_WEB_DIST="${MERIVANE_WEB_DIST}"
  MERIVANE_PACK_ASSETS="$<TARGET_FILE:pack_assets>")
add_dependencies(test_assets pack_assets)
gtest_discover_tests(test_assets)

add_executable(test_app_context ${CMAKE_CURRENT_LIST_DIR}/test_app_context.cpp)
target_link_libraries(test_app_context PRIVATE merivane_app_context merivane_page_assets
  GTest::gtest_main)
gtest_discover_tests(test_app_context)
