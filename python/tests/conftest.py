"""Documents built byte by byte for the tests, independently of the
filter's writer, and the real-world corpus when it is there."""

import os
import stat
import struct
import threading

import numpy as np
import pytest

CORPUS = os.environ.get("PSD_CORPUS_DIR", "")


def document(mode, planes, depth=8, colour_data=b"", resources=b"", width=None, version=1):
    """An uncompressed document: planes is a list of (H, W) arrays (uint8,
    uint16 for depth 16, float32 for depth 32, or rows of packed bits for
    depth 1, whose width is then given). Version 2 is a large document, whose layer section has 8
    bytes of length."""
    channels = len(planes)
    height = planes[0].shape[0]
    width = width if width is not None else planes[0].shape[1]
    header = b"8BPS" + struct.pack(">H", version) + bytes(6) + struct.pack(">hiihh", channels, height, width, depth, mode)
    body = struct.pack(">I", len(colour_data)) + colour_data + struct.pack(">I", len(resources)) + resources
    body += (struct.pack(">Q", 0) if version == 2 else struct.pack(">I", 0)) + struct.pack(">H", 0)
    stored = {16: ">u2", 32: ">f4"}.get(depth, np.uint8)
    data = b"".join(p.astype(stored).tobytes() for p in planes)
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
            found += sorted(os.path.join(directory, f) for f in os.listdir(directory) if f.endswith((".psd", ".psb")))
    return found


class OutputTarget:
    """An output of one kind in a scratch folder, never the system's /dev: a
    regular file of mode 664, a link to one, a FIFO whose reader collects
    what arrives, and character devices made with mknod that discard bytes
    or refuse them as a full disk does. Used as a context around the write."""

    def __init__(self, folder, kind):
        self.kind, self.path, self.landed, self.made = kind, str(folder / f"{kind}.psd"), b"", True
        self.takes_bytes = kind != "full_device"
        self.keeps_bytes = kind in ("regular_file", "link_to_file", "fifo")
        self._target = self.path if kind != "link_to_file" else str(folder / f"target-of-{kind}.psd")
        try:
            if kind in ("regular_file", "link_to_file"):
                with open(self._target, "wb") as f:
                    f.write(b"old contents")
                os.chmod(self._target, 0o664)
                if kind == "link_to_file":
                    os.symlink(os.path.basename(self._target), self.path)
            elif kind == "fifo":
                os.mkfifo(self.path)
            else:
                os.mknod(self.path, 0o666 | stat.S_IFCHR, os.makedev(1, 3 if kind == "null_device" else 7))
        except PermissionError:
            self.made = False

    def __enter__(self):
        if self.kind == "fifo":
            # Both ends open before the writer's: the reader meets the end of
            # the stream only once the held end closes, after the write.
            read_end = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self._held = os.open(self.path, os.O_WRONLY)
            os.set_blocking(read_end, True)
            self._chunks = []
            self._reader = threading.Thread(target=self._collect, args=(read_end,))
            self._reader.start()
        return self

    def _collect(self, fd):
        with os.fdopen(fd, "rb") as stream:
            self._chunks.append(stream.read())

    def __exit__(self, *_):
        if self.kind == "fifo":
            os.close(self._held)
            self._reader.join()
            self.landed = b"".join(self._chunks)
        elif self.keeps_bytes:
            with open(self._target, "rb") as f:
                self.landed = f.read()

    def change(self):
        """Empty when the target is still what it was; otherwise what changed."""
        if not self.made:
            return ""
        st = os.lstat(self.path)
        if self.kind == "link_to_file":
            if not stat.S_ISLNK(st.st_mode):
                return "the link was replaced"
            st = os.stat(self._target)
        if self.kind in ("regular_file", "link_to_file"):
            return "" if stat.S_ISREG(st.st_mode) and stat.S_IMODE(st.st_mode) == 0o664 else oct(st.st_mode)
        if self.kind == "fifo":
            return "" if stat.S_ISFIFO(st.st_mode) else oct(st.st_mode)
        return "" if stat.S_ISCHR(st.st_mode) else oct(st.st_mode)


def output_targets(folder):
    return [OutputTarget(folder, kind) for kind in ("regular_file", "link_to_file", "fifo", "null_device", "full_device")]
