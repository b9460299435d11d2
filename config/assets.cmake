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
# The compressed forms compress_page writes beside the files are not files of the page.
list(FILTER _web_dist_files EXCLUDE REGEX "\\.(br|gz|forms)$")

# The page's files compressed beside them (<file>.br and <file>.gz in web/dist), for the sync
# server to send to browsers that accept them; made whenever web/dist changes, before the table
# is packed from the same folder.
pkg_check_modules(MERIVANE_ZLIB REQUIRED IMPORTED_TARGET zlib)
add_executable(compress_page ${CMAKE_CURRENT_LIST_DIR}/compress_page.cpp)
target_link_libraries(compress_page PRIVATE PkgConfig::MERIVANE_BROTLIENC PkgConfig::MERIVANE_ZLIB
  PkgConfig::MERIVANE_LIBCRYPTO)
set(_compressed_stamp ${CMAKE_CURRENT_BINARY_DIR}/page_compressed.stamp)
add_custom_command(
  OUTPUT ${_compressed_stamp}
  COMMAND compress_page ${MERIVANE_WEB_DIST}
  COMMAND ${CMAKE_COMMAND} -E touch ${_compressed_stamp}
  DEPENDS compress_page ${_web_dist_files}
  COMMENT "Compressing web/dist for the sync server"
  VERBATIM)
add_custom_target(merivane_page_compressed ALL DEPENDS ${_compressed_stamp})
if(_page_target)
  add_dependencies(merivane_page_compressed ${_page_target})
endif()

add_custom_command(
  OUTPUT ${_assets_gen}/page_assets.cpp ${_assets_gen}/page_assets.S
  COMMAND pack_assets ${MERIVANE_WEB_DIST} ${_assets_gen}
  DEPENDS pack_assets ${_web_dist_files} ${_compressed_stamp}
  COMMENT "Packing web/dist into the page asset table"
  VERBATIM)

# The table's lookups (find_asset, list_assets, policy_hashes) apart from the generated data, so
# that tests can run them on tables of their own.
add_library(merivane_assets STATIC ${CMAKE_CURRENT_LIST_DIR}/assets.cpp)
target_include_directories(merivane_assets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(merivane_assets PUBLIC merivane_csp PRIVATE PkgConfig::MERIVANE_BROTLIDEC)

add_library(merivane_page_assets STATIC ${_assets_gen}/page_assets.cpp ${_assets_gen}/page_assets.S)
target_link_libraries(merivane_page_assets PUBLIC merivane_assets)
# The table is packed after the compressed files are written, by their own target: a Makefile
# build otherwise runs the compression in both targets at once, and the two runs trip over each
# other's files.
add_dependencies(merivane_page_assets merivane_page_compressed)
if(_page_target)
  add_dependencies(merivane_page_assets ${_page_target})
endif()
