"""The Python package beside what Python users use, in one run: reading the
4096 x 4096 RGB document (written by ImageMagick) with psdfilter, Pillow and
psd-tools, and with the host library in C; peak memory; row blocks at two
heights; Pillow's Image.open through the plugin and through Pillow's own;
four threads against one; many documents to PNG with psdtool -j, a thread
pool over psdfilter.convert and the dask.distributed example at one and
two workers. Run by the benchmark workflow after the other benchmarks,
which make the documents in /tmp/psdflt-bench."""

import os
import statistics
import subprocess
import sys
import threading
import time

DIR = "/tmp/psdflt-bench"
DOC = os.path.join(DIR, "rgb_4096x4096.psd")
HOST_READ = sys.argv[1]  # the C anchor, host_read
PSDTOOL = sys.argv[2] if len(sys.argv) > 2 else ""
DASK_EXAMPLE = sys.argv[3] if len(sys.argv) > 3 else ""
MATTE_PASS = sys.argv[4] if len(sys.argv) > 4 else ""  # the matte pass alone, timed in C++


def median_ms(call, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append((time.perf_counter() - start) * 1e3)
    return statistics.median(times)


def report(name, ms, anchor_name=None, anchor_ms=None, goal=None):
    line = f"{name:55s} {ms:9.1f} ms"
    if anchor_ms is not None:
        line += f"   {anchor_name} {anchor_ms:.1f} ms: ratio {ms / anchor_ms:.3f}"
        if goal is not None:
            line += f" (goal <= {goal})"
    print(line, flush=True)


def child_peak_kib(code):
    """The peak resident memory of a fresh interpreter running code, as GNU
    time reports it: the rusage of a child started from here would count
    from this process's own peak, which its exec keeps."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M", sys.executable, "-c", code], capture_output=True, text=True,
                         check=True)
    return int(out.stderr.split()[-1])


def main():
    import numpy as np
    import psdfilter

    if not os.path.exists(DOC):
        print(f"{DOC} is missing: the other benchmarks make it")
        return 1

    # Reading the document into numpy, each reader beside the others.
    ours = median_ms(lambda: psdfilter.read(DOC), 15)
    report("python/read/psdfilter", ours)
    try:
        from PIL import Image, PsdImagePlugin  # noqa: F401
        pillow = median_ms(lambda: np.asarray(Image.open(DOC)), 5)
        report("python/read/pillow", pillow)
        report("python/read/psdfilter_against_pillow", ours, "pillow", pillow, 0.12)
    except ImportError:
        pillow = None
    try:
        from psd_tools import PSDImage
        tools = median_ms(lambda: PSDImage.open(DOC).numpy(), 3)
        report("python/read/psd_tools", tools)
        report("python/read/psdfilter_against_psd_tools", ours, "psd-tools", tools, 0.12)
    except ImportError:
        pass

    # In turn with the host library's own load into a C buffer, one of each
    # an iteration, so that both meet the same moments of a shared machine.
    python_times, c_times = [], []
    for _ in range(9):
        python_times.append(median_ms(lambda: psdfilter.read(DOC), 1))
        # The median of three reads in one process: warm, as the Python reads are.
        out = subprocess.run([HOST_READ, DOC, "3"], capture_output=True, text=True, check=True)
        c_times.append(float(out.stdout))
    report("python/read/psdfilter_and_c_in_turn", statistics.median(python_times), "host library in C",
           statistics.median(c_times), 1.3)

    # Peak memory: the interpreter with the package, then with one read.
    if not os.path.exists("/usr/bin/time"):
        print("python/memory: GNU time is not installed")
        return 0
    base = child_peak_kib("import numpy, psdfilter")
    whole = child_peak_kib(f"import numpy, psdfilter; a = psdfilter.read({DOC!r})")
    array_kib = 4096 * 4096 * 3 // 1024
    print(f"python/memory/read: interpreter {base} KiB, with the read {whole} KiB, the array {array_kib} KiB: "
          f"{(whole - base - array_kib) / 1024:.1f} MiB beyond them (goal <= 16)", flush=True)
    peaks = []
    for height in (1024, 16000):
        doc = os.path.join(DIR, f"mem_2048x{height}.psd")
        peaks.append(child_peak_kib(f"import psdfilter\nfor block in psdfilter.iter_rows({doc!r}, block=256): pass"))
    print(f"python/memory/iter_rows: 2048 x 1024 {peaks[0]} KiB, 2048 x 16000 {peaks[1]} KiB: "
          f"difference {(peaks[1] - peaks[0]) / 1024:.2f} MiB (goal <= 2)", flush=True)

    # Pillow's Image.open(f).load(): its own plugin, then through the filter.
    if pillow is not None:
        own = median_ms(lambda: Image.open(DOC).load(), 5)
        psdfilter.register_pillow()
        through = median_ms(lambda: Image.open(DOC).load(), 9)
        report("python/pillow/open_and_load_through_the_filter", through, "pillow's own plugin", own, 0.3)

    # Four documents of the same size, each a copy of the photograph: one
    # thread in turn, then four threads side by side.
    docs = []
    for i in range(4):
        copy = os.path.join(DIR, f"python_threads_{i}.psd")
        if not os.path.exists(copy):
            with open(DOC, "rb") as src, open(copy, "wb") as dst:
                dst.write(src.read())
        docs.append(copy)

    def in_turn():
        for d in docs:
            psdfilter.read(d)

    def side_by_side():
        threads = [threading.Thread(target=psdfilter.read, args=(d,)) for d in docs]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    one = median_ms(in_turn, 5)
    four = median_ms(side_by_side, 5)
    cores = len(os.sched_getaffinity(0))
    print(f"python/threads: four documents in turn {one:.1f} ms, on four threads {four:.1f} ms: "
          f"{one / four:.2f} x faster (goal >= 2.5, on {cores} cores)", flush=True)
    matte_pass(psdfilter, np)
    many_documents(psdfilter, np)
    return 0


def matted_rgba_document(np, path, side):
    """A raw RGBA document of side x side, its colours matted over white as
    Photoshop stores them, the alpha a smooth ramp."""
    if os.path.exists(path):
        return path
    import struct
    y, x = np.mgrid[0:side, 0:side]
    alpha = ((x + y) * 255 // (2 * side - 2)).astype(np.uint16)
    planes = [((x * (c + 1) + y) % 256).astype(np.uint16) for c in range(3)]
    stored = [((p * alpha + 255 * (255 - alpha) + 127) // 255).astype(np.uint8) for p in planes]
    header = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">hiihh", 4, side, side, 8, 3)
    with open(path, "wb") as out:
        out.write(header + struct.pack(">III", 0, 0, 0) + struct.pack(">H", 0))
        for plane in stored + [alpha.astype(np.uint8)]:
            out.write(plane.tobytes())
    return path


def matte_pass(psdfilter, np):
    """A transparent document read with the white taken out (the pass that
    finds it was matted, then the rows) against its colours as stored plus
    that pass alone, each run in turn with the others: the un-matting should
    cost next to nothing beside them."""
    for side in (2048, 4096):
        doc = matted_rgba_document(np, os.path.join(DIR, f"rgba_matted_{side}x{side}.psd"), side)
        name = f"python/read/rgba_without_the_matte_{side}"
        if not MATTE_PASS:
            report(name, median_ms(lambda: psdfilter.read(doc), 15), "keep_matte=True",
                   median_ms(lambda: psdfilter.read(doc, keep_matte=True), 15))
            continue
        passes = subprocess.Popen([MATTE_PASS, doc], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def one_pass():
            passes.stdin.write("\n")
            passes.stdin.flush()
            return float(passes.stdout.readline())

        unmatted, stored, alone = [], [], []
        for _ in range(21):
            unmatted.append(median_ms(lambda: psdfilter.read(doc), 1))
            stored.append(median_ms(lambda: psdfilter.read(doc, keep_matte=True), 1))
            alone.append(one_pass())
        passes.stdin.close()
        passes.wait()
        keep, matte = statistics.median(stored), statistics.median(alone)
        report(name, statistics.median(unmatted), f"keep_matte=True {keep:.1f} ms + the pass alone {matte:.1f} ms =",
               keep + matte, 1.05)


def photo_documents(psdfilter, np, count, width, height):
    """count documents of a photograph-like picture, each its own, in a folder."""
    folder = os.path.join(DIR, f"many_{count}_{width}x{height}")
    if len(os.listdir(folder) if os.path.isdir(folder) else []) < count:
        os.makedirs(folder, exist_ok=True)
        rng = np.random.default_rng(3)
        y, x = np.mgrid[0:height, 0:width]
        for i in range(count):
            smooth = (np.dstack([x * 0.11 + i, y * 0.07 + 2 * i, (x + y) * 0.05]) % 256)
            picture = np.clip(smooth + rng.integers(-6, 7, smooth.shape), 0, 255).astype(np.uint8)
            psdfilter.write(os.path.join(folder, f"doc{i:03d}.psd"), picture)
    return folder


def rate_of_dask_example(documents, out, workers):
    """Documents a second as the example reports them (its cluster's start left out)."""
    done = subprocess.run([sys.executable, DASK_EXAMPLE, documents, out, "--workers", str(workers), "--batch", "8"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(done.stdout + done.stderr)
    return float(done.stdout.strip().split(": ")[-1].split()[0])


def many_documents(psdfilter, np):
    """200 documents of 1600 x 1200 to PNG, in documents a second."""
    from concurrent.futures import ThreadPoolExecutor

    count = 200
    documents = photo_documents(psdfilter, np, count, 1600, 1200)
    out = os.path.join(DIR, "many_out")
    os.makedirs(out, exist_ok=True)
    names = sorted(os.listdir(documents))
    if PSDTOOL:
        start = time.perf_counter()
        subprocess.run([PSDTOOL, "convert", *[os.path.join(documents, n) for n in names], "--out-dir", out, "-j", "4"],
                       check=True, capture_output=True)
        print(f"python/many/psdtool_j4: {count / (time.perf_counter() - start):.1f} documents a second", flush=True)
    with ThreadPoolExecutor(4) as pool:
        start = time.perf_counter()
        list(pool.map(lambda n: psdfilter.convert(os.path.join(documents, n), os.path.join(out, n + ".png"), threads=1),
                      names))
        print(f"python/many/thread_pool_4_convert: {count / (time.perf_counter() - start):.1f} documents a second",
              flush=True)
    try:
        import distributed  # noqa: F401
    except ImportError:
        print("python/many/dask: dask.distributed is not installed (python3-distributed)")
        return
    if not DASK_EXAMPLE:
        return
    one, two = (rate_of_dask_example(documents, out, workers) for workers in (1, 2))
    print(f"python/many/dask_example: {one:.1f} documents a second at 1 worker, {two:.1f} at 2: "
          f"{two / one:.2f} x (goal >= 1.6)", flush=True)


if __name__ == "__main__":
    sys.exit(main())
