"""For each document named on the command line and the PNG psdtool made
of it, whether the PNG keeps what the document says of its colours and
size: the embedded profile byte for byte as iCCP (or the sRGB chunk for the
standard sRGB profile, and for colours converted to sRGB), and the
resolution as pHYs. The document is read
here byte by byte, apart from the project's own reading; Pillow reads the
PNG. One line for each pair: "ok", or what differs.

With --srgb first, the PNGs are psdtool's --colour srgb pictures instead:
each must equal, within a level, Pillow's own reading of the document
converted from its profile (or from Lab) to sRGB by Pillow's ImageCms
(LittleCMS without its precomputed tables), or the line says "skip" where
there is nothing to compare (no profile other than sRGB, or a document
Pillow cannot read)."""
import io
import struct
import sys

from PIL import Image, ImageCms


def resources(path):
    data = open(path, "rb").read()
    colour = struct.unpack(">I", data[26:30])[0]
    at = 30 + colour
    length = struct.unpack(">I", data[at:at + 4])[0]
    at, end, found = at + 4, at + 4 + length, {}
    while at + 12 <= end and data[at:at + 4] == b"8BIM":
        rid = struct.unpack(">H", data[at + 4:at + 6])[0]
        name = data[at + 6]
        size_at = at + 6 + ((1 + name + 1) & ~1)
        size = struct.unpack(">I", data[size_at:size_at + 4])[0]
        found.setdefault(rid, data[size_at + 4:size_at + 4 + size])
        at = size_at + 4 + ((size + 1) & ~1)
    return found


def description(profile):
    tags = struct.unpack(">I", profile[128:132])[0]
    for i in range(tags):
        sig, offset, size = struct.unpack(">4sII", profile[132 + 12 * i:144 + 12 * i])
        if sig == b"desc" and profile[offset:offset + 4] == b"desc":
            count = struct.unpack(">I", profile[offset + 8:offset + 12])[0]
            return profile[offset + 12:offset + 12 + count].split(b"\0")[0].decode("latin-1")
        if sig == b"desc" and profile[offset:offset + 4] == b"mluc":
            length, start = struct.unpack(">II", profile[offset + 20:offset + 28])
            return profile[offset + start:offset + start + length].decode("utf-16-be").split("\0")[0]
    return ""


def acts_as_srgb(profile):
    """Whether ImageCms (LittleCMS), without its precomputed tables, brings a
    grid of colours from the profile to sRGB within a level: the standard
    profile by what it does, whatever its name."""
    if profile[16:20] != b"RGB ":
        return False
    levels = [i * 255 // 8 for i in range(9)]
    grid = Image.new("RGB", (len(levels) ** 3, 1))
    grid.putdata([(r, g, b) for r in levels for g in levels for b in levels])
    try:
        out = ImageCms.profileToProfile(grid, ImageCms.ImageCmsProfile(io.BytesIO(profile)),
                                        ImageCms.createProfile("sRGB"), renderingIntent=0, outputMode="RGB",
                                        flags=ImageCms.FLAGS["NOTPRECALC"])
    except Exception:
        return False
    return all(abs(a - b) <= 1 for p, q in zip(grid.getdata(), out.getdata()) for a, b in zip(p, q))


def srgb_check(doc, png):
    """psdtool's sRGB picture of a document with a profile (or of Lab
    colours) against ImageCms's conversion of Pillow's own reading, both
    without LittleCMS's precomputed tables."""
    import numpy as np
    profile = resources(doc).get(1039)
    try:
        theirs = Image.open(doc)
        theirs.load()
    except Exception:
        return "skip"
    if theirs.mode == "LAB":
        source, intent = ImageCms.createProfile("LAB"), 1
    elif theirs.mode in ("RGB", "L") and profile and not acts_as_srgb(profile):
        source, intent = ImageCms.ImageCmsProfile(io.BytesIO(profile)), 0
    else:
        return "skip"
    converted = ImageCms.profileToProfile(theirs, source, ImageCms.createProfile("sRGB"), renderingIntent=intent,
                                          outputMode="RGB", flags=ImageCms.FLAGS["NOTPRECALC"])
    want = np.asarray(converted, dtype=int)
    ours = Image.open(png)
    got = np.asarray(ours.convert("RGB"), dtype=int)
    if got.shape != want.shape:
        return "shape %s, not %s" % (got.shape, want.shape)
    if "srgb" not in ours.info:
        return "not marked sRGB"
    worst = int(np.abs(got - want).max())
    return "ok" if worst <= 1 else "%d levels from ImageCms" % worst


if sys.argv[1] == "--srgb":
    for doc, png in zip(sys.argv[2::2], sys.argv[3::2]):
        print(srgb_check(doc, png))
    sys.exit(0)

for doc, png in zip(sys.argv[1::2], sys.argv[2::2]):
    found = resources(doc)
    info = Image.open(png).info
    problems = []
    profile = found.get(1039)
    # Lab, CMYK and 32-bit light come out as sRGB, whatever profile they carry.
    depth, mode = struct.unpack(">HH", open(doc, "rb").read(26)[22:26])
    converted = depth == 32 or mode in (4, 9)
    if converted and "srgb" not in info:
        problems.append("no sRGB chunk for colours converted to sRGB")
    if profile and not converted:
        name = description(profile)
        standard = acts_as_srgb(profile)
        if standard and "srgb" not in info:
            problems.append("no sRGB chunk for " + name)
        if not standard and info.get("icc_profile") != profile:
            problems.append("profile %r not kept" % name)
    resolution = found.get(1005)
    if resolution and len(resolution) >= 16:
        ppi_x = struct.unpack(">I", resolution[0:4])[0] / 65536.0
        want = round(ppi_x / 0.0254) * 0.0254
        got = info.get("dpi", (0, 0))[0]
        if ppi_x > 0 and abs(got - want) > 0.01:
            problems.append("dpi %s, not %s" % (got, want))
    print("ok" if not problems else "; ".join(problems))
