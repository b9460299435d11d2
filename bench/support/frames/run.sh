#!/usr/bin/env bash
# Builds and runs one input-to-paint bench: bench/<name>/driver.ts (Node) and
# bench/<name>/actions.ts (the page harness), against the real page build and sync server.
#   bench/support/frames/run.sh bench/page-month
set -euo pipefail
dir="$(cd "$1" && pwd)"
name="$(basename "$dir")"
root="$(cd "$dir/../.." && pwd)"
web="$root/web"
export MERIVANE_SERVER_BIN="${MERIVANE_SERVER_BIN:-$root/build/server/merivane-server}"
if [ ! -f "$web/dist/index.html" ]; then
  echo "$name: build the page first (web/dist)" >&2
  exit 1
fi
# Inside web/node_modules so the bundled driver finds playwright-core.
tmp="$(mktemp -d "$web/node_modules/.$name-bench-XXXXXX")"
trap 'rm -rf "$tmp"' EXIT
"$web/node_modules/.bin/rolldown" "$dir/driver.ts" --file "$tmp/driver.mjs" --platform node --format esm \
  --log-level warn --external playwright-core >/dev/null
"$web/node_modules/.bin/rolldown" "$dir/actions.ts" --file "$tmp/actions.js" --platform browser --format esm \
  --log-level warn >/dev/null
node "$tmp/driver.mjs" "$tmp/actions.js" "${MERIVANE_E2E_WEB_ROOT:-$web/dist}"
