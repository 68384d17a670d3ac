#!/usr/bin/env bash
# demo/serve.py against real HTTPS requests: the web app's routes with their fallback page, files with
# their types, no way out of the root, no listings, the update server's manifest and archive, loopback
# only, and a clean stop on SIGINT and SIGTERM.
#
# Usage: serve_test.sh DEMO_DIR DEV_SECRETS_DIR (holding ca.crt, server.crt, server.key for localhost)
set -uo pipefail
demo=$(cd "$1" && pwd)
secrets=$(cd "$2" && pwd)
tmp=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$tmp"; }
trap cleanup EXIT
failed=0
fail() { echo "FAIL $*" >&2; failed=1; }

# Starts serve.py in the background with the given extra arguments; sets $pid and $port.
start() {
  local out=$tmp/out.$RANDOM
  python3 "$demo/serve.py" --port 0 --cert "$secrets/server.crt" --key "$secrets/server.key" "$@" >"$out" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do
    port=$(sed -n '1s|^serving .* on https://localhost:\([0-9]*\)/.*|\1|p' "$out")
    [ -n "$port" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "serve.py did not start:" >&2; cat "$out" >&2; exit 1
}

# get PATH → "STATUS CONTENT-TYPE CACHE-CONTROL" and the body in $tmp/body
get() {
  curl -s --path-as-is --cacert "$secrets/ca.crt" -o "$tmp/body" -D "$tmp/headers" \
       -w '%{http_code} %{content_type}' "https://localhost:$port$1"
  printf ' %s' "$(tr -d '\r' <"$tmp/headers" | sed -n 's/^Cache-Control: //Ip')"
}

expect() {  # PATH "STATUS TYPE CACHE" [text the body must hold | !text it must not hold]
  local got; got=$(get "$1")
  [ "$got" = "$2" ] || fail "$1: got '$got', expected '$2'"
  if [ -n "${3:-}" ]; then
    case $3 in
      !*) ! grep -qF -- "${3#!}" "$tmp/body" || fail "$1: body holds '${3#!}'" ;;
      *) grep -qF -- "$3" "$tmp/body" || fail "$1: body lacks '$3'" ;;
    esac
  fi
}

html="text/html; charset=utf-8 no-store"
echo "== web app (--spa)"
start --root "$demo" --spa
expect /                      "200 $html" "<title>Korvo demo</title>"
expect /today                 "200 $html" "<title>Korvo demo</title>"
expect /tasks/42              "200 $html" "<title>Korvo demo</title>"
expect "/tasks/42?from=n#top" "200 $html" "<title>Korvo demo</title>"
expect /tasks/                "200 $html" "<title>Korvo demo</title>"
expect /app.js                "200 text/javascript; charset=utf-8 no-store" "__KORVO_IPC__"
expect /style.css             "200 text/css; charset=utf-8 no-store"
expect /favicon.svg           "200 image/svg+xml no-store"
expect /missing.js            "404 text/html;charset=utf-8 no-store"
expect /../../../etc/passwd   "200 $html" "!root:"
expect /%2e%2e/%2e%2e/etc/hostname "200 $html" "<title>Korvo demo</title>"
# A HEAD request for a route is answered like GET, without a body.
head=$(curl -s -I --cacert "$secrets/ca.crt" -o /dev/null -w '%{http_code}' "https://localhost:$port/today")
[ "$head" = 200 ] || fail "HEAD /today: $head"
# A client that does not trust the certificate is turned away; the server keeps serving.
curl -s -o /dev/null "https://localhost:$port/" && fail "an untrusting client got through"
expect / "200 $html"

kill -INT "$pid"; wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "SIGINT: exit status $rc"

echo "== update server (no --spa)"
root=$tmp/release
mkdir -p "$root/downloads/korvo-mac"
printf '{"version":"0.2.2","url":"https://localhost/k.tar.gz","signature":"c2ln"}' >"$root/downloads/korvo-mac/latest.json"
head -c 300000 /dev/urandom >"$root/downloads/korvo-mac/Korvo-0.2.2.app.tar.gz"
start --root "$root"
expect /downloads/korvo-mac/latest.json "200 application/json no-store" '"version":"0.2.2"'
expect /downloads/korvo-mac/Korvo-0.2.2.app.tar.gz "200 application/gzip no-store"
cmp -s "$tmp/body" "$root/downloads/korvo-mac/Korvo-0.2.2.app.tar.gz" || fail "the archive arrived altered"
expect /downloads/korvo-mac/ "404 text/html;charset=utf-8 no-store" "!latest.json"
expect /today "404 text/html;charset=utf-8 no-store"
kill -TERM "$pid"; wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM: exit status $rc"

echo "== update server before its release is published (--no-content-until)"
unpublished=$tmp/unpublished
mkdir -p "$unpublished/downloads/korvo-mac"
start --root "$unpublished" --no-content-until /downloads/korvo-mac/latest.json
rm -f "$tmp/body"
expect /downloads/korvo-mac/latest.json "204  no-store"
[ -s "$tmp/body" ] && fail "a 204 came with a body"
expect /downloads/korvo-mac/other.json "404 text/html;charset=utf-8 no-store"
cp "$root/downloads/korvo-mac/latest.json" "$unpublished/downloads/korvo-mac/latest.json"
expect /downloads/korvo-mac/latest.json "200 application/json no-store" '"version":"0.2.2"'
kill -TERM "$pid"; wait "$pid"

echo "== loopback addresses by number"
for host in 127.0.0.1 ::1; do
  out=$tmp/out.$RANDOM
  python3 "$demo/serve.py" --root "$root" --host "$host" --port 0 \
    --cert "$secrets/server.crt" --key "$secrets/server.key" >"$out" 2>&1 &
  pid=$!; pids+=("$pid"); url=""
  for _ in $(seq 100); do
    url=$(sed -n '1s|^serving .* on \(https://[^ ]*\) .*|\1|p' "$out")
    [ -n "$url" ] || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.1
  done
  if [ -z "$url" ]; then
    # A machine without IPv6 loopback cannot serve ::1; that is its configuration, not a fault.
    [ "$host" = ::1 ] && grep -q "cannot listen" "$out" && { echo "skip ::1: $(head -1 "$out")"; continue; }
    fail "--host $host did not start: $(cat "$out")"; continue
  fi
  got=$(curl -s -g --cacert "$secrets/ca.crt" -o /dev/null -w '%{http_code}' "${url}downloads/korvo-mac/latest.json")
  [ "$got" = 200 ] || fail "--host $host: $url answered $got"
  kill -TERM "$pid"; wait "$pid" || fail "--host $host: exit status $?"
done

echo "== refusals"
for host in 192.0.2.1 0.0.0.0 ::; do
  out=$(python3 "$demo/serve.py" --root "$root" --host "$host" --port 0 \
        --cert "$secrets/server.crt" --key "$secrets/server.key" 2>&1) && fail "--host $host was served"
  grep -q "not a loopback address" <<<"$out" || fail "--host $host: $out"
done
out=$(python3 "$demo/serve.py" --root "$root" --port 0 --cert "$tmp/none.crt" --key "$tmp/none.key" 2>&1) \
  && fail "a missing certificate was accepted"
grep -q "cannot load" <<<"$out" || fail "missing certificate: $out"

[ "$failed" -eq 0 ] && echo "all passed"
exit "$failed"
