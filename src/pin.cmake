# Window behaviours: pinning with its hover watch, the tray, the close rules, the quick-add hot
# key and the direct IP geolocation. They join the command library, whose dispatcher runs them.
pkg_check_modules(WINDOW_BEHAVIOURS_CURL REQUIRED IMPORTED_TARGET libcurl)
target_sources(merivane_commands PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hover_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tray.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkey.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ip_locate.cpp)
target_link_libraries(merivane_commands PUBLIC merivane_platform_api PRIVATE merivane_csp
                      PkgConfig::WINDOW_BEHAVIOURS_CURL Threads::Threads)

# The fake desktop, shortcuts and tray of the recording backend.
target_sources(merivane_platform_headless PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform/headless/desktop.cpp)

# Their X11/GTK realisation: desktop host, owner and style words, cursor (XCB), key grabs, tray.
pkg_check_modules(WINDOW_BEHAVIOURS_XCB REQUIRED IMPORTED_TARGET xcb)
target_sources(merivane_platform_gtk PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/platform/gtk/desktop_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/gtk/hotkeys_x11.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform/gtk/tray_gtk.cpp)
target_link_libraries(merivane_platform_gtk PUBLIC PkgConfig::WINDOW_BEHAVIOURS_XCB)
