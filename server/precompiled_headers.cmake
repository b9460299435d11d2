# The headers most of the server's sources include (the JSON library above all), for a
# precompiled header that parses them once per build of the server's sources: the server's own
# build and the fuzz targets' clang build both use it.
set(MERIVANE_SERVER_PRECOMPILED
  <nlohmann/json.hpp> <algorithm> <functional> <memory> <optional> <string>
  <string_view> <vector>)
