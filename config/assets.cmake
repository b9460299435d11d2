# The page asset table: pack_assets compresses every file of web/dist into the program whenever
# web/dist changes.
enable_language(ASM)
pkg_check_modules(MERIVANE_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(MERIVANE_BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(MERIVANE_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

add_executable(pack_assets ${CMAKE_CURRENT_LIST_DIR}/pack_assets.cpp)
target_link_libraries(pack_assets PRIVATE PkgConfig::MERIVANE_BROTLIENC PkgConfig::MERIVANE_LIBCRYPTO)

set(_assets_gen ${CMAKE_CURRENT_BINARY_DIR}/page_assets)
if(MERIVANE_WEB_DIST STREQUAL "${CMAKE_SOURCE_DIR}/web/dist")
  # The page this build makes (web/CMakeLists.txt): Vite writes every file anew, index.html
  # among them, and removes the hashed names of the last build, so index.html stands for them all.
  set(_web_dist_files "${MERIVANE_WEB_DIST}/index.html")
  set(_page_target merivane_page)
else()
  # A page built elsewhere. Vite changes the hashed file names on every content change, hence
  # CONFIGURE_DEPENDS.
  file(GLOB_RECURSE _web_dist_files CONFIGURE_DEPENDS "${MERIVANE_WEB_DIST}/*")
endif()
add_custom_command(
  OUTPUT ${_assets_gen}/page_assets.cpp ${_assets_gen}/page_assets.S
  COMMAND pack_assets ${MERIVANE_WEB_DIST} ${_assets_gen}
  DEPENDS pack_assets ${_web_dist_files}
  COMMENT "Packing web/dist into the page asset table"
  VERBATIM)

# The table's lookups (find_asset, list_assets, policy_hashes) apart from the generated data, so
# that tests can run them on tables of their own.
add_library(merivane_assets STATIC ${CMAKE_CURRENT_LIST_DIR}/assets.cpp)
target_include_directories(merivane_assets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(merivane_assets PUBLIC merivane_csp PRIVATE PkgConfig::MERIVANE_BROTLIDEC)

add_library(merivane_page_assets STATIC ${_assets_gen}/page_assets.cpp ${_assets_gen}/page_assets.S)
target_link_libraries(merivane_page_assets PUBLIC merivane_assets)
if(_page_target)
  add_dependencies(merivane_page_assets ${_page_target})
endif()
