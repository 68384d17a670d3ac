#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy) over the project's translation units in a compile database, in parallel,
and remembers which units passed: a unit is checked again only when its source, a header of ours it
includes (as the build's dependency record lists them), the checks, clang-tidy or its compile command
changed. The record lives in the user's cache folder and names no checkout, so a fresh clone of the same
sources on the same machine checks nothing twice.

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


DIGESTS = {}


def file_digest(path):
    if path not in DIGESTS:
        DIGESTS[path] = hashlib.sha256(path.read_bytes()).hexdigest() if path.is_file() else "missing"
    return DIGESTS[path]


def project_headers_digest():
    """Every header of ours: what a unit whose dependencies the build has not recorded is keyed on."""
    listed = subprocess.run(["git", "ls-files", "-z", "--", "*.hpp", "*.h"], cwd=ROOT, check=True,
                            capture_output=True).stdout.split(b"\0")
    return hashlib.sha256("".join(n.decode() + file_digest(ROOT / n.decode()) for n in sorted(listed) if n)
                          .encode()).hexdigest()


def recorded_dependencies(build):
    """Object file -> the files of ours (sources, headers, generated headers) its last compile read."""
    listing = subprocess.run(["ninja", "-C", str(build), "-t", "deps"], check=True, capture_output=True,
                             text=True).stdout
    deps, current = {}, None
    for line in listing.splitlines():
        if not line.startswith(" ") and line.endswith(")") and ": #deps" in line:
            current = deps.setdefault(line.split(": #deps")[0], [])
        elif line.strip() and current is not None:
            path = (build / line.strip()).resolve()
            if path.is_relative_to(ROOT):
                current.append(path)
    return deps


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
    every_header = project_headers_digest()
    deps = recorded_dependencies(build)
    checks = file_digest(ROOT / ".clang-tidy")
    tool = subprocess.run(["clang-tidy-14", "--version"], check=True, capture_output=True, text=True).stdout
    cache = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "korvo-clang-tidy"
    cache.mkdir(parents=True, exist_ok=True)

    # The checkout's and the build's own paths are left out of every key; the rest of a command counts.
    def portable(text):
        return text.replace(str(build), "<build>").replace(str(ROOT), "<root>")

    def key(path, command):
        named = portable(str(path))
        arguments = command.split()
        output = arguments[arguments.index("-o") + 1] if "-o" in arguments else ""
        included = deps.get(output)
        headers = "".join(portable(str(p)) + file_digest(p) for p in sorted(set(included))) if included else every_header
        parts = [tool, checks, headers, portable(command), named, file_digest(path)]
        return hashlib.sha256("\0".join(parts).encode()).hexdigest()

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
