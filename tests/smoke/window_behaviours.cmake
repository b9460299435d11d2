# Pinning, click-through and the hot key on the real desktop backend, on a display of its own with
# a window manager, so that nothing else's display is disturbed.
find_package(X11 REQUIRED)
add_executable(fake_desktop ${CMAKE_CURRENT_LIST_DIR}/fake_desktop.cpp)
target_link_libraries(fake_desktop PRIVATE X11::X11)
add_executable(window_behaviours_host ${CMAKE_CURRENT_LIST_DIR}/window_behaviours_host.cpp)
target_link_libraries(window_behaviours_host PRIVATE merivane_probe_host X11::X11)

find_package(nlohmann_json REQUIRED)
add_executable(test_window_behaviours_smoke ${CMAKE_CURRENT_LIST_DIR}/test_window_behaviours_smoke.cpp)
target_link_libraries(test_window_behaviours_smoke PRIVATE merivane_test_support GTest::gtest_main)
target_compile_definitions(test_window_behaviours_smoke PRIVATE
  MERIVANE_FAKE_DESKTOP="$<TARGET_FILE:fake_desktop>"
  MERIVANE_BEHAVIOURS_HOST="$<TARGET_FILE:window_behaviours_host>")
add_dependencies(test_window_behaviours_smoke fake_desktop window_behaviours_host)
add_test(NAME WindowBehavioursSmoke
  COMMAND ${MERIVANE_ON_OWN_DISPLAY} $<TARGET_FILE:test_window_behaviours_smoke>)
# Among the longest of the suite, so it starts first (COST: see tests/server/costs.cmake).
set_tests_properties(WindowBehavioursSmoke PROPERTIES TIMEOUT 180 COST 30)
