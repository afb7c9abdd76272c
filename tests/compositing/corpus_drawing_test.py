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

# Documents reproduced on the day this bar was set; it only ever rises.
AT_LEAST = 135


def pam(path):
    import numpy as np
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines()[1:-1])
    width, height, depth, top = (int(fields[k]) for k in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"))
    samples = np.frombuffer(data[end:], dtype=">u2" if top > 255 else np.uint8).astype(np.float64)
    pixels = samples.reshape(height, width, depth) * (255.0 / top)
    if depth in (2, 4):  # over white
        alpha = pixels[..., -1:] / 255.0
        pixels = pixels[..., :-1] * alpha + 255.0 * (1 - alpha)
    return pixels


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
    psdtool, corpus = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else ""
    manifest = os.path.join(corpus, "manifest.tsv")
    if not corpus or not os.path.exists(manifest):
        print("skipped: no corpus")
        return 77
    try:
        import numpy  # noqa: F401
    except ImportError:
        print("skipped: numpy is not installed")
        return 77
    with open(manifest) as f:
        documents = [os.path.join(corpus, line.split("\t")[0]) for line in f.read().splitlines()[1:] if line]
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
