#!/usr/bin/env python3
"""Every layered corpus document that stores a real composite, drawn from
its layers by psdtool and compared with that composite, both over white:
a document is reproduced where the mean difference is at most 1 level and
99.9 % of samples lie within 8. The count reproduced may not fall below
the one this test names.

Arguments: PSDTOOL CORPUS_DIR [--list]. Skipped (77) without a corpus or numpy."""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "oracle"))
from pictures import SKIPPED, arguments_or_skip, pam  # noqa: E402

# Documents reproduced on the day this bar was set; it only ever rises.
AT_LEAST = 180


def compare(psdtool, path):
    """(reproduced, mean difference) of one document, or None where it is
    no layered document with a real composite that psdtool draws."""
    info = json.loads(subprocess.run([psdtool, "info", "--json", path], capture_output=True, text=True).stdout)
    if not info.get("hasComposite"):
        return None
    with tempfile.TemporaryDirectory() as folder:
        merged, drawn = os.path.join(folder, "merged.pam"), os.path.join(folder, "drawn.pam")
        if subprocess.run([psdtool, "convert", path, merged], capture_output=True).returncode != 0:
            return None
        if subprocess.run([psdtool, "convert", path, drawn, "--from-layers"], capture_output=True).returncode != 0:
            return None
        a, b = pam(merged), pam(drawn)
    if a.shape[:2] != b.shape[:2]:
        return False, 255.0
    if a.shape[2] != b.shape[2]:  # grey against grey as RGB
        a, b = a.mean(axis=2, keepdims=True), b.mean(axis=2, keepdims=True)
    difference = abs(a - b)
    mean = float(difference.mean())
    within = float((difference <= 8).mean())
    return mean <= 1.0 and within >= 0.999, mean


def main():
    given = arguments_or_skip(sys.argv, "numpy")
    if given is None:
        return SKIPPED
    psdtool, corpus, documents = given
    layered = []
    for path in documents:
        listed = subprocess.run([psdtool, "layers", "--json", path], capture_output=True, text=True)
        try:
            if json.loads(listed.stdout)["layers"]:
                layered.append(path)
        except (ValueError, KeyError):
            pass
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda p: (p, compare(psdtool, p)), layered))
    compared = [(p, r) for p, r in results if r is not None]
    reproduced = [p for p, r in compared if r[0]]
    if "--list" in sys.argv:
        for p, r in sorted(compared, key=lambda item: item[1][1]):
            print("%-8s %7.2f  %s" % ("same" if r[0] else "differs", r[1], os.path.relpath(p, corpus)))
    print("%d of %d layered documents with a real composite reproduced from their layers (at least %d)" % (
        len(reproduced), len(compared), AT_LEAST))
    return 0 if len(reproduced) >= AT_LEAST else 1


if __name__ == "__main__":
    sys.exit(main())
