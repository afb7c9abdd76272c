#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus: small valid documents of every kind,
and malformed ones of the classes that have hurt other readers. Run it from
anywhere; it rewrites fuzz/corpus/."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def header(channels, height, width, depth, mode, color=b""):
    return (b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">hiihh", channels, height, width, depth, mode)
            + struct.pack(">I", len(color)) + color)


def sections(resources=b"", layers=b""):
    return struct.pack(">I", len(resources)) + resources + struct.pack(">I", len(layers)) + layers


def literal(row):
    out = b""
    for i in range(0, len(row), 128):
        chunk = row[i:i + 128]
        out += bytes([len(chunk) - 1]) + chunk
    return out


def document(channels, height, width, depth, mode, packed, rng, color=b"", rows=None):
    row_length = (depth * width + 7) // 8
    planes = [[bytes(rng.randrange(4) * 60 for _ in range(row_length)) for _ in range(height)]
              for _ in range(channels)]
    body = header(channels, height, width, depth, mode, color) + sections(b"\x01" * 5)
    if not packed:
        return body + struct.pack(">H", 0) + b"".join(b"".join(p) for p in planes)
    packed_rows = rows or [[literal(r) for r in p] for p in planes]
    table = b"".join(struct.pack(">H", len(r)) for p in packed_rows for r in p)
    return body + struct.pack(">H", 1) + table + b"".join(b"".join(p) for p in packed_rows)


def load_seeds(rng):
    kinds = {"bitmap": (1, 1, 0), "grey": (1, 8, 1), "grey16": (1, 16, 1), "grey2": (2, 8, 1),
             "indexed": (1, 8, 2), "rgb": (3, 8, 3), "rgba": (4, 8, 3), "rgb5": (5, 8, 3)}
    seeds = {}
    for name, (channels, depth, mode) in kinds.items():
        color = bytes(rng.randrange(256) for _ in range(768)) if mode == 2 else b""
        for packed in (False, True):
            for w, h in ((1, 1), (3, 2), (13, 5)):
                seeds[f"{name}_{'rle' if packed else 'raw'}_{w}x{h}.psd"] = document(
                    channels, h, w, depth, mode, packed, rng, color)
    good = seeds["rgb_rle_13x5.psd"]
    for name, (w, h, d, c) in {"huge_width": (0x7FFFFFFF, 2, 8, 3), "zero_width": (0, 3, 8, 3),
                               "negative_width": (-7, 3, 8, 3), "huge_height": (4, 0x7FFFFFFF, 8, 3),
                               "negative_height": (4, -3, 8, 3), "huge_depth": (9, 2, 32767, 3),
                               "negative_depth": (9, 2, -8, 3), "zero_channels": (4, 2, 8, 0),
                               "negative_channels": (4, 2, 8, -5), "many_channels": (4, 2, 8, 32767)}.items():
        for packed in (False, True):
            seeds[f"{name}_{'rle' if packed else 'raw'}.psd"] = (
                header(c, h, w, d, 3) + sections() + struct.pack(">H", int(packed)) + bytes(rng.randrange(256) for _ in range(64)))
    rows = lambda gen: [[gen(c, y) for y in range(2)] for c in range(3)]
    seeds["entries_zero.psd"] = document(3, 2, 6, 8, 3, True, rng, rows=rows(lambda c, y: b""))
    seeds["entries_too_long.psd"] = document(3, 2, 6, 8, 3, True, rng, rows=rows(lambda c, y: b"\x05" + bytes(range(40))))
    seeds["minus_128_headers.psd"] = document(3, 2, 6, 8, 3, True, rng, rows=rows(lambda c, y: b"\x80" * 9 + b"\xfb\x07"))
    seeds["packets_past_the_row.psd"] = document(3, 2, 6, 8, 3, True, rng, rows=rows(lambda c, y: b"\x81\x09\x7f" + bytes(128)))
    seeds["packets_run_out.psd"] = document(3, 2, 6, 8, 3, True, rng, rows=rows(lambda c, y: b"\x05\x01"))
    beyond = bytearray(good)
    start = good.index(b"\x00\x01", 30 + 4 + 5 + 4) + 2
    beyond[start:start + 2] = b"\xff\xff"
    seeds["entry_beyond_the_end.psd"] = bytes(beyond)
    seeds["compression_2.psd"] = good[:start - 2] + b"\x00\x02" + good[start:]
    seeds["compression_65535.psd"] = good[:start - 2] + b"\xff\xff" + good[start:]
    seeds["huge_section.psd"] = header(3, 2, 2, 8, 3) + struct.pack(">I", 0xFFFFFFF0) + bytes(20)
    seeds["colour_data_short.psd"] = header(1, 2, 2, 8, 2) + sections() + b"\x00\x00" + bytes(4)
    for cut in (10, 29, 30, 35, 40, start + 3, len(good) - 3):
        seeds[f"truncated_at_{cut}.psd"] = good[:cut]
    return seeds


def packbits_seeds(rng):
    return {"empty": b"", "one": b"A", "pair": b"AA", "run": b"A" * 300, "literal": bytes(range(256)),
            "mixed": b"ABBBBCCD" * 20, "noise": bytes(rng.randrange(256) for _ in range(500)),
            "packets": b"\x02\x10\x7f\x81\x05\x80\xfe\x41" * 8}


def save_seeds(rng):
    seeds = {}
    for shape in range(16):
        seeds[f"shape_{shape}"] = bytes([shape, rng.randrange(256), rng.randrange(24), 0, 0]) + bytes(
            rng.randrange(256) for _ in range(400))
    seeds["stop_early"] = bytes([3, 40, 10, 5, 0]) + bytes(200)
    seeds["fail_kernel"] = bytes([2, 20, 6, 0, 9]) + bytes(200)
    return seeds


def main():
    rng = random.Random(1)
    for target, seeds in (("load", load_seeds(rng)), ("packbits", packbits_seeds(rng)), ("save", save_seeds(rng))):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
