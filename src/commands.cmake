# The page's six native commands and the process-wide window state they share.
find_package(nlohmann_json REQUIRED)
add_library(merivane_commands STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_state.cpp)
target_include_directories(merivane_commands PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(merivane_commands PUBLIC nlohmann_json::nlohmann_json)
