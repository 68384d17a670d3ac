#!/usr/bin/env bash
# Type-checks the page API declarations: docs/tsconfig.json (the example page script and the table of
# calls that must be refused), the demo page's script against them (demo/jsconfig.json), then the
# files under wrong/, each of which must fail with the error named in its first line
# ("// expect: TSnnnn text").
#
# Usage: typecheck.sh DOCS_DIR DEMO_DIR WORK_DIR
# TypeScript comes from npm at the version pinned in DOCS_DIR/package-lock.json, installed into
# WORK_DIR (not the source tree) when it is missing or the lock file changed; scripts/setup puts it in
# npm's cache, so the install needs no network.
set -euo pipefail
docs=$(cd "$1" && pwd)
demo=$(cd "$2" && pwd)
work=$3
mkdir -p "$work"

if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
  echo "node and npm are needed to type-check the declarations (Debian: apt-get install nodejs npm)" >&2
  exit 1
fi

# Several test runs may share WORK_DIR; one installs, the others wait.
exec 9>"$work/.install.lock"
flock 9
if ! cmp -s "$docs/package-lock.json" "$work/package-lock.json" || [ ! -x "$work/node_modules/.bin/tsc" ]; then
  cp "$docs/package.json" "$docs/package-lock.json" "$work/"
  (cd "$work" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
fi
flock -u 9
tsc="$work/node_modules/.bin/tsc"
echo "$("$tsc" --version)"

echo "== docs/tsconfig.json (strict)"
"$tsc" -p "$docs/tsconfig.json" --noEmit --strict
echo "== demo/jsconfig.json (the demo page's script, checked as JavaScript)"
"$tsc" -p "$demo/jsconfig.json" --noEmit --strict

# All refused files in one run (each is a module of its own); every file must show its own error.
wrong=("$(cd "$(dirname "$0")/wrong" && pwd)"/*.ts)
out=$("$tsc" --noEmit --strict --target ES2020 --lib ES2020,DOM --pretty false "$docs/korvo.d.ts" "${wrong[@]}" 2>&1) || true
failed=0
for file in "${wrong[@]}"; do
  name=$(basename "$file")
  expect=$(sed -n '1s|^// expect: ||p' "$file")
  if [ -z "$expect" ]; then
    echo "FAIL $name: first line must be '// expect: TSnnnn text'" >&2; failed=1; continue
  fi
  errors=$(grep -F -- "$name(" <<<"$out" || true)
  if [ -z "$errors" ]; then
    echo "FAIL $name: type-checks, but the declarations should refuse it" >&2; failed=1
  elif ! grep -qF -- "$expect" <<<"$errors"; then
    echo "FAIL $name: refused, but not with '$expect':" >&2; echo "$errors" >&2; failed=1
  else
    echo "ok   $name refused: $(grep -F -- "$expect" <<<"$errors" | head -1 | sed 's|^.*/||')"
  fi
done
exit $failed
