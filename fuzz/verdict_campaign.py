#!/usr/bin/python3
"""A mutation campaign through psdtool as a user runs it: documents of the
wide kinds (16 and 32 bits, grey with alpha, CMYK, Lab, multichannel,
duotone, indexed, bitmap), as .psd and .psb, raw and packed, with colour
profiles of every sort, are spoiled at random and run through info, convert,
thumbnail and --colour srgb. A finding is any of:

- info --json's "converts" differs from convert's outcome;
- a run ends by a signal, or with a status other than 0 and 1;
- a PNG Pillow cannot read, or one whose iCCP LittleCMS (ImageCms) cannot
  open or that is for other colours than the PNG's;
- thumbnail or --colour srgb fails where convert succeeded;
- of a layered document: layers --json that is no JSON, a layer it lists
  whose convert --layer, or a --from-layers drawing, ends otherwise than
  with 0 or 1, or writes a PNG Pillow cannot read;
- a file left in the temporary folder.

Usage: verdict_campaign.py PSDTOOL SECONDS WORKDIR [PROFILE...]
Each PROFILE is a file of a fuzz seed (a kind byte, then an ICC profile).
Findings are kept in WORKDIR/findings; the exit status is 1 when there are any.
"""
import io
import json
import multiprocessing
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageCms

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_seeds import layered, literal as literal_packets, resource  # noqa: E402 - the seeds' own builders

# mode, channels, depth: the kinds the library reads beside the filter's.
KINDS = [(3, 3, 16), (3, 4, 16), (3, 3, 32), (3, 4, 32), (1, 1, 32), (1, 2, 8), (1, 2, 16), (1, 2, 32),
         (4, 4, 8), (4, 5, 8), (4, 4, 16), (9, 3, 8), (9, 3, 16), (7, 3, 8), (8, 1, 8), (2, 1, 8), (0, 1, 1),
         (1, 1, 8), (3, 3, 8), (3, 4, 8)]


def planes_of(width, height, channels, depth, rng):
    row = (width * depth + 7) // 8
    if depth == 32:
        return [b"".join(struct.pack(">f", rng.random() * 1.2) for _ in range(width * height)) for _ in range(channels)]
    return [bytes(rng.randrange(256) for _ in range(row * height)) for _ in range(channels)]


def document(kind, version, packed, profile, rng):
    mode, channels, depth = kind
    width, height = rng.randrange(1, 40), rng.randrange(1, 12)
    colour = b""
    if mode == 2:
        colour = bytes(range(256)) * 3 if rng.random() < 0.5 else bytes(rng.randrange(256) for _ in range(768))
    if mode == 8:
        colour = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 60)))
    resources = b""
    if profile:
        resources += resource(1039, profile)
    if channels in (2, 4, 5) and rng.random() < 0.7:
        resources += resource(1053, struct.pack(">I", 0))
    head = b"8BPS" + struct.pack(">H", version) + bytes(6) + struct.pack(">HIIHH", channels, height, width, depth, mode)
    head += struct.pack(">I", len(colour)) + colour + struct.pack(">I", len(resources)) + resources
    head += struct.pack(">Q" if version == 2 else ">I", 0)
    planes = planes_of(width, height, channels, depth, rng)
    if not packed:
        return head + struct.pack(">H", 0) + b"".join(planes)
    row = (width * depth + 7) // 8
    rows = [literal_packets(p[r * row:(r + 1) * row]) for p in planes for r in range(height)]
    table = b"".join(struct.pack(">I" if version == 2 else ">H", len(r)) for r in rows)
    return head + struct.pack(">H", 1) + table + b"".join(rows)


def mutate(doc, rng):
    doc = bytearray(doc)
    for _ in range(rng.randrange(1, 4)):
        how = rng.randrange(6)
        if how == 0 and len(doc) > 26:  # a header field
            at, size = rng.choice([(12, 2), (14, 4), (18, 4), (22, 2), (24, 2), (4, 2)])
            value = rng.choice([0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 32, 0xFFFF, rng.randrange(1 << (8 * size))])
            doc[at:at + size] = (value % (1 << (8 * size))).to_bytes(size, "big")
        elif how == 1 and doc:  # a byte anywhere
            doc[rng.randrange(len(doc))] = rng.randrange(256)
        elif how == 2 and len(doc) > 40:  # a byte in the front matter (the profile, the lengths)
            doc[rng.randrange(26, min(len(doc), 26 + 4000))] = rng.randrange(256)
        elif how == 3 and doc:  # cut
            del doc[rng.randrange(len(doc)):]
        elif how == 4:  # bytes past the end
            doc += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 200)))
        elif how == 5 and len(doc) > 8:  # a run of bytes zeroed or set
            at = rng.randrange(len(doc))
            doc[at:at + rng.randrange(1, 16)] = bytes([rng.choice([0, 0xFF])]) * len(doc[at:at + 16])
    return bytes(doc)


# The profile's colour space each PNG colour type takes (PNG's own byte 25).
PNG_SPACE = {0: b"GRAY", 4: b"GRAY", 2: b"RGB ", 6: b"RGB ", 3: b"RGB "}


