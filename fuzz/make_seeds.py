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
    seeds.update(unequal_plane_seeds())
    return seeds


def unequal_plane_seeds():
    """RGB and RGBA rows whose channels' packets run out at different
    lengths, so that the decoded planes are cut unequal, with the target
    choices of the load fuzzer's last three bytes (amount, shape, pick)."""
    seeds = {}
    width = 70
    for channels in (3, 4):
        rows = [[literal(bytes((c * 50 + y * 7 + x) % 256 for x in range(width - 9 * c - 2 * y))) for y in range(3)]
                for c in range(channels)]
        doc = document(channels, 3, width, 8, 3, True, random.Random(channels), rows=rows)
        for tail_name, tail in (("exact", b""), ("short_row", b"\x90\x01\x00"), ("long_row", b"\xff\x02\x00"),
                                ("taller", b"\x05\x04\x00"), ("no_row_buffer", b"\x00\x18\x00"),
                                ("no_input_buffer", b"\x00\x08\x00")):
            seeds[f"unequal_planes_{channels}ch_{tail_name}.psd"] = doc + tail
    # Targets that take some of the channels a pixel apart (RGB into 32
    # bits, RGBA into 24, grey and alpha into 16) decode straight into the
    # row, a pixel's bytes apart; long literals and runs take the block paths.
    wide = 300
    for name, channels, pick in (("rgb_into_32", 3, 0x85), ("rgba_into_24", 4, 0x84), ("grey2_into_16", 2, 0x83)):
        rows = [[literal(bytes((c * 31 + y * 3 + x * 7) % 256 for x in range(wide - 40 * y))) +
                 (b"\xc1\x55" if y else b"") for y in range(3)] for c in range(channels)]
        doc = document(channels, 3, wide, 8, 1 if channels == 2 else 3, True, random.Random(channels), rows=rows)
        seeds[f"{name}.psd"] = doc + b"\x00\x00" + bytes([pick])
    return seeds


def simd_seeds():
    """The differential target: a first byte choosing decoder (even) or
    joiner (odd), then its parameters and bytes."""
    packets = b"\x3f" + bytes(range(64)) + b"\xf1\x42" + b"\x10" + bytes(range(17)) + b"\x81\x07" + b"\x05abcdef"
    long_rows = {f"decode_step{step}_long": b"\x00" + bytes([step - 1]) + struct.pack(">H", 1500) + packets * 20
                 for step in (1, 2, 3, 4)}
    return {**long_rows, "decode_step1": b"\x00\x00\x00\xc8" + packets * 3, "decode_step3": b"\x00\x02\x00\x50" + packets,
            "decode_short": b"\x00\x00\x01\x00" + packets[:20],
            "join_rgb_equal": b"\x01\x00" + b"\x00\x40" * 3 + b"\x03" + bytes(range(200)),
            "join_rgba_unequal": b"\x01\x01\x00\x41\x00\x13\x00\x40\x00\x22\x05" + bytes(range(255)) * 2}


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


def png(width, height, depth, colour_type, rows, interlace=0, extra=b""):
    import zlib

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def png_reader_seeds():
    """PNGs of every colour type psdtool reads, and broken ones: filter
    bytes that name no filter (interlaced, so that rows are spooled when
    libpng fails), rows cut short."""
    seeds = {}
    for name, (depth, colour_type, samples) in {"grey1": (1, 0, 1), "grey8": (8, 0, 1), "grey16": (16, 0, 1),
                                                "grey_alpha": (8, 4, 2), "rgb": (8, 2, 3), "rgba": (8, 6, 4),
                                                "rgb16": (16, 2, 3)}.items():
        row_bytes = (9 * depth * samples + 7) // 8
        rows = [bytes((x * 11 + y * 5) % 256 for x in range(row_bytes)) for y in range(6)]
        seeds[f"{name}.png"] = png(9, 6, depth, colour_type, rows)
    plte = struct.pack(">I", 12) + b"PLTE" + bytes(range(12))
    import zlib
    plte += struct.pack(">I", zlib.crc32(b"PLTE" + bytes(range(12))) & 0xFFFFFFFF)
    seeds["palette.png"] = png(9, 6, 8, 3, [bytes(x % 4 for x in range(9))] * 6, extra=plte)
    interlaced = png(8, 8, 8, 2, [bytes(24)] * 8, interlace=1)
    seeds["interlaced.png"] = interlaced
    passes = [(1, 1), (1, 1), (2, 1), (2, 2), (4, 2), (4, 4), (8, 4)]
    bad = b"".join(b"\x07" + bytes(w * 3) for w, h in passes for _ in range(h))
    seeds["interlaced_bad_filter.png"] = (interlaced[:33] + struct.pack(">I", len(zlib.compress(bad, 9))) + b"IDAT"
                                          + zlib.compress(bad, 9)
                                          + struct.pack(">I", zlib.crc32(b"IDAT" + zlib.compress(bad, 9)) & 0xFFFFFFFF)
                                          + interlaced[-12:])
    seeds["rgb_cut.png"] = seeds["rgb.png"][:-30]
    return seeds


