#!/usr/bin/env python3
"""Runs clang-tidy (.clang-tidy) over the project's translation units in a compile database, in parallel,
and remembers which units passed: a unit is checked again only when its source, a header of ours it
includes (as the build's dependency record lists them), the checks, clang-tidy or its compile command
changed. The record lives in the user's cache folder and names no checkout, so a fresh clone of the same
sources on the same machine checks nothing twice.

    clang_tidy.py BUILD_DIR [SOURCE...]

With sources named, only their units are considered.

Units compiled with the same command are checked together, a group at a time: one clang-tidy run over a
file that includes the group's sources. Most of a unit's time goes to matching every declaration of the
toolkit, engine and standard headers it includes, so a group pays that once instead of once per unit. A
group whose sources do not compile together (two of them defining the same internal name, say) is split
until they do. The one enabled check that looks only at a run's main file (unused using-declarations) is
run by itself on each unit of a group that has a using-declaration.

Prints the findings and exits 1 when there are any."""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OWN_DIRS = ("bench", "common", "config", "fuzz", "notification_center", "platform", "shell", "src", "tests",
            "tools", "update", "webstd")
# clang's own coroutine support; Asio looks for it only under a name libstdc++ does not use.
EXTRA_ARGS = ["-extra-arg=-DASIO_HAS_CO_AWAIT=1"]
# Checks that judge only what is written in the run's main file, which in a grouped run is the file of
# includes: run alone on each unit of a group whose source has what they look at (a using-declaration;
# a using-directive or an alias is not one).
MAIN_FILE_CHECKS = ["misc-unused-using-decls"]
MAIN_FILE_SUBJECT = re.compile(r"\busing\s+(?!namespace\b)(?![A-Za-z_]\w*\s*=)")
# Units a grouped run takes at most: a clash between two of them costs one split more, not the group.
GROUP_SIZE = 12
DIAGNOSTIC = re.compile(r"^(/[^:\n]+):\d+:\d+: (?:warning|error): .*\[[^\]]+\]$")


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
    only = {Path(name).resolve() for name in sys.argv[2:]}
    database = json.loads((build / "compile_commands.json").read_text())
    units = {}
    for entry in database:
        path = Path(entry["directory"], entry["file"]).resolve()
        try:
            relative = path.relative_to(ROOT)
        except ValueError:
            continue
        if relative.parts[0] in OWN_DIRS and (not only or path in only):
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

    def tidy(database_dir, sources, extra=()):
        return subprocess.run(["clang-tidy-14", "-p", str(database_dir), "--quiet", *EXTRA_ARGS, *extra,
                               *map(str, sources)], capture_output=True, text=True)

    def findings(output, ignored_file):
        """The diagnostics in clang-tidy's output, each with its notes, leaving out those reported at
        `ignored_file` (a group's file of includes, where every line includes a source)."""
        blocks, keep = [], False
        for line in output.splitlines():
            started = DIAGNOSTIC.match(line)
            if started:
                keep = started.group(1) != str(ignored_file)
                if keep:
                    blocks.append([])
            if keep and blocks:
                blocks[-1].append(line)
        return ["\n".join(block) for block in blocks]

    def shared_command(path, command):
        """The unit's compile command without its own source, object and dependency files."""
        arguments, kept, skip = shlex.split(command), [], False
        for argument in arguments:
            if skip:
                skip = False
            elif argument in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
            elif argument != "-c" and Path(argument).name != path.name:
                kept.append(argument)
        return kept

    groups_dir = build / "clang-tidy-groups"

    def check_group(members):
        """Checks `members` (units of one compile command) together; returns (units passed, output)."""
        if len(members) == 1:
            path, command = members[0]
            run = tidy(build, [path])
            return ([path] if run.returncode == 0 else []), (run.stdout + run.stderr if run.returncode else "")
        arguments = shared_command(*members[0])
        name = hashlib.sha256("\0".join([*arguments, *(str(p) for p, _ in members)]).encode()).hexdigest()[:16]
        folder = groups_dir / name
        folder.mkdir(parents=True, exist_ok=True)
        source = folder / "group.cpp"
        source.write_text("".join(f'#include "{path}"\n' for path, _ in members))
        (folder / "compile_commands.json").write_text(json.dumps([{
            "directory": str(build), "file": str(source),
            "command": shlex.join([*arguments, "-c", str(source)])}]))
        own = "|".join(re.escape(str(path)) for path, _ in members)
        run = tidy(folder, [source], [f"--header-filter=^({own})$|/({'|'.join(OWN_DIRS)})/.*\\.hpp$",
                                      f"--checks={','.join('-' + c for c in MAIN_FILE_CHECKS)}"])
        if "clang-diagnostic-error" in run.stdout or (run.returncode and "error:" in run.stderr
                                                         and not findings(run.stdout, source)):
            # They do not compile as one file: check the halves.
            half = len(members) // 2
            passed_a, output_a = check_group(members[:half])
            passed_b, output_b = check_group(members[half:])
            return passed_a + passed_b, "\n".join(o for o in (output_a, output_b) if o)
        reported = findings(run.stdout, source)
        subjects = [path for path, _ in members if MAIN_FILE_SUBJECT.search(path.read_text(errors="replace"))]
        if subjects:
            alone = tidy(build, subjects, [f"--checks=-*,{','.join(MAIN_FILE_CHECKS)}"])
            if alone.returncode:
                reported += findings(alone.stdout, None) or [alone.stdout + alone.stderr]
        if reported:
            return [], "\n".join(dict.fromkeys(reported))
        return [path for path, _ in members], ""

    keys = {path: key(path, command) for path, command in units.items()}
    pending = [(path, command) for path, command in sorted(units.items()) if not (cache / keys[path]).exists()]
    by_command = {}
    for path, command in pending:
        by_command.setdefault(shlex.join(shared_command(path, command)), []).append((path, command))
    groups = [members[i:i + GROUP_SIZE] for members in by_command.values()
              for i in range(0, len(members), GROUP_SIZE)]
    # The largest groups first, so that the last one to finish is a small one.
    groups.sort(key=len, reverse=True)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for (passed, output), members in zip(pool.map(check_group, groups), groups):
            for path in passed:
                (cache / keys[path]).touch()
            if output:
                failed += [path for path, _ in members if path not in passed]
                print(output.strip(), flush=True)
    print(f"clang-tidy: {len(units)} translation units, {len(units) - len(pending)} unchanged since they "
          f"passed, {len(pending)} checked in {len(groups)} groups, {len(failed)} in groups with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
