#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy) over the project's translation units in a compile database, in parallel,
and remembers which units passed: a unit is checked again only when its source, any project header, the
checks or its compile command changed.

    clang_tidy.py BUILD_DIR

Prints the findings and exits 1 when there are any."""
import concurrent.futures
import hashlib
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OWN_DIRS = ("bench", "common", "config", "fuzz", "notification_center", "platform", "shell", "src", "tests",
            "tools", "update", "webstd")
# clang's own coroutine support; Asio looks for it only under a name libstdc++ does not use.
EXTRA_ARGS = ["-extra-arg=-DASIO_HAS_CO_AWAIT=1"]


def project_headers_digest():
    listed = subprocess.run(["git", "ls-files", "-z", "--", "*.hpp", "*.h", ".clang-tidy"], cwd=ROOT,
                            check=True, capture_output=True).stdout.split(b"\0")
    digest = hashlib.sha256()
    for name in sorted(n for n in listed if n):
        digest.update(name + b"\0" + (ROOT / name.decode()).read_bytes())
    return digest.hexdigest()


def main():
    build = Path(sys.argv[1]).resolve()
    database = json.loads((build / "compile_commands.json").read_text())
    units = {}
    for entry in database:
        path = Path(entry["directory"], entry["file"]).resolve()
        try:
            relative = path.relative_to(ROOT)
        except ValueError:
            continue
        if relative.parts[0] in OWN_DIRS:
            units.setdefault(path, entry.get("command") or " ".join(entry["arguments"]))
    headers = project_headers_digest()
    cache = build / "clang-tidy-passed"
    cache.mkdir(exist_ok=True)

    def key(path, command):
        return hashlib.sha256("\0".join([headers, command, str(path)]).encode() + path.read_bytes()).hexdigest()

    def check(path, command):
        stamp = cache / key(path, command)
        if stamp.exists():
            return path, 0, ""
        run = subprocess.run(["clang-tidy-14", "-p", str(build), "--quiet", *EXTRA_ARGS, str(path)],
                             capture_output=True, text=True)
        if run.returncode == 0:
            stamp.touch()
        return path, run.returncode, run.stdout + (run.stderr if run.returncode else "")

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for path, status, output in pool.map(lambda item: check(*item), sorted(units.items())):
            if status:
                failed += 1
                print(output.strip(), flush=True)
    print(f"clang-tidy: {len(units)} translation units, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