def netpbm_reader_seeds():
    """Netpbm files of every kind and MAXVAL, and broken headers."""
    pam = lambda header, body: b"P7\n" + header + b"\nENDHDR\n" + body
    return {
        "bitmap.pbm": b"P4\n13 3\n" + bytes(range(6)),
        "grey7.pgm": b"P5\n8 2\n7\n" + bytes(x % 8 for x in range(16)),
        "grey1000.pgm": b"P5\n3 2\n1000\n" + b"\x00\x00\x01\xf4\x03\xe8\x04\x00\x00\x01\x00\x02",
        "rgb.ppm": b"P6\n4 2\n255\n" + bytes(range(24)),
        "bw.pam": pam(b"WIDTH 5\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE", bytes([0, 1, 1, 0, 1] * 2)),
        "rgba16.pam": pam(b"WIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 4000\nTUPLTYPE RGB_ALPHA", bytes(range(32))),
        "grey_alpha.pam": pam(b"WIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 100\nTUPLTYPE GRAYSCALE_ALPHA", bytes(range(6))),
        "no_tuple_type.pam": pam(b"WIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255", bytes(6)),
        "repeated.pam": pam(b"WIDTH 2\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 255", bytes(3)),
        "cut.ppm": b"P6\n40 40\n255\n" + bytes(100),
        "comment.pgm": b"P5\n# made by hand\n2 2\n# maxval next\n255\n" + bytes(4),
    }


def resource(ident, body, name=b""):
    padded_name = bytes([len(name)]) + name + (b"" if (len(name) + 1) % 2 == 0 else b"\x00")
    return b"8BIM" + struct.pack(">H", ident) + padded_name + struct.pack(">I", len(body)) + body + (
        b"\x00" if len(body) % 2 else b"")


def document_header_seeds():
    """What precedes the image data, as the host library reads it: alpha
    identifiers, version information with and without a real composite,
    layer sections that mark transparency, and lengths that run past the
    file or the section."""
    def doc(resources=b"", layers=b"", channels=4, mode=3):
        return header(channels, 2, 2, 8, mode) + sections(resources, layers) + struct.pack(">H", 0) + bytes(16)
    version = lambda composite: resource(1057, struct.pack(">I", 1) + bytes([composite]) + bytes(8))
    mtrn = struct.pack(">II", 0, 0) + b"8BIMMtrn" + struct.pack(">I", 0)
    return {
        "alpha_identifiers.psd": doc(resource(1053, struct.pack(">II", 0, 7))),
        "selections.psd": doc(resource(1053, struct.pack(">I", 9), name=b"sel")),
        "no_composite.psd": doc(version(0)),
        "real_composite.psd": doc(version(1) + resource(1053, struct.pack(">I", 0))),
        "negative_layer_count.psd": doc(layers=struct.pack(">IH", 2, 0xFFFF) + struct.pack(">I", 0)),
        "merged_transparency.psd": doc(layers=mtrn),
        "resource_past_section.psd": doc(b"8BIM\x04\x21\x00\x00\xff\xff\xff\xf0"),
        "layer_length_past_file.psd": header(4, 2, 2, 8, 3) + struct.pack(">I", 0) + struct.pack(">I", 0x7FFFFFF0) + bytes(8),
        "grey_alpha.psd": doc(channels=2, mode=1),
        "cmyk.psd": doc(channels=4, mode=4),
        "version2.psd": b"8BPS\x00\x02" + header(3, 2, 2, 8, 3)[6:] + sections() + bytes(10),
        # A row-length table longer than a description reads.
        "tall_rle.psd": header(3, 10000, 1, 8, 3) + sections() + struct.pack(">H", 1) +
                        struct.pack(">H", 2) * 30000 + b"\x00\x80" * 30000,
        **library_kind_seeds(),
    }


