#!/usr/bin/env bash
# The release pipeline end to end: a release-preset build at another version, packed, signed,
# described by a manifest, and checked by its own --verify-release.
#   release_pipeline_test.sh SOURCE_DIR DEV_SECRETS_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
secrets=$2
build=$3
work=$(mktemp -d /tmp/korvo-release-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The release preset, as a release engineer builds it (-O3, no extra certificate authorities), with
# stand-in hosts and the test signing key in place of the real ones.
"$source_dir/scripts/release" --preset release --version 0.2.2 --out "$work/out" \
  --base-url https://localhost:8444/files --secret-key "$secrets/minisign.key" \
  --build-dir "$build" -- \
  -DKORVO_WEBAPP_HOST=localhost:8443 -DKORVO_UPDATE_HOST=localhost:8444 \
  -DKORVO_UPDATER_PUBKEY="$(base64 -w0 "$secrets/minisign.pub")" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "scripts/release failed"; }
grep -qx "Korvo 0.2.2: native drag interception is disabled." "$work/log" || fail "no verification line"

# One top-level directory, Korvo.app, with the executable and the bundle description.
# (Listed once into a file: grep -q leaving a pipe early would fail the listing under pipefail.)
tar -tzf "$work/out/Korvo.app.tar.gz" >"$work/entries"
tops=$(cut -d/ -f1 "$work/entries" | sort -u)
[ "$tops" = "Korvo.app" ] || fail "top-level entries: $tops"
grep -qx "Korvo.app/Contents/MacOS/korvo" "$work/entries" || fail "no executable"
grep -qx "Korvo.app/Contents/Info.plist" "$work/entries" || fail "no Info.plist"
grep -qx "Korvo.app/Contents/Resources/icon.icns" "$work/entries" || fail "no icon"
grep -q "^Korvo.app/Contents/Frameworks/shell-webext/" "$work/entries" || fail "no web extension"

# The signature verifies with the dev build's public key, and the manifest carries it whole.
minisign -V -q -p "$secrets/minisign.pub" -m "$work/out/Korvo.app.tar.gz" || fail "signature does not verify"
python3 - "$work/out" <<'PY' || fail "manifest"
import base64, json, sys
out = sys.argv[1]
m = json.load(open(f"{out}/downloads/korvo-mac/latest.json"))
assert m["version"] == "0.2.2", m
entry = m["platforms"]["darwin-x86_64-app"]
assert entry["url"] == "https://localhost:8444/files/Korvo.app.tar.gz", entry
assert base64.b64decode(entry["signature"]) == open(f"{out}/Korvo.app.tar.gz.minisig", "rb").read()
PY

# The packed executable is the version it claims, and no other.
env -u DISPLAY "$work/out/Korvo.app/Contents/MacOS/korvo" --verify-release 0.2.1 2>"$work/err" && fail "0.2.1 accepted"
grep -qx "Release verification failed: the executable, embedded config and release version disagree" "$work/err" ||
  fail "wrong refusal: $(cat "$work/err")"
echo "release pipeline: ok"
