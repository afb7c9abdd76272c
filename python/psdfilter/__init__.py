"""Photoshop documents as numpy arrays, through the document filter.

>>> import psdfilter
>>> pixels = psdfilter.read("photo.psd")          # numpy array, the document's own kind
>>> psdfilter.info("photo.psd").colour_mode
'RGB'
>>> psdfilter.write("copy.psd", pixels)

Arrays by kind of document:

========================  ===============  ==========
document                  dtype            shape
========================  ===============  ==========
bitmap (1 bit)            bool, True white (H, W)
greyscale, 8 bits         uint8            (H, W)
greyscale, 16 bits        uint16           (H, W)
indexed                   uint8 indexes    (H, W), palette in info().palette
RGB                       uint8            (H, W, 3)
RGB with transparency     uint8            (H, W, 4), the white matte taken out
========================  ===============  ==========

With ``rgb=True`` every kind is 8-bit RGB, or RGBA where the document has
transparency. The interpreter's lock is released while the filter works, so
threads reading different documents run side by side. The memory of a
large array, once the array and its views are freed, waits a second for the
next read of a like size before it goes back to the system, so that a batch
of reads maps its memory once.
"""

from __future__ import annotations

import contextlib
import dataclasses
import os
import shutil
import tempfile
from typing import IO, Iterator, Optional, Union

import numpy as np

from . import _psdfilter

__all__ = ["Error", "Info", "read", "info", "write", "iter_rows", "register_pillow", "DEFAULT_MAX_PIXELS"]

DEFAULT_MAX_PIXELS: int = _psdfilter.DEFAULT_MAX_PIXELS

_KINDS = {1: "bitmap", 2: "grey", 3: "grey16", 4: "indexed", 5: "rgb", 6: "rgba"}
_KIND_CODES = {name: code for code, name in _KINDS.items()}
_TRANSPARENCY = {0: None, 1: "matted over white", 2: "stored as is", 3: "saved selections", 4: "not delivered",
                 5: "not examined"}

PathOrFile = Union[str, "os.PathLike[str]", IO[bytes]]


class Error(OSError):
    """A document that cannot be read or written: ``code`` is the host
    library's status (a stable number), the message its one line."""

    def __init__(self, code: int, message: str):
        super().__init__(message)
        self.code = code

    def __str__(self) -> str:
        return self.args[0]


@dataclasses.dataclass(frozen=True)
class Info:
    """What a document holds, known before any pixel is read."""

    width: int
    height: int
    kind: str  # bitmap, grey, grey16, indexed, rgb, rgba: the array read() gives
    colour_mode: str  # "RGB", "greyscale", "indexed", "bitmap", ...
    depth: int  # bits a channel, as the header says
    compression: str  # "PackBits" or "none"
    transparency: Optional[str]  # None, "matted over white", "stored as is", ...
    has_composite: bool  # False: the merged image is the placeholder the document holds
    palette: Optional[np.ndarray] = None  # (N, 3) uint8 for indexed documents
    notes: tuple = ()  # what a user should hear


def _info_from(d: dict) -> Info:
    palette = None
    if d["palette"]:
        palette = np.frombuffer(d["palette"], dtype=np.uint8).reshape(-1, 3).copy()
    return Info(
        width=d["width"],
        height=d["height"],
        kind=_KINDS.get(d["kind"], "unknown"),
        colour_mode=d["colour_mode"],
        depth=d["depth"],
        compression="PackBits" if d["compressed"] else "none",
        transparency=_TRANSPARENCY.get(d["transparency"]),
        has_composite=d["has_composite"],
        palette=palette,
        notes=tuple(line for line in d["notes"].split("\n") if line),
    )


@contextlib.contextmanager
def _as_path(source: PathOrFile, suffix: str = ".psd") -> Iterator[str]:
    """A path for the filter, which opens documents by name: a path as it
    is, a binary file-like copied to a temporary file removed on every way
    out."""
    if isinstance(source, (str, os.PathLike)):
        yield os.fspath(source)
        return
    if not hasattr(source, "read"):
        raise TypeError("a path, an os.PathLike or a binary file-like object is needed")
    handle, path = tempfile.mkstemp(suffix=suffix, prefix="psdfilter-")
    try:
        with os.fdopen(handle, "wb") as out:
            shutil.copyfileobj(source, out)
        yield path
    finally:
        os.unlink(path)


def _check(status: int, why: str) -> None:
    if status != 0:
        raise Error(status, why)


def _flags(rgb: bool, keep_matte: bool) -> int:
    return (_psdfilter.READ_RGB if rgb else 0) | (_psdfilter.READ_KEEP_MATTE if keep_matte else 0)


def _shaped(raw: np.ndarray, kind: int, width: int, height: int) -> np.ndarray:
    rows = raw.reshape(height, -1)
    if kind == 1:  # bits, 1 black: True where white, as numpy users of Pillow's "1" expect
        return ~np.unpackbits(rows, axis=1, count=width).astype(bool)
    if kind == 3:
        return rows.view(np.uint16).reshape(height, width)
    channels = {5: 3, 6: 4}.get(kind)
    return rows.reshape(height, width, channels) if channels else rows.reshape(height, width)


def info(source: PathOrFile, *, max_pixels: int = DEFAULT_MAX_PIXELS, allow_oversize: bool = False) -> Info:
    """The document's description; raises Error for one the filter does not read."""
    with _as_path(source) as path:
        status, why, described = _psdfilter.describe(path, max_pixels, allow_oversize)
    _check(status, why)
    return _info_from(described)


