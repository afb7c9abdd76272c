"""psdtool.exe against the native psdtool, on pictures and documents of
every kind: PNGs of every colour type to documents, and documents of every
kind the filter reads to PNG. Both must give the same pixels; files are
never compared byte for byte, since Windows builds may write other bytes.

Usage: png_kinds.py NATIVE_PSDTOOL WINDOWS_PSDTOOL EMULATOR OUT_DIR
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
    # 16-bit grey and RGBA documents, which psdtool does not write.
    if shutil.which("/usr/bin/convert"):
        for picture, options in (("picture_grey16.png", ["-depth", "16"]), ("picture_RGBA.png", [])):
            doc = os.path.join(out, picture[:-4] + ".imagemagick.psd")
            run(["/usr/bin/convert", os.path.join(out, picture)] + options + ["-compress", "RLE", doc])
            documents.append(doc)
    for doc in documents:
        base = os.path.join(out, os.path.basename(doc)[:-4])
        try:
            run([native, "convert", doc, base + ".from-native.png"])
            run(on_windows + ["convert", doc, base + ".from-windows.png"])
            check(doc + " to PNG", pixels(base + ".from-native.png") == pixels(base + ".from-windows.png"))
        except RuntimeError as error:
            check(doc + " to PNG", False, str(error))
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
