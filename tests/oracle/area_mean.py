"""For pairs of a picture (PAM or PPM, as psdtool writes them, 8 or 16 bits)
and its thumbnail, how far the thumbnail lies from the exact area-weighted
mean of the picture at the thumbnail's size: each source pixel weighted by
the area it shares with the output pixel, colours also by their alpha,
16-bit samples first reduced to 8 bits by round(x * 255 / 65535). Worked
out here with numpy in floating point, apart from the project's scaler.
One line a pair: the mean and the largest difference, in levels."""
import sys

import numpy as np


def read_pnm(path):
    data = open(path, "rb").read()
    if data.startswith(b"P7"):
        head, _, body = data.partition(b"ENDHDR\n")
        fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
        w, h, depth, top = (int(fields[k]) for k in (b"WIDTH", b"HEIGHT", b"DEPTH", b"MAXVAL"))
    else:
        parts = data.split(maxsplit=4)
        w, h, top, body, depth = int(parts[1]), int(parts[2]), int(parts[3]), parts[4], 3
    dtype = ">u2" if top > 255 else np.uint8
    pixels = np.frombuffer(body, dtype=dtype, count=w * h * depth).reshape(h, w, depth).astype(np.int64)
    if top > 255:
        pixels = (pixels * 255 + 32767) // 65535
    return pixels.astype(np.float64)


def shares(sources, outputs):
    """outputs x sources: the part of each source pixel in each output pixel."""
    m = np.zeros((outputs, sources))
    for i in range(sources):
        start, end = i * outputs, (i + 1) * outputs
        j = start // sources
        while start < end:
            stop = min(end, (j + 1) * sources)
            m[j, i] = (stop - start) / sources
            start, j = stop, j + 1
    return m


for source, thumb in zip(sys.argv[1::2], sys.argv[2::2]):
    picture, small = read_pnm(source), read_pnm(thumb)
    wy, wx = shares(picture.shape[0], small.shape[0]), shares(picture.shape[1], small.shape[1])
    # Rows first, then columns: two products of the share matrices.
    mean = lambda a: np.einsum("yjc,xj->yxc", np.einsum("yi,ijc->yjc", wy, a, optimize=True), wx, optimize=True)
    if picture.shape[2] in (2, 4):
        alpha = picture[:, :, -1:]
        covered = mean(alpha)
        colour = mean(picture[:, :, :-1] * alpha) / np.where(covered > 0, covered, 1)
        want = np.concatenate([np.where(covered > 0, colour, 0), covered], axis=2)
    else:
        want = mean(picture)
    if picture.shape[2] != small.shape[2]:  # grey comes to RGB
        want = np.repeat(want[:, :, :1], 3, axis=2) if picture.shape[2] == 1 else want
        if picture.shape[2] == 2:
            want = np.concatenate([np.repeat(want[:, :, :1], 3, axis=2), want[:, :, 1:]], axis=2)
    diff = np.abs(small - want)
    print("%.4f %.4f" % (diff.mean(), diff.max()))