def read(
    source: PathOrFile,
    *,
    rgb: bool = False,
    keep_matte: bool = False,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    allow_oversize: bool = False,
) -> np.ndarray:
    """The document's merged image as an array (see the module's table).

    rgb: 8-bit RGB, or RGBA where the document has transparency, whatever
    its kind. keep_matte: transparent colours as stored, over white.
    A refusal (a damaged file, a kind the filter does not read, the limits)
    raises Error before any pixel work."""
    with _as_path(source) as path:
        status, why, raw, described = _psdfilter.read(path, _flags(rgb, keep_matte), max_pixels, allow_oversize)
    _check(status, why)
    return _shaped(raw, described["kind"], described["width"], described["height"])


def _read_into_row_table(source: PathOrFile, table: int, width: int, height: int, row_length: int, pad_rgb: bool):
    """For the Pillow plugin: the rows, in the document's own kind, straight
    into a picture's memory through its table of row addresses (RGB padded
    to four bytes a pixel, as Pillow keeps it)."""
    with _as_path(source) as path:
        status, why = _psdfilter.read_into_row_table(path, 0, table, width, height, row_length, pad_rgb)
    _check(status, why)


def iter_rows(
    source: PathOrFile,
    block: int = 256,
    *,
    rgb: bool = False,
    keep_matte: bool = False,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    allow_oversize: bool = False,
) -> Iterator[np.ndarray]:
    """Arrays of up to ``block`` rows, top first, each shaped as read() shapes
    the whole image: memory holds a few blocks, whatever the height."""
    if block < 1:
        raise ValueError("block must be at least 1")
    with _as_path(source) as path:
        status, why, described = _psdfilter.describe(path, max_pixels, allow_oversize)
        _check(status, why)
        blocks = _psdfilter.RowBlocks(path, _flags(rgb, keep_matte), block, max_pixels, allow_oversize)
        try:
            kind = _kind_of_rows(described, rgb)
            while True:
                item = blocks.next()
                if item is None:
                    break
                _, rows, row_bytes = item
                yield _shaped(rows, kind, described["width"], rows.size // row_bytes)
            status, why, _ = blocks.result()
            _check(status, why)
        finally:
            blocks.close()


def _kind_of_rows(described: dict, rgb: bool) -> int:
    """The kind of the rows a read delivers: the document's own, or as RGB."""
    kind = described["kind"]
    if rgb and kind not in (5, 6):
        return 5
    return kind


def _document_kind(array: np.ndarray, palette, depth: Optional[int], drop_alpha: bool):
    """The kind of document an array makes, and its rows as bytes."""
    if array.ndim == 3 and array.shape[2] == 4:
        if not drop_alpha:
            raise ValueError("a document this filter writes holds no transparency: pass drop_alpha=True to write RGB")
        array = array[:, :, :3]
    if array.dtype == np.bool_:
        if array.ndim != 2:
            raise ValueError("a bitmap is a two-dimensional array of booleans")
        return 1, np.packbits(~array, axis=1)
    if array.dtype != np.uint8:
        raise ValueError(f"a document holds 8-bit samples (uint8) or bits (bool), not {array.dtype}")
    if array.ndim == 3 and array.shape[2] == 3:
        return 5, array
    if array.ndim != 2:
        raise ValueError(f"an array of shape {array.shape} is no image: (H, W), (H, W, 3) or (H, W, 4)")
    if palette is not None:
        return 4, array
    return 2, array


def write(
    target: PathOrFile,
    array: np.ndarray,
    *,
    palette: Optional[np.ndarray] = None,
    depth: Optional[int] = None,
    drop_alpha: bool = False,
) -> None:
    """Writes a PackBits document of the kinds the filter writes: bool
    arrays as bitmaps, uint8 (H, W) as grey (or indexed with a palette of
    up to 256 RGB entries), uint8 (H, W, 3) as RGB. depth, when given, must
    be the array's (1, 8 or 24). A path is written through a temporary name
    and replaced only once whole; a file-like receives the document's bytes."""
    array = np.asarray(array)
    kind, rows = _document_kind(array, palette, depth, drop_alpha)
    expected = {1: 1, 2: 8, 4: 8, 5: 24}[kind]
    if depth is not None and depth != expected:
        raise ValueError(f"this array makes a document of {expected} bits a pixel, not {depth}")
    table = b""
    if kind == 4:
        table = np.ascontiguousarray(np.asarray(palette, dtype=np.uint8).reshape(-1, 3)).tobytes()
        if not 1 <= len(table) // 3 <= 256:
            raise ValueError("a palette has 1 to 256 RGB entries")
    height, width = array.shape[0], array.shape[1]
    rows = np.ascontiguousarray(rows).reshape(height, -1)
    if isinstance(target, (str, os.PathLike)):
        status, why = _psdfilter.write(os.fspath(target), rows, width, height, kind, table)
        _check(status, why)
        return
    if not hasattr(target, "write"):
        raise TypeError("a path, an os.PathLike or a binary file-like object is needed")
    folder = tempfile.mkdtemp(prefix="psdfilter-")
    try:
        path = os.path.join(folder, "out.psd")
        status, why = _psdfilter.write(path, rows, width, height, kind, table)
        _check(status, why)
        with open(path, "rb") as written:
            shutil.copyfileobj(written, target)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def register_pillow() -> None:
    """Makes Pillow open and save Photoshop documents through the filter."""
    from . import _pillow

    _pillow.register()
