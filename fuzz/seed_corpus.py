#!/usr/bin/env python3
"""Writes a seed corpus for a fuzz target from the shared conformance data.
   fuzz/seed_corpus.py OUT_DIR url|pattern [WPT_DIR]"""
import hashlib
import json
import os
import sys

out, kind = sys.argv[1], sys.argv[2]
here = os.path.dirname(os.path.abspath(__file__))
wpt = sys.argv[3] if len(sys.argv) > 3 else os.path.join(here, "..", "..", "shared", "testdata", "wpt")
os.makedirs(out, exist_ok=True)
seeds = []
if kind == "url":
    for case in json.load(open(os.path.join(wpt, "urltestdata.json"), encoding="utf-8")):
        if isinstance(case, dict):
            seeds.append(case["input"])
else:
    for case in json.load(open(os.path.join(wpt, "urlpatterntestdata.json"), encoding="utf-8")):
        args = case["pattern"]
        if args and isinstance(args[0], str):
            seeds.append(args[0] + "\n" + next((i for i in case.get("inputs", []) if isinstance(i, str)), ""))
        elif args and isinstance(args[0], dict) and "pathname" in args[0]:
            seeds.append("P" + args[0]["pathname"])
for seed in seeds:
    data = seed.encode("utf-8", "surrogatepass")
    with open(os.path.join(out, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)
print(f"{len(seeds)} seeds in {out}")
