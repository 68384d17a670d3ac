#!/usr/bin/env bash
# The updater's download + verify + install of 10, 100 and 400 MB releases against curl, minisign -V and tar -xzf.
#   bench/update/run.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
cmake --build "$build" --target korvo_update_bench >/dev/null
"$build/bench/update/korvo_update_bench"