def library_kind_seeds():
    """Documents of the kinds the library reads itself, small, raw and
    packed: 16- and 32-bit light with and without alpha, grey with alpha,
    Lab, CMYK, duotone."""
    rng = random.Random(3)
    kinds = {"rgb32": (3, 32, 3), "rgba32": (4, 32, 3), "grey32": (1, 32, 1), "grey_alpha32": (2, 32, 1),
             "rgba16": (4, 16, 3), "grey_alpha16": (2, 16, 1), "lab8": (3, 8, 9), "lab16": (3, 16, 9),
             "cmyk16": (4, 16, 4), "cmyk_alpha8": (5, 8, 4), "duotone": (1, 8, 8)}
    seeds = {}
    for name, (channels, depth, mode) in kinds.items():
        for packed in (False, True):
            seeds[f"{name}_{'rle' if packed else 'raw'}.psd"] = document(channels, 3, 5, depth, mode, packed, rng)
    return seeds


def pixbuf_loader_seeds(load):
    """Documents for the image loader's incremental path, behind the three
    bytes that pick the chunk size and the size wanted."""
    seeds = {}
    for name in ("rgb_rle_13x5.psd", "rgba_rle_13x5.psd", "grey16_rle_13x5.psd", "bitmap_raw_13x5.psd",
                 "indexed_rle_13x5.psd", "truncated_at_48.psd", "unequal_planes_4ch_exact.psd"):
        for tag, prefix in (("whole", b"\x00\x00\x00"), ("chunks_scaled", b"\x0a\x05\x03"), ("tiny", b"\x01\x01\x01")):
            seeds[f"{tag}_{name}"] = prefix + load[name]
    return seeds


def layer_record(top, left, bottom, right, channels, name, blocks=b"", mask=b""):
    """A layer record: channels are (id, data with its compression word)."""
    out = struct.pack(">4iH", top, left, bottom, right, len(channels))
    out += b"".join(struct.pack(">hI", ident, len(data)) for ident, data in channels)
    out += b"8BIMnorm" + bytes([255, 0, 8, 0])
    name_bytes = bytes([len(name)]) + name
    name_bytes += bytes(-len(name_bytes) % 4)
    extra = struct.pack(">I", len(mask)) + mask + struct.pack(">I", 0) + name_bytes + blocks
    return out + struct.pack(">I", len(extra)) + extra


def block(key, data):
    return b"8BIM" + key + struct.pack(">I", len(data)) + data


def layer_channel(compression, rows, width, depth):
    import zlib
    raw = b"".join(rows)
    if compression == 0:
        return struct.pack(">H", 0) + raw
    if compression == 1:
        return struct.pack(">H", 1) + b"".join(struct.pack(">H", len(literal(r))) for r in rows) + b"".join(
            literal(r) for r in rows)
    if compression == 3:
        step = depth // 8
        out = b""
        for r in rows:
            if depth == 32:
                r = b"".join(bytes(r[x * 4 + b] for x in range(width)) for b in range(4))
                step = 1
            d = bytearray(r)
            for i in range(len(d) - step, 0, -step) if depth != 16 else range(len(d) - 2, 0, -2):
                if depth == 16:
                    v = (int.from_bytes(r[i:i + 2], "big") - int.from_bytes(r[i - 2:i], "big")) & 0xFFFF
                    d[i:i + 2] = v.to_bytes(2, "big")
                else:
                    d[i] = (r[i] - r[i - 1]) & 0xFF
            out += bytes(d)
        raw = out
    return struct.pack(">H", 2 if compression == 2 else 3) + zlib.compress(raw)


def layered(depth, compression, in_block, rng, version=1):
    width, height, bpc = 5, 3, depth // 8
    records, data = b"", b""
    layers = [(0, 0, height, width, b"Background", b""), (1, -1, 3, 4, b"A", block(b"luni", struct.pack(">I", 2) + "\u00e9\u56fe".encode("utf-16-be"))),
              (0, 0, 0, 0, b"</Layer group>", block(b"lsct", struct.pack(">I", 3))),
              (0, 0, 0, 0, b"Group", block(b"lsct", struct.pack(">I", 1) + b"8BIMpass"))]
    for top, left, bottom, right, name, blocks in layers:
        w, h = right - left, bottom - top
        channels = []
        for ident in (-1, 0, 1, 2):
            rows = [bytes(rng.randrange(256) for _ in range(w * bpc)) for _ in range(h)]
            channels.append((ident, layer_channel(compression, rows, w, depth)))
        records += layer_record(top, left, bottom, right, channels, name, blocks)
        data += b"".join(c for _, c in channels)
    info = struct.pack(">h", len(layers)) + records + data
    if in_block:
        key = b"Lr32" if depth == 32 else b"Lr16"
        section = struct.pack(">I", 0) + struct.pack(">I", 0) + b"8BIM" + key + struct.pack(">I", len(info)) + info
    else:
        section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    merged = bytes(width * height * 3 * bpc)
    return header(3, height, width, depth, 3) + sections(b"", section) + struct.pack(">H", 0) + merged


