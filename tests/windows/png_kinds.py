"""psdtool.exe against the native psdtool, on pictures and documents of
every kind: PNGs of every colour type to documents, and documents of every
kind the library reads to PNG, CMYK through a profile and a large document
among them. Both must give the same pixels; files are
never compared byte for byte, since Windows builds may write other bytes.

Usage: png_kinds.py NATIVE_PSDTOOL WINDOWS_PSDTOOL EMULATOR OUT_DIR [SAMPLE [CORPUS]]
(EMULATOR may be empty, on Windows itself). Prints "N passed, M failed".
"""
import os
import random
import shutil
import subprocess
import sys

from PIL import Image


# What Wine says when it could not start a program at all, which it does
# now and then under load, before the program has run: such a start is
# tried once more, a program that ran and failed never is.
WINE_START_FAILURE = b"Application could not be started"


def run(command):
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0 and WINE_START_FAILURE in done.stdout + done.stderr:
        done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError(" ".join(command) + ": " + (done.stdout + done.stderr).decode(errors="replace"))


def pixels(path):
    image = Image.open(path)
    image.load()
    palette = image.getpalette()[:768] if image.mode == "P" else None
    return image.mode, image.size, image.tobytes(), palette


def same_pixels(a, b, tolerance):
    """Equal pictures, each sample within tolerance."""
    if a[0] != b[0] or a[1] != b[1] or a[3] != b[3] or len(a[2]) != len(b[2]):
        return False
    return all(abs(x - y) <= tolerance for x, y in zip(a[2], b[2]))


def library_kinds_of_corpus(corpus):
    """(path, may round otherwise) for one of the corpus's documents of each kind that the
    library reads itself, as its manifest lists them; none without a
    corpus."""
    manifest = os.path.join(corpus, "manifest.tsv")
    if not corpus or not os.path.exists(manifest):
        return []
    found = {}
    with open(manifest) as lines:
        for line in list(lines)[1:]:
            name, version, mode, depth, channels = line.split("\t")[:5]
            if "oob" in name or "timeout" in name or "combined_larger" in name:
                continue
            if mode in ("7", "8", "9") or depth == "32" or version == "2":
                # Colour management and 32-bit light may round otherwise elsewhere.
                rounded = mode == "9" or depth == "32"
                found.setdefault((version, mode, depth, channels), (os.path.join(corpus, name), rounded))
    return sorted(found.values())


def pictures(out):
    """PNGs of every colour type and depth psdtool reads, noise with runs."""
    rng = random.Random(7)
    w, h = 37, 13
    made = {}

    def noise(bands, top=255):
        value, data = 0, []
        for _ in range(w * h):
            if rng.random() < 0.3:
                value = tuple(rng.randrange(top + 1) for _ in range(bands)) if bands > 1 else rng.randrange(top + 1)
            data.append(value)
        return data

    for mode, bands in (("RGB", 3), ("RGBA", 4), ("L", 1), ("LA", 2)):
        image = Image.new(mode, (w, h))
        image.putdata(noise(bands))
        made[mode] = image
    grey16 = Image.new("I;16", (w, h))
    grey16.putdata(noise(1, 65535))
    made["grey16"] = grey16
    made["P"] = made["RGB"].quantize(40)
    made["1"] = made["L"].convert("1")
    paths = []
    for name, image in made.items():
        path = os.path.join(out, "picture_" + name.replace(";", "_") + ".png")
        image.save(path)
        paths.append(path)
    interlaced = os.path.join(out, "picture_interlaced.png")
    if shutil.which("/usr/bin/convert"):
        run(["/usr/bin/convert", paths[0], "-interlace", "PNG", interlaced])
        paths.append(interlaced)
    return paths


def main():
    native, windows, emulator, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    on_windows = ([emulator] if emulator else []) + [windows]
    passed = failed = 0

    def check(name, same, detail=""):
        nonlocal passed, failed
        if same:
            passed += 1
        else:
            failed += 1
            print("FAILED", name, detail)

    documents = [sys.argv[5]] if len(sys.argv) > 5 else []
    corpus = sys.argv[6] if len(sys.argv) > 6 else ""
    for png in pictures(out):
        base = png[:-4]
        try:
            run([native, "convert", png, base + ".native.psd"])
            run(on_windows + ["convert", png, base + ".windows.psd"])
            # The native build reads both documents; PAM holds every kind.
            run([native, "convert", base + ".native.psd", base + ".native.pam"])
            run([native, "convert", base + ".windows.psd", base + ".windows.pam"])
            with open(base + ".native.pam", "rb") as a, open(base + ".windows.pam", "rb") as b:
                check(png + " to a document", a.read() == b.read())
            documents.append(base + ".native.psd")
        except RuntimeError as error:
            check(png + " to a document", False, str(error))
    # Documents psdtool does not write, the library reads them itself: 16-bit
    # grey, RGB and RGBA, a large document, CMYK without and with a profile,
    # Lab. Colour management may round differently on other processors.
    managed = set()
    if shutil.which("/usr/bin/convert"):
        profiles = os.path.join(os.path.dirname(native), "write_profiles")
        with_profile = []
        if os.path.exists(profiles):
            run([profiles, out])
            with_profile = [("picture_RGB.png", ["-profile", os.path.join(out, "srgb.icc"),
                                                 "-profile", os.path.join(out, "cmyk.icc")], "cmyk_profile.psd")]
        for picture, options, name in [("picture_grey16.png", ["-depth", "16"], "grey16.psd"),
                                       ("picture_RGBA.png", [], "rgba.psd"),
                                       ("picture_RGB.png", ["-depth", "16"], "rgb16.psd"),
                                       ("picture_RGBA.png", ["-depth", "16"], "rgba16.psd"),
                                       ("picture_RGB.png", [], "PSB:large.psb"),
                                       ("picture_RGB.png", ["-colorspace", "CMYK"], "cmyk.psd")] + with_profile:
            doc = os.path.join(out, "imagemagick_" + name.split(":")[-1])
            run(["/usr/bin/convert", os.path.join(out, picture)] + options + ["-compress", "RLE",
                 name.split(":")[0] + ":" + doc if ":" in name else doc])
            documents.append(doc)
            if name == "cmyk_profile.psd":
                managed.add(doc)
    # The corpus's documents of the kinds only the library reads: Lab,
    # duotone, multichannel, 32 bits, large documents.
    for doc, rounded in library_kinds_of_corpus(corpus):
        documents.append(doc)
        if rounded:
            managed.add(doc)
    for doc in documents:
        base = os.path.join(out, os.path.basename(doc)[:-4])
        try:
            run([native, "convert", doc, base + ".from-native.png"])
            run(on_windows + ["convert", doc, base + ".from-windows.png"])
            ours, theirs = pixels(base + ".from-native.png"), pixels(base + ".from-windows.png")
            check(doc + " to PNG", same_pixels(ours, theirs, 1 if doc in managed else 0))
        except RuntimeError as error:
            check(doc + " to PNG", False, str(error))
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
