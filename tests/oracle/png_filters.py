"""For each PNG named on the command line, how many of its rows use a
filter other than None: "FILE FILTERED ROWS" on a line. The chunks are read
and inflated here with Python's own zlib, apart from the project's writer
and from libpng. Only 8-bit pictures without interlacing are read."""
import struct
import sys
import zlib


def filter_types(path):
    data = open(path, "rb").read()
    at, idat, width, height, channels = 8, b"", 0, 0, 1
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and body[12] == 0, "8-bit, not interlaced"
            channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    rows = zlib.decompress(idat)
    stride = width * channels + 1
    assert len(rows) == stride * height
    return [rows[r * stride] for r in range(height)]


for name in sys.argv[1:]:
    types = filter_types(name)
    print(name, sum(1 for t in types if t != 0), len(types))
