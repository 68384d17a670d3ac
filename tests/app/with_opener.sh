#!/bin/sh
# Runs a command in a private mount namespace in which the system opener, /usr/bin/xdg-open, only
# records how it was called: each call becomes one file in $APP_TEST_OPENER_RECORD holding the
# arguments, each ended by a NUL byte. Needs root (unshare).
set -eu
dir=$(mktemp -d /tmp/app-opener.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/calls"
cat > "$dir/xdg-open" <<'EOS'
#!/bin/sh
call=$(mktemp "$APP_TEST_OPENER_RECORD/.call.XXXXXX")
for arg in "$@"; do printf '%s\0' "$arg"; done > "$call"
mv "$call" "$APP_TEST_OPENER_RECORD/${call##*/.}"
EOS
chmod 755 "$dir/xdg-open"
export APP_TEST_OPENER_RECORD="$dir/calls"
status=0
unshare --mount --propagation private sh -c 'mount --bind "$0" /usr/bin/xdg-open && exec "$@"' "$dir/xdg-open" "$@" || status=$?
exit $status
