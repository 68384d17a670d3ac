#!/usr/bin/env bash
# URL parsing against Node's WHATWG URL parser and against the URL standard's reference implementation
# (whatwg-url, pinned with the differential tests' references) on the shared URL test inputs, and
# linear time on megabyte inputs.
#   bench/url/run.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
here=$(cd "$(dirname "$0")" && pwd)
wpt="${WEBSTD_WPT_DIR:-$here/../../../shared/testdata/wpt}"
cmake --build "$build" --target webstd_url_bench >/dev/null
reference="$build/bench/url/reference"
bash "$here/../../tests/webstd/reference/install.sh" "$reference" >/dev/null
"$build/bench/url/webstd_url_bench" "$wpt" "$(command -v node)" "$here/node_baseline.js" "$reference/node_modules"
