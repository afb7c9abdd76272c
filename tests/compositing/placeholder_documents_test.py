#!/usr/bin/env python3
"""Documents saved without a composite, drawn from their layers by default:
each comes out near its own thumbnail (resource 1036, the writing
application's rendering), scaled to the thumbnail's size over white, and
psdtool says it drew it. Its distance beside psd-tools' composite of the
same document is printed with --list.

Arguments: PSDTOOL CORPUS_DIR [--list]. Skipped (77) without a corpus,
numpy or psd-tools."""
import json
import os
import subprocess
import sys
import tempfile
import warnings

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "oracle"))
from pictures import SKIPPED, arguments_or_skip, over_white, pam  # noqa: E402

# Levels between a drawing and the thumbnail of the same document: two
# real composites lie a median 5.9 from their own.
NEAR = 15.0
# Documents within NEAR on the day this bar was set; it only ever rises.
AT_LEAST_NEAR = 17


def rgb(pixels):
    return pixels.repeat(3, axis=2) if pixels.shape[2] == 1 else pixels


def box_scaled(pixels, width, height):
    """Each target pixel the mean of the source pixels it stands for."""
    import numpy as np
    h, w = pixels.shape[:2]
    ys = (np.arange(height + 1) * h) // height
    xs = (np.arange(width + 1) * w) // width
    out = np.zeros((height, width, pixels.shape[2]))
    for j in range(height):
        band = pixels[ys[j]:max(ys[j + 1], ys[j] + 1)]
        for i in range(width):
            out[j, i] = band[:, xs[i]:max(xs[i + 1], xs[i] + 1)].reshape(-1, pixels.shape[2]).mean(axis=0)
    return out


def distance(picture, thumbnail):
    import numpy as np
    th = np.asarray(thumbnail.convert("RGB"), dtype=np.float64)
    return float(abs(box_scaled(picture, th.shape[1], th.shape[0]) - th).mean())


def main():
    given = arguments_or_skip(sys.argv, "numpy", "psd_tools")
    if given is None:
        return SKIPPED
    psdtool, corpus, documents = given
    import numpy as np
    from psd_tools import PSDImage
    warnings.simplefilter("ignore")
    problems, checked, near = [], 0, 0
    for path in documents:
        info = json.loads(subprocess.run([psdtool, "info", "--json", path], capture_output=True, text=True).stdout)
        if info.get("hasComposite") is not False:
            continue
        try:
            thumbnail = PSDImage.open(path).thumbnail()
        except Exception:  # noqa: BLE001 - a document psd-tools cannot read has no thumbnail to compare with
            thumbnail = None
        if thumbnail is None:
            continue
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "drawn.pam")
            run = subprocess.run([psdtool, "convert", path, out], capture_output=True, text=True)
            if run.returncode != 0:
                problems.append("%s: %s" % (path, run.stderr.strip()))
                continue
            ours = distance(rgb(pam(out)), thumbnail)
        checked += 1
        said = "drawn from its layers" in run.stderr
        line = "%6.2f  %s" % (ours, os.path.relpath(path, corpus))
        if "--list" in sys.argv:
            try:
                theirs = PSDImage.open(path).composite(force=True)
                line += "   psd-tools %.2f" % distance(rgb(over_white(np.asarray(theirs.convert("RGBA"), dtype=np.float64))),
                                                     thumbnail)
            except Exception as e:  # noqa: BLE001
                line += "   psd-tools fails: %r" % e
            print(line)
        if not said:
            problems.append("%s: converted without saying it was drawn from its layers" % path)
        if ours <= NEAR:
            near += 1
        else:
            print("%s: %.2f levels from its own thumbnail (more than %.0f)" % (path, ours, NEAR))
    for p in problems:
        print(p)
    print("%d documents saved without a composite compared with their thumbnails: %d within %.0f levels (at least %d), "
          "%d problems" % (checked, near, NEAR, AT_LEAST_NEAR, len(problems)))
    return 1 if problems or checked == 0 or near < AT_LEAST_NEAR else 0


if __name__ == "__main__":
    sys.exit(main())