def png_problem(path):
    try:
        im = Image.open(path)
        im.load()
    except Exception as e:  # noqa: BLE001 - any refusal is the finding
        return "Pillow cannot read the PNG: %s" % e
    icc = im.info.get("icc_profile")
    if not icc:
        return None
    try:
        ImageCms.ImageCmsProfile(io.BytesIO(icc))
    except Exception as e:  # noqa: BLE001
        return "LittleCMS cannot open the PNG's profile: %s" % e
    colour_type = open(path, "rb").read(26)[25]
    if icc[16:20] != PNG_SPACE.get(colour_type):
        return "a %r profile on a PNG of colour type %d" % (icc[16:20], colour_type)
    return None


def run(args, tmp):
    env = dict(os.environ, TMPDIR=tmp)
    p = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=60)
    return p.returncode, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")


def check(psdtool, path, work):
    """The findings of one document, as lines."""
    found = []
    tmp = tempfile.mkdtemp(dir=work)
    png = path + ".png"
    code, text = run([psdtool, "info", "--json", path], tmp)
    converts = json.loads(text.splitlines()[0]).get("converts") if text.startswith("{") else None
    done, out = run([psdtool, "convert", path, png], tmp)
    for name, status in (("info", code), ("convert", done)):
        if status not in (0, 1):
            found.append("%s ended with status %d: %s" % (name, status, out.strip()[:300]))
    if converts is not None and converts != (done == 0):
        found.append("info says converts %s, convert exits %d: %s" % (converts, done, out.strip()[:300]))
    if done == 0:
        problem = png_problem(png)
        if problem:
            found.append(problem)
        for extra in (["thumbnail", path, path + ".thumb.png"], ["convert", path, path + ".srgb.png", "--colour", "srgb"]):
            status, said = run([psdtool] + extra, tmp)
            if status != 0:
                found.append("%s fails where convert succeeds: %s" % (" ".join(extra[:1] + extra[3:]), said.strip()[:300]))
    found += layer_findings(psdtool, path, tmp)
    if os.listdir(tmp):
        found.append("left in the temporary folder: %s" % os.listdir(tmp))
    shutil.rmtree(tmp, ignore_errors=True)
    return found


def layer_findings(psdtool, path, tmp):
    """What the layer commands get wrong of one document."""
    found = []
    code, text = run([psdtool, "layers", "--json", path], tmp)
    if code not in (0, 1):
        return ["layers ended with status %d: %s" % (code, text.strip()[:300])]
    try:
        listed = json.loads(text.splitlines()[0])["layers"]
    except (ValueError, KeyError, IndexError):
        return ["layers --json wrote no JSON: %s" % text.strip()[:300]]
    runs = [["--layer", str(layer["index"])] for layer in listed[:6]] + [["--from-layers"]]
    for extra in runs:
        out = path + ".layer.png"
        status, said = run([psdtool, "convert", path, out] + extra, tmp)
        if status not in (0, 1):
            found.append("convert %s ended with status %d: %s" % (" ".join(extra), status, said.strip()[:300]))
        elif status == 0:
            problem = png_problem(out)
            if problem:
                found.append("convert %s: %s" % (" ".join(extra), problem))
    return found


def worker(task):
    psdtool, work, seed, deadline, profiles = task
    rng = random.Random(seed)
    runs, findings = 0, []
    folder = os.path.join(work, "w%d" % seed)
    os.makedirs(folder, exist_ok=True)
    while time.time() < deadline:
        kind = rng.choice(KINDS)
        profile = rng.choice(profiles + [b""]) if profiles else b""
        version = rng.choice([1, 2])
        # A third of the documents are layered, in every compression.
        if rng.random() < 0.33:
            version = 1
            depth = rng.choice([8, 16, 32])
            original = layered(depth, rng.randrange(4), depth != 8 and rng.random() < 0.5, rng)
        else:
            original = document(kind, version, rng.random() < 0.5, profile, rng)
        doc = mutate(original, rng)
        path = os.path.join(folder, "m.psb" if version == 2 else "m.psd")
        with open(path, "wb") as f:
            f.write(doc)
        found = check(psdtool, path, work)
        runs += 1
        if found:
            keep = os.path.join(work, "findings", "%d-%d%s" % (seed, runs, os.path.splitext(path)[1]))
            shutil.copy(path, keep)
            findings.append((keep, found))
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
    return runs, findings


def main():
    psdtool, seconds, work = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    profiles = [open(p, "rb").read()[1:] for p in sys.argv[4:]]
    os.makedirs(os.path.join(work, "findings"), exist_ok=True)
    deadline = time.time() + seconds
    workers = max(1, os.cpu_count() or 1)
    with multiprocessing.Pool(workers) as pool:
        results = pool.map(worker, [(psdtool, work, s, deadline, profiles) for s in range(workers)])
    runs = sum(r for r, _ in results)
    findings = [f for _, fs in results for f in fs]
    for keep, found in findings:
        for line in found:
            print("%s: %s" % (keep, line))
    print("verdict campaign: %d mutants, %d with findings" % (runs, len(findings)))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
