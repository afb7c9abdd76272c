"""Documents built byte by byte for the tests, independently of the
filter's writer, and the real-world corpus when it is there."""

import os
import struct

import numpy as np
import pytest

CORPUS = os.environ.get("PSD_CORPUS_DIR", "")


def document(mode, planes, depth=8, colour_data=b"", resources=b"", width=None):
    """An uncompressed document: planes is a list of (H, W) arrays (uint8,
    uint16 for depth 16, or rows of packed bits for depth 1, whose width is
    then given)."""
    channels = len(planes)
    height = planes[0].shape[0]
    width = width if width is not None else planes[0].shape[1]
    header = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">hiihh", channels, height, width, depth, mode)
    body = struct.pack(">I", len(colour_data)) + colour_data + struct.pack(">I", len(resources)) + resources
    body += struct.pack(">I", 0) + struct.pack(">H", 0)
    data = b"".join(p.astype(">u2").tobytes() if depth == 16 else p.astype(np.uint8).tobytes() for p in planes)
    return header + body + data


@pytest.fixture
def make(tmp_path):
    """Writes a document's bytes to a file of the test's own; returns its path."""
    def write(name, data):
        path = tmp_path / name
        path.write_bytes(data)
        return str(path)
    return write


def corpus_documents():
    found = []
    for folder in ("psd-tools", "pillow"):
        directory = os.path.join(CORPUS, folder)
        if os.path.isdir(directory):
            found += sorted(os.path.join(directory, f) for f in os.listdir(directory) if f.endswith(".psd"))
    return found
