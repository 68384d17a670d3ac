#!/usr/bin/env bash
# The command bridge's round trips against a bare user-message echo, same page, same run.
#   bench/bridge/run.sh BUILD_DIR   (needs a display and a session bus: scripts/bench gives both)
set -euo pipefail
build=${1:?build directory}
exec "$build/bench/bridge/BridgeBench.app/Contents/MacOS/bridge_bench"
