#!/usr/bin/env python3
"""Writes the small seed corpus kept in fuzz/corpus/<target>/ (a few dozen files per target) from the
tests' own data: the raw JSON texts of the manifest and reminder tests, the versions and Base64 texts
of the codec tests, the shared URL and URL Pattern conformance data, Minisign files made with the
minisign tool, and tar archives made with GNU tar.
   fuzz/make_corpus.py [CORPUS_DIR] [WPT_DIR]"""
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
wpt = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "..", "shared", "testdata", "wpt")
per_target = 40
rand = random.Random(9)


def raw_strings(path):
    text = open(os.path.join(root, path), encoding="utf-8").read()
    return re.findall(r'R"\((.*?)\)"', text, re.S)


def quoted_strings(path):
    text = open(os.path.join(root, path), encoding="utf-8").read()
    return [json.loads('"' + s + '"') for s in re.findall(r'"((?:[^"\\\n]|\\.)*)"', text)]


def write(target, seeds):
    seeds = list(dict.fromkeys(s if isinstance(s, bytes) else s.encode("utf-8", "surrogatepass") for s in seeds))
    if len(seeds) > per_target:
        seeds = rand.sample(seeds, per_target)
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    for seed in seeds:
        with open(os.path.join(d, hashlib.sha1(seed).hexdigest()[:16]), "wb") as f:
            f.write(seed)
    print(f"{target}: {len(seeds)} seeds")


def wpt_cases(name):
    path = os.path.join(wpt, name)
    return json.load(open(path, encoding="utf-8")) if os.path.exists(path) else []


write("url_parser", [c["input"] for c in wpt_cases("urltestdata.json") if isinstance(c, dict)]
      + ["https://localhost:8443/app", "file:///C:/x", "http://[::1]:8444/update.json"])
patterns = []
for case in wpt_cases("urlpatterntestdata.json"):
    args = case.get("pattern") or []
    if args and isinstance(args[0], str):
        patterns.append(args[0] + "\n" + next((i for i in case.get("inputs", []) if isinstance(i, str)), ""))
    elif args and isinstance(args[0], dict) and "pathname" in args[0]:
        patterns.append("P" + args[0]["pathname"])
write("url_pattern", patterns + ["https://localhost:8443/*\nhttps://localhost:8443/a", "P/books/:id(\\d+)"])

reminders = [s for s in raw_strings("tests/notifications/reminder_decoding_test.cpp") if s.lstrip().startswith(("{", "["))]
write("argument_decoding", reminders + ['{"reminder":' + r + '}' for r in reminders[:8]]
      + ['{"reminders":[' + ",".join(reminders[:3]) + ']}', "B\x00\x01binary"])

write("update_manifest", [s for s in raw_strings("tests/update/manifest_test.cpp") if s.lstrip().startswith(("{", "["))])

codec = quoted_strings("tests/common/semver_base64_test.cpp")
write("base64", [s for s in codec if s and len(s) < 200])

with tempfile.TemporaryDirectory() as tmp:
    key, pub = os.path.join(tmp, "k.key"), os.path.join(tmp, "k.pub")
    subprocess.run(["minisign", "-G", "-W", "-s", key, "-p", pub], check=True, capture_output=True)
    seeds = [open(pub, "rb").read()]
    for i, (data, legacy) in enumerate([(b"release", False), (b"", False), (b"x" * 300, True)]):
        path = os.path.join(tmp, f"f{i}")
        open(path, "wb").write(data)
        subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-t", f"timestamp:{i}\tfile:f{i}"]
                       + (["-l"] if legacy else []), check=True, capture_output=True, input=b"\n")
        sig = open(path + ".minisig", "rb").read()
        seeds += [sig + b"\x00" + data, sig.replace(b"\r\n", b"\n").rstrip(b"\n")]
    write("minisign", seeds)

    bundle = os.path.join(tmp, "b", "Korvo.app")
    os.makedirs(os.path.join(bundle, "Contents", "MacOS"))
    open(os.path.join(bundle, "Contents", "Info.plist"), "w").write("<plist><dict></dict></plist>\n")
    exe = os.path.join(bundle, "Contents", "MacOS", "korvo")
    open(exe, "w").write("#!/bin/sh\necho 0.3.0\n")
    os.chmod(exe, 0o755)
    os.symlink("MacOS/korvo", os.path.join(bundle, "Contents", "link"))
    os.link(exe, os.path.join(bundle, "Contents", "hard"))
    archives = []
    for flags in (["--format=gnu"], ["--format=posix"], ["--format=ustar"], ["--format=v7"]):
        archives.append(subprocess.run(["tar", "-c", "-b1", *flags, "-C", os.path.dirname(bundle), "Korvo.app"],
                                       check=True, capture_output=True).stdout)
    archives.append(subprocess.run(["tar", "-c", "-b1", "-C", os.path.dirname(bundle), "Korvo.app/Contents/Info.plist"],
                                   check=True, capture_output=True).stdout)
    write("release_extraction", archives)
