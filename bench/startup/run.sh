#!/usr/bin/env bash
# Start-up cost of release verification against the bare loading of the same libraries.
#   bench/startup/run.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
korvo="$build/src/korvo"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The baseline is linked here to exactly the libraries korvo names as needed, so both load the same set.
needed=$(readelf -d "$korvo" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/-l:\1/p')
baseline="$work/linked_baseline"
g++ -O2 -o "$baseline" "$here/linked_baseline.cpp" -Wl,--no-as-needed $needed
diff <(ldd "$korvo" | awk '{print $1}' | sort) <(ldd "$baseline" | awk '{print $1}' | sort) >/dev/null ||
  { echo "bench/startup: the baseline does not load the same libraries as korvo" >&2; exit 1; }

out="$work/hyperfine.json"
env -u DISPLAY -u WAYLAND_DISPLAY hyperfine -N --warmup 10 --runs 200 --export-json "$out" \
  "$korvo --verify-release 0.2.1" "$baseline" >/dev/null 2>&1
python3 - "$out" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
korvo, baseline = (r["median"] * 1000 for r in results)
print(f"BENCH\tstart-up: --verify-release 0.2.1, median ms\t{korvo:.2f}\t{baseline:.2f}\t{korvo / baseline:.3f}\t<= 1.10")
PY
