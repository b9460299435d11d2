# The sync server built with a sanitizer, under the connection, framing, header-field, abuse,
# race, login, mail, database-trouble and unread-replies suites (the last fills the budget with
# streamed replies nobody reads, each refusal asked again) and a short load run (small requests on 8 and 64 connections, then
# 200 clients with stalled connections beside them). Every report the tool makes is a missed
# aim, and so is a failed test. Only the server is instrumented: it is built in a tree of its own,
# and the ordinary build's suites and load client (build/, or $MERIVANE_BUILD_DIR) run it. The
# load figures are printed for reference only: the tool slows the server several times over.
# Reports are kept in <sanitizer tree>/reports.
#   sanitized_server <sanitizer> <tree> <options variable> <tool name>
# e.g. sanitized_server thread build-tsan TSAN_OPTIONS ThreadSanitizer
sanitized_server() {
  local sanitizer="$1" tree="$2" options_var="$3" tool="$4"
  local build="${MERIVANE_BUILD_DIR:-$root/build}"
  cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERIVANE_SANITIZE="$sanitizer" >/dev/null || exit 1
  cmake --build "$tree" --target merivane-server merivane-server-held -j4 >/dev/null || exit 1
  local suites="server_test_connections server_test_framing server_test_head_fields server_test_abuse server_test_races server_test_auth server_test_mail server_test_database_trouble server_test_unread_replies"
  local targets=()
  for suite in $suites; do targets+=(--target "$suite"); done
  cmake --build "$build" "${targets[@]}" --target server_load_bench -j4 >/dev/null || exit 1

  local reports="$tree/reports"
  rm -rf "$reports" && mkdir -p "$reports"
  # A suite may start the server as another user (nobody, for a database it may not write): its
  # reports land here too, or the tool, unable to write them, would end the server its own way.
  chmod 1777 "$reports"
  export MERIVANE_SERVER_BIN="$tree/server/merivane-server"
  export MERIVANE_HELD_SERVER_BIN="$tree/tests/server/merivane-server-held"
  export "$options_var=log_path=$reports/report ${SANITIZER_EXTRA_OPTIONS:-}"

  local failed=0
  for suite in $suites; do
    "$build/tests/server/$suite" --gtest_brief=1 || failed=$((failed + 1))
  done
  aim_below "suites failed against the server under $tool" "$failed" 1 suites

  MERIVANE_SMALL_SECONDS="${MERIVANE_SMALL_SECONDS:-2}" MERIVANE_LOAD_SECONDS="${MERIVANE_LOAD_SECONDS:-15}" \
    "$build/tests/server/server_load_bench" small load | sed -E 's/^AIM +(met|MISSED) +/  (instrumented server, not an aim) /'
  local load_status=${PIPESTATUS[0]}

  local found
  found=$(cat "$reports"/report.* 2>/dev/null | grep -cE "^(WARNING: $tool|==[0-9]+==ERROR: )")
  cat "$reports"/report.* 2>/dev/null | grep '^SUMMARY: ' | sort | uniq -c | sort -rn | head -20
  aim_below "$tool reports from the server" "$found" 1 reports
  # A load run that could not measure is a failed bench; a report or a failed suite is a missed aim.
  [ "$load_status" -eq 0 ] || [ "$load_status" -eq 3 ] || exit 1
}
