"""What the corpus tests written in Python share: the corpus's documents
from its manifest, and a PAM file psdtool writes as samples from 0 to 255,
over white where it has alpha."""
import os


def manifest_documents(corpus):
    """Every document the corpus's manifest names, by path; none without one."""
    manifest = os.path.join(corpus, "manifest.tsv")
    if not corpus or not os.path.exists(manifest):
        return []
    with open(manifest) as f:
        return [os.path.join(corpus, line.split("\t")[0]) for line in f.read().splitlines()[1:] if line]


# The status CTest reads as a test skipped.
SKIPPED = 77


def arguments_or_skip(argv, *modules):
    """psdtool's path and the corpus's documents from the command line;
    None, having said why, where there is no corpus or a module is missing
    (the caller exits SKIPPED)."""
    import importlib
    psdtool, corpus = argv[1], argv[2] if len(argv) > 2 else ""
    documents = manifest_documents(corpus)
    if not documents:
        print("skipped: no corpus")
        return None
    for module in modules:
        try:
            importlib.import_module(module)
        except ImportError:
            print("skipped: %s is not installed" % module)
            return None
    return psdtool, corpus, documents


def over_white(pixels):
    if pixels.shape[2] in (2, 4):
        alpha = pixels[..., -1:] / 255.0
        pixels = pixels[..., :-1] * alpha + 255.0 * (1 - alpha)
    return pixels


def pam(path):
    """The file's samples as floats from 0 to 255, (height, width, depth),
    shown over white where they have alpha."""
    import numpy as np
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines()[1:-1])
    width, height, depth, top = (int(fields[k]) for k in ("WIDTH", "HEIGHT", "DEPTH", "MAXVAL"))
    samples = np.frombuffer(data[end:], dtype=">u2" if top > 255 else np.uint8).astype(np.float64)
    return over_white(samples.reshape(height, width, depth) * (255.0 / top))