def key(k):
    return struct.pack(">I", 0 if len(k) == 4 else len(k)) + k


def descriptor(class_id, items):
    """A descriptor of (key, typed value) items, its name empty."""
    return struct.pack(">I", 1) + b"\0\0" + key(class_id) + struct.pack(">I", len(items)) + b"".join(
        key(k) + v for k, v in items)


def rgb_colour(r, g, b):
    return b"Objc" + descriptor(b"RGBC", [(k, b"doub" + struct.pack(">d", v)) for k, v in
                                          ((b"Rd  ", r), (b"Grn ", g), (b"Bl  ", b))])


def vector_path(knots):
    """A vector mask's block: one closed subpath of (anchor, before, after) knots, each (x, y) fractions."""
    fixed = lambda v: struct.pack(">i", int(v * 16777216))  # noqa: E731
    records = struct.pack(">H", 6) + bytes(24) + struct.pack(">H", 8) + bytes(24)
    records += struct.pack(">HHH", 0, len(knots), 1) + bytes(20)
    for anchor, before, after in knots:
        records += struct.pack(">H", 1) + b"".join(fixed(y) + fixed(x) for x, y in (before, anchor, after))
    return struct.pack(">II", 3, 0) + records


def stroked_shape():
    """A shape of no stored pixels: a solid fill within a curved vector mask, stroked across its outline."""
    width = height = 8
    fill = block(b"SoCo", struct.pack(">I", 16) + descriptor(b"null", [(b"Clr ", rgb_colour(0, 255, 255))]))
    path = block(b"vmsk", vector_path([((0.5, 0.1), (0.3, 0.1), (0.7, 0.1)), ((0.9, 0.8), (0.9, 0.6), (0.8, 0.9)),
                                       ((0.1, 0.8), (0.2, 0.9), (0.1, 0.6))]))
    style = [(b"strokeEnabled", b"bool\x01"), (b"fillEnabled", b"bool\x01"),
             (b"strokeStyleLineWidth", b"UntF#Pxl" + struct.pack(">d", 1.5)),
             (b"strokeStyleLineAlignment", b"enum" + key(b"strokeStyleLineAlignment") + key(b"strokeStyleAlignCenter")),
             (b"strokeStyleBlendMode", b"enum" + key(b"BlnM") + key(b"Nrml")),
             (b"strokeStyleOpacity", b"UntF#Prc" + struct.pack(">d", 80)),
             (b"strokeStyleContent", b"Objc" + descriptor(b"solidColorLayer", [(b"Clr ", rgb_colour(255, 0, 255))]))]
    stroke = block(b"vstk", struct.pack(">I", 2) + descriptor(b"strokeStyle", style))
    channels = [(ident, struct.pack(">H", 0)) for ident in (-1, 0, 1, 2)]
    records = layer_record(0, 0, 0, 0, channels, b"Shape", fill + path + stroke)
    info = struct.pack(">h", 1) + records + b"".join(c for _, c in channels)
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    return header(3, height, width, 8, 3) + sections(b"", section) + struct.pack(">H", 0) + bytes(width * height * 3)


def layer_section_seeds(rng):
    seeds = {"stroked_shape.psd": stroked_shape()}
    for depth in (8, 16, 32):
        for compression in (0, 1, 2, 3):
            seeds["layers_%d_%d.psd" % (depth, compression)] = layered(depth, compression, depth != 8 and compression % 2 == 1, rng)
    return seeds


def main():
    rng = random.Random(1)
    load = load_seeds(rng)
    for target, seeds in (("load", load), ("packbits", packbits_seeds(rng)), ("save", save_seeds(rng)),
                          ("simd", simd_seeds()), ("png_reader", png_reader_seeds()),
                          ("netpbm_reader", netpbm_reader_seeds()), ("document_header", document_header_seeds()),
                          ("pixbuf_loader", pixbuf_loader_seeds(load)),
                          ("layer_section", layer_section_seeds(rng))):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
