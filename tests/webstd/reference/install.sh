#!/usr/bin/env bash
# Installs the web-address standards' reference implementations pinned in package-lock.json beside
# this script into WORK_DIR/node_modules (not the source tree), when they are missing or the lock
# file changed. scripts/setup puts them in npm's cache, so the install needs no network.
#
# Usage: install.sh WORK_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1
mkdir -p "$work"

if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
  echo "node and npm are needed for the reference implementations (Debian: apt-get install nodejs npm)" >&2
  exit 1
fi

# Several runs may share WORK_DIR; one installs, the others wait.
exec 9>"$work/.install.lock"
flock 9
if ! cmp -s "$here/package-lock.json" "$work/package-lock.json" || [ ! -f "$work/node_modules/whatwg-url/package.json" ] ||
   [ ! -f "$work/node_modules/urlpattern-polyfill/package.json" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$work/"
  # The packages declare newer Node versions than Debian's, but run on it: the engine check only warns.
  (cd "$work" && npm ci --prefer-offline --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
