"""One layer extracted from a layered document, and a document drawn from
its layers, as users run them, beside psd-tools in the same run: psdtool
convert --layer to PNG, against psd-tools' layer.topil() saved as PNG;
psdtool convert --from-layers of a 2048 x 2048 document of six layers,
against psd-tools' composite(force=True) saved as PNG; and psdtool's peak
memory for both at 2048 x 16,000 and 2048 x 1,024 (the goal: within 16 MiB
of each other). The documents are made here, in
/tmp/psdflt-bench, their rows PackBits runs of a value that changes from
row to row and layer to layer.

Arguments: PSDTOOL."""

import os
import statistics
import struct
import subprocess
import sys
import time

DIR = "/tmp/psdflt-bench"
PSDTOOL = sys.argv[1]
WIDTH = 2048
LAYERS = 6
EXTRACTED = 3  # the layer taken out, by index


def packed_row(value):
    # 2048 bytes of one value: sixteen runs of 128.
    return bytes([0x81, value]) * (WIDTH // 128)


def channel(height, seed):
    rows = [packed_row((seed * 37 + y) % 256) for y in range(height)]
    table = b"".join(struct.pack(">H", len(r)) for r in rows)
    return struct.pack(">H", 1) + table + b"".join(rows)


def document(path, height):
    records, data = b"", b""
    for layer in range(LAYERS):
        channels = [(ident, channel(height, layer * 4 + ident + 1)) for ident in (-1, 0, 1, 2)]
        records += struct.pack(">4iH", 0, 0, height, WIDTH, len(channels))
        records += b"".join(struct.pack(">hI", ident, len(c)) for ident, c in channels)
        name = b"Layer %d" % layer
        pascal = bytes([len(name)]) + name
        pascal += bytes(-len(pascal) % 4)
        extra = struct.pack(">II", 0, 0) + pascal
        records += b"8BIMnorm" + bytes([255, 0, 8, 0]) + struct.pack(">I", len(extra)) + extra
        data += b"".join(c for _, c in channels)
    info = struct.pack(">h", LAYERS) + records + data
    info += bytes(len(info) % 2)
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    merged_rows = [packed_row(200)] * height
    merged = struct.pack(">H", 1) + b"".join(struct.pack(">H", len(r)) for r in merged_rows * 3) + b"".join(
        merged_rows * 3)
    header = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">hiihh", 3, height, WIDTH, 8, 3)
    with open(path, "wb") as f:
        f.write(header + struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", len(section)) + section + merged)


def peak_kib(command):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, capture_output=True, text=True, check=True)
    return int(out.stderr.split()[-1])


def median_ms(command, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, capture_output=True)
        times.append((time.perf_counter() - start) * 1e3)
    return statistics.median(times)


def main():
    os.makedirs(DIR, exist_ok=True)
    tall, short = os.path.join(DIR, "layers_2048x16000.psd"), os.path.join(DIR, "layers_2048x1024.psd")
    document(tall, 16000)
    document(short, 1024)
    out = os.path.join(DIR, "layer.png")
    extract = lambda doc: [PSDTOOL, "convert", doc, out, "--layer", str(EXTRACTED)]  # noqa: E731
    tall_kib, short_kib = peak_kib(extract(tall)), peak_kib(extract(short))
    print(f"{'layers/psdtool_peak_2048x16000':55s} {tall_kib / 1024:9.1f} MiB")
    print(f"{'layers/psdtool_peak_2048x1024':55s} {short_kib / 1024:9.1f} MiB   difference "
          f"{(tall_kib - short_kib) / 1024:.1f} MiB (goal <= 16)")
    draw = lambda doc: [PSDTOOL, "convert", doc, out, "--from-layers"]  # noqa: E731
    tall_kib, short_kib = peak_kib(draw(tall)), peak_kib(draw(short))
    print(f"{'layers/psdtool_draw_peak_2048x16000':55s} {tall_kib / 1024:9.1f} MiB")
    print(f"{'layers/psdtool_draw_peak_2048x1024':55s} {short_kib / 1024:9.1f} MiB   difference "
          f"{(tall_kib - short_kib) / 1024:.1f} MiB (goal <= 16)")
    square = os.path.join(DIR, "layers_2048x2048.psd")
    document(square, 2048)
    drawn = median_ms(draw(square), 5)
    print(f"{'layers/psdtool_draw_2048x2048':55s} {drawn:9.1f} ms", flush=True)
    ours = median_ms(extract(tall), 5)
    print(f"{'layers/psdtool_layer_2048x16000':55s} {ours:9.1f} ms", flush=True)
    # psd-tools lists layers bottom first, as their records lie.
    tools_code = ("import sys; from psd_tools import PSDImage; psd = PSDImage.open(sys.argv[1]); "
                  "layer = list(psd.descendants())[%d]; assert layer.name == 'Layer %d'; "
                  "layer.topil().save(sys.argv[2])" % (EXTRACTED, EXTRACTED))
    try:
        subprocess.run([sys.executable, "-c", "import psd_tools"], check=True, capture_output=True)
    except subprocess.CalledProcessError:
        print("psd-tools is not installed: no anchor")
        return 0
    tools = median_ms([sys.executable, "-c", tools_code, tall, os.path.join(DIR, "layer_psd_tools.png")], 3)
    print(f"{'layers/psd_tools_layer_2048x16000':55s} {tools:9.1f} ms")
    print(f"{'layers/psdtool_against_psd_tools':55s} {ours:9.1f} ms   psd-tools {tools:.1f} ms: ratio "
          f"{ours / tools:.3f} (goal <= 0.05)")
    composite_code = ("import sys; from psd_tools import PSDImage; "
                      "PSDImage.open(sys.argv[1]).composite(force=True).save(sys.argv[2])")
    theirs = median_ms([sys.executable, "-c", composite_code, square, os.path.join(DIR, "drawn_psd_tools.png")], 3)
    print(f"{'layers/psd_tools_composite_2048x2048':55s} {theirs:9.1f} ms")
    print(f"{'layers/psdtool_draw_against_psd_tools':55s} {drawn:9.1f} ms   psd-tools {theirs:.1f} ms: ratio "
          f"{drawn / theirs:.3f} (goal <= 0.05)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
