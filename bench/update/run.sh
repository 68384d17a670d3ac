#!/usr/bin/env bash
# The updater's download + verify + install of a 100 MB release against curl, minisign -V and tar -xzf.
#   bench/update/run.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
cmake --build "$build" --target korvo_update_bench >/dev/null
"$build/bench/update/korvo_update_bench"
