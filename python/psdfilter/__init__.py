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
RGB, 16 bits              uint16           (H, W, 3), or (H, W, 4) with transparency
grey with transparency    uint8            (H, W, 2), the white matte taken out;
                                           uint16 of 16-bit grey
RGB and grey, 32 bits     float32          as 16 bits: the linear light as stored, 1.0 white;
                                           rgb=True encodes it as sRGB
CMYK, Lab                 uint8            (H, W, 3), converted to sRGB
duotone, multichannel     as grey          the first channel
========================  ===============  ==========

With ``rgb=True`` every kind is 8-bit RGB, or RGBA where the document has
transparency. The interpreter's lock is released while the filter works, so
threads reading different documents run side by side. The memory of a
large array, once the array and its views are freed, waits a second for the
next read of a like size before it goes back to the system, so that a batch
of reads maps its memory once.
"""

from __future__ import annotations

import dataclasses
import errno
import os
import secrets
import shutil
import stat
import sys
import tempfile
from typing import IO, Iterator, Optional, Union

import numpy as np

from . import _psdfilter

__all__ = ["Error", "MissingFileError", "FolderGivenError", "PermissionDeniedError", "Info", "read", "info", "write",
           "convert", "iter_rows", "layers", "Layer", "register_pillow", "DEFAULT_MAX_PIXELS"]

DEFAULT_MAX_PIXELS: int = _psdfilter.DEFAULT_MAX_PIXELS
# The project's one version number, the host library's.
__version__: str = _psdfilter.LIBRARY_VERSION

_m = _psdfilter

# A document: a path, its bytes, or a binary file-like read to its end.
PathOrFile = Union[str, bytes, os.PathLike, bytearray, memoryview, IO[bytes]]
# CMYK documents' press profile: None for the default, False for the
# formula, or a profile's path.
CmykProfile = Union[None, bool, str, bytes, os.PathLike]
_KINDS = {_m.KIND_BITMAP: "bitmap", _m.KIND_GREY8: "grey", _m.KIND_GREY16: "grey16", _m.KIND_INDEXED: "indexed",
          _m.KIND_RGB: "rgb", _m.KIND_RGBA: "rgba", _m.KIND_RGB16: "rgb16",
          _m.KIND_GREY_ALPHA: "grey_alpha", _m.KIND_RGBA16: "rgba16", _m.KIND_GREY_ALPHA16: "grey_alpha16",
          _m.KIND_GREY_F32: "grey_f32", _m.KIND_RGB_F32: "rgb_f32", _m.KIND_RGBA_F32: "rgba_f32",
          _m.KIND_GREY_ALPHA_F32: "grey_alpha_f32"}
_KIND_CODES = {name: code for code, name in _KINDS.items()}
_TRANSPARENCY = {_m.OPAQUE: None, _m.MATTED_OVER_WHITE: "matted over white", _m.STORED_AS_IS: "stored as is",
                 _m.SAVED_SELECTIONS: "saved selections", _m.NOT_DELIVERED: "not delivered",
                 _m.NOT_EXAMINED: "not examined"}
class Error(OSError):
    """A document that cannot be read or written: ``code`` is the host
    library's status (a stable number), the message its one line, and
    ``filename`` the path it was about, where there is one."""

    def __init__(self, code: int, message: str, filename: Optional[str] = None):
        super().__init__(message)
        self.code = code
        self.filename = filename

    def __str__(self) -> str:
        return self.args[0] if self.filename is None else f"{self.filename}: {self.args[0]}"


class MissingFileError(Error, FileNotFoundError):
    """No file at the path given: what open() raises for it, and an Error."""


class FolderGivenError(Error, IsADirectoryError):
    """The path given is a folder."""


class PermissionDeniedError(Error, PermissionError):
    """The file may not be read."""


def _open_error(code: int, message: str, filename: str) -> Error:
    """A file that cannot be opened raises what open() raises for it, also
    matched by Error."""
    if os.path.isdir(filename):
        kind, number = FolderGivenError, errno.EISDIR
    elif not os.path.exists(filename):
        kind, number = MissingFileError, errno.ENOENT
    elif not os.access(filename, os.R_OK):
        kind, number = PermissionDeniedError, errno.EACCES
    else:
        return Error(code, message, filename)
    error = kind(code, message, filename)
    error.errno, error.strerror = number, message
    return error


@dataclasses.dataclass(frozen=True)
class Info:
    """What a document holds, known before any pixel is read."""

    width: int
    height: int
    kind: str  # bitmap, grey, grey16, indexed, rgb, rgba, rgb16, rgba16, grey_alpha(16), *_f32: the array read() gives
    colour_mode: str  # "RGB", "greyscale", "indexed", "bitmap", ...
    depth: int  # bits a channel, as the header says
    compression: str  # "PackBits" or "none"
    transparency: Optional[str]  # None, "matted over white", "stored as is", ...
    has_composite: bool  # False: the merged image is the placeholder the document holds
    palette: Optional[np.ndarray] = None  # (N, 3) uint8 for indexed documents
    notes: tuple = ()  # what a user should hear
    icc_profile: Optional[bytes] = None  # the colour profile the picture's samples are in, the embedded one where it fits
    # The profile the document embeds, by its description (as applications
    # show it), whether the picture keeps it or not; None without one.
    profile_name: Optional[str] = None
    # icc_profile's description: the picture's own profile, None without one.
    picture_profile_name: Optional[str] = None
    resolution: Optional[tuple] = None  # (across, down) in pixels per inch
    # The PNG convert() writes of it, as psdtool info --json's "picture" says:
    # {"colour": "bitmap" | "grey" | "grey+alpha" | "indexed" | "rgb" | "rgba", "bits": 1 | 8 | 16}
    picture: Optional[dict] = None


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
        icc_profile=d.get("icc_profile"),
        profile_name=d.get("profile_name"),
        picture_profile_name=d.get("picture_profile_name"),
        resolution=d.get("resolution"),
        picture=d.get("picture"),
    )


def _path_of(source) -> str:
    """A path as open() takes one: an embedded NUL is refused, not cut at."""
    path = os.fspath(source)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    if "\0" in path:
        raise ValueError("embedded null byte")
    return path


def _holds_a_document(source: bytes) -> bool:
    """bytes are a document's, not a path, where they begin as one or hold a
    NUL byte, which no path holds (every document's header does)."""
    return source.startswith(b"8BPS") or b"\0" in source


def _source_of(source: PathOrFile):
    """What the module reads: a path (open()'s rules), the bytes of a
    document (bytes that begin as one or hold a NUL, a bytearray or a
    memoryview), or a binary file-like, which the library keeps in a
    temporary file of its own that no folder names, once its first bytes
    are a document's and no further than the document reaches."""
    if isinstance(source, bytes) and _holds_a_document(source):
        return memoryview(source)
    if isinstance(source, (str, bytes, os.PathLike)):
        return _path_of(source)
    if isinstance(source, (bytearray, memoryview)):
        return memoryview(source)
    if hasattr(source, "read"):
        return _file_by_descriptor(source) or source
    raise TypeError("a path, an os.PathLike, a bytearray or memoryview, or a binary file-like object is needed")


def _file_by_descriptor(source) -> Optional[str]:
    """An open regular file not yet read from, as its descriptor's own path
    (on Linux), so that the library reads of it only what it needs, where a
    stream is copied first; the file's position is left where it is. None
    for any other file-like."""
    if not sys.platform.startswith("linux"):
        return None
    try:
        descriptor = source.fileno()
        if source.tell() != 0 or not stat.S_ISREG(os.fstat(descriptor).st_mode):
            return None
    except (AttributeError, OSError, ValueError):  # io.UnsupportedOperation is both
        return None
    return f"/proc/self/fd/{descriptor}"


# How a Python user lifts the limit that refused a document.
_LIMIT_ADVICE = {_m.SIDE_LIMIT: " (allow_oversize=True reads it anyway)",
                 _m.PIXEL_LIMIT: " (max_pixels=N raises it, 0 lifts it)"}


def _check(status: int, why: str, source=None, described: Optional[dict] = None) -> None:
    if status == _m.OK:
        return
    if status == _m.LIMIT and described is not None:
        why += _LIMIT_ADVICE.get(described.get("limit"), "")
    filename = source if isinstance(source, str) else None
    if status == _m.CANNOT_OPEN and filename is not None:
        raise _open_error(status, why, filename)
    raise Error(status, why, filename)


def _named(source) -> Optional[str]:
    """The path a source names, for errors; None for a file-like."""
    if isinstance(source, bytes) and _holds_a_document(source):
        return None
    return _path_of(source) if isinstance(source, (str, bytes, os.PathLike)) else None


def _flags(rgb: bool, keep_matte: bool, from_layers: bool = False) -> int:
    # The light of 32-bit documents as stored, unless RGB is asked for.
    return ((_psdfilter.READ_RGB if rgb else _psdfilter.READ_STORED_LIGHT)
            | (_psdfilter.READ_KEEP_MATTE if keep_matte else 0) | _psdfilter.READ_ALPHA16
            | (_psdfilter.READ_FROM_LAYERS if from_layers else 0))


def _shaped(raw: np.ndarray, kind: int, width: int, height: int) -> np.ndarray:
    """The rows as an array of the picture described. Rows that do not make
    that picture are a document the library should have refused: Error,
    as for any document that cannot be read, never numpy's ValueError."""
    try:
        return _array_of(raw, kind, width, height)
    except ValueError:
        raise Error(_m.DAMAGED, f"the rows read ({raw.size} bytes) do not make the {width} x {height} picture "
                                "the document describes") from None


def _array_of(raw: np.ndarray, kind: int, width: int, height: int) -> np.ndarray:
    rows = raw.reshape(height, -1)
    if kind == _m.KIND_BITMAP:  # bits, 1 black: True where white, as numpy users of Pillow's "1" expect
        return ~np.unpackbits(rows, axis=1, count=width).astype(bool)
    if kind == _m.KIND_GREY16:
        return rows.view(np.uint16).reshape(height, width)
    if kind == _m.KIND_GREY_F32:
        return rows.view(np.float32).reshape(height, width)
    light = {_m.KIND_RGB_F32: 3, _m.KIND_RGBA_F32: 4, _m.KIND_GREY_ALPHA_F32: 2}.get(kind)
    if light:
        return rows.view(np.float32).reshape(height, width, light)
    wide = {_m.KIND_RGB16: 3, _m.KIND_RGBA16: 4, _m.KIND_GREY_ALPHA16: 2}.get(kind)
    if wide:
        return rows.view(np.uint16).reshape(height, width, wide)
    channels = {_m.KIND_RGB: 3, _m.KIND_RGBA: 4, _m.KIND_GREY_ALPHA: 2}.get(kind)
    return rows.reshape(height, width, channels) if channels else rows.reshape(height, width)


def _cmyk_profile_of(cmyk_profile) -> Optional[str]:
    """The library's form of the press profile choice: None for the default,
    "" for the formula (False), or the file's path."""
    if cmyk_profile is None:
        return None
    if cmyk_profile is False:
        return ""
    if cmyk_profile is True:
        raise TypeError("cmyk_profile is None, False or a profile's path")
    path = _path_of(cmyk_profile)
    if not path:
        raise ValueError("cmyk_profile names a file; False chooses the formula")
    return path


def info(
    source: PathOrFile,
    *,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    allow_oversize: bool = False,
    cmyk_profile: CmykProfile = None,
) -> Info:
    """The document's description; raises Error for one the filter does not read.

    cmyk_profile: the press profile (an ICC file's path) of CMYK documents
    without a usable profile of their own; None for the default (the SWOP
    profile of Debian's libgs-common where it is installed, else the
    formula), False for the formula (1 - c)(1 - k). A file that is no usable
    CMYK profile raises Error for a CMYK document."""
    status, why, described = _psdfilter.describe(_source_of(source), max_pixels, allow_oversize,
                                                 _cmyk_profile_of(cmyk_profile))
    _check(status, why, _named(source), described)
    return _info_from(described)


def read(
    source: PathOrFile,
    *,
    rgb: bool = False,
    keep_matte: bool = False,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    allow_oversize: bool = False,
    from_layers: bool = False,
    cmyk_profile: CmykProfile = None,
) -> np.ndarray:
    """The document's merged image as an array (see the module's table).

    rgb: 8-bit RGB, or RGBA where the document has transparency, whatever
    its kind. keep_matte: transparent colours as stored, over white.
    from_layers: the document drawn from its layers (RGBA, or grey with
    alpha), as one saved without a merged image is drawn by default.
    cmyk_profile: as info() takes it.
    A refusal (a damaged file, a kind the filter does not read, the limits)
    raises Error before any pixel work."""
    status, why, raw, described = _psdfilter.read(_source_of(source), _flags(rgb, keep_matte, from_layers), max_pixels,
                                                  allow_oversize, _cmyk_profile_of(cmyk_profile))
    _check(status, why, _named(source), described)
    return _shaped(raw, described["kind"], described["width"], described["height"])


def _read_encoded_light(source: PathOrFile) -> np.ndarray:
    """For the Pillow plugin: a 32-bit document's light encoded as sRGB in
    16-bit samples, as psdtool's 16-bit PNG of it holds it."""
    status, why, raw, described = _psdfilter.read(_source_of(source), _psdfilter.READ_ALPHA16, DEFAULT_MAX_PIXELS, False, None)
    _check(status, why, _named(source), described)
    return _shaped(raw, described["kind"], described["width"], described["height"])


def _read_into_row_table(source: PathOrFile, table: int, width: int, height: int, row_length: int, pad_rgb: bool):
    """For the Pillow plugin: the rows, in the document's own kind, straight
    into a picture's memory through its table of row addresses (RGB padded
    to four bytes a pixel, as Pillow keeps it)."""
    status, why = _psdfilter.read_into_row_table(_source_of(source), 0, table, width, height, row_length, pad_rgb)
    _check(status, why, _named(source))


def iter_rows(
    source: PathOrFile,
    block: int = 256,
    *,
    rgb: bool = False,
    keep_matte: bool = False,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    allow_oversize: bool = False,
    cmyk_profile: CmykProfile = None,
) -> Iterator[np.ndarray]:
    """Arrays of up to ``block`` rows, top first, each shaped as read() shapes
    the whole image: memory holds a few blocks, whatever the height.
    cmyk_profile: as info() takes it."""
    if block < 1:
        raise ValueError("block must be at least 1")
    # One read, whose description comes with its first block: a stream is
    # read once.
    blocks = _psdfilter.RowBlocks(_source_of(source), _flags(rgb, keep_matte), block, max_pixels, allow_oversize, -1,
                                  _cmyk_profile_of(cmyk_profile))
    return _blocks_of(blocks, source)


def _blocks_of(blocks, source) -> Iterator[np.ndarray]:
    """The arrays of a reading's blocks, each shaped as its description says."""
    try:
        item = blocks.next()
        if item is None:
            status, why, described = blocks.result()
            _check(status, why, _named(source), described)
        described = blocks.described()
        while item is not None:
            _, rows, row_bytes = item
            yield _shaped(rows, described["kind"], described["width"], rows.size // row_bytes)
            item = blocks.next()
        status, why, described = blocks.result()
        _check(status, why, _named(source), described)
    finally:
        blocks.close()


@dataclasses.dataclass(frozen=True)
class Layer:
    """A layer of a document, as a layer panel shows it (layers() lists them
    top first). Its pixels are read when asked for, as the merged image's
    are: its own, cropped to its bounds, with its transparency as the last
    channel (its colours as stored), in the document's kind with alpha:
    (h, w, 4) uint8 or uint16 of RGB, (h, w, 2) of grey, float32 light of
    32-bit documents unless rgb=True, CMYK and Lab as sRGB."""

    index: int  # its record's place in the file, 0 the bottom one
    name: str
    kind: str  # "pixel", "group", "adjustment", "fill", "shape", "type", "smartobject" ("divider" of _records)
    bounds: tuple  # (left, top, right, bottom) on the canvas, which it may reach past
    opacity: int  # 0 to 255
    fill_opacity: int  # 0 to 255
    blend_mode: str  # the four-character key ("norm", "mul "); a group's "pass" for pass-through
    visible: bool
    clipping: bool  # clipped to the layer below
    parent: Optional[int]  # the index of its group, None at the top level
    depth: int  # how many groups it lies in
    has_pixels: bool  # read() reads it
    mask: Optional[tuple] = None  # (left, top, right, bottom, colour outside) of its user mask
    vector_mask: bool = False
    id: Optional[int] = None
    channels: int = 0  # the channels its record lists, masks included
    _source: object = dataclasses.field(default=None, repr=False, compare=False)

    @property
    def size(self) -> tuple:
        """(width, height) of its bounds."""
        left, top, right, bottom = self.bounds
        return max(0, right - left), max(0, bottom - top)

    def read(self, *, rgb: bool = False, with_mask: bool = False) -> np.ndarray:
        """Its pixels as one array; with_mask: its user mask applied to its
        transparency. Error for a layer without pixels of its own."""
        status, why, raw, described = _psdfilter.read_layer(_source_of(self._source), self.index,
                                                            _layer_flags(rgb, with_mask))
        _check(status, why, _named(self._source), described)
        return _shaped(raw, described["kind"], described["width"], described["height"])

    def iter_rows(self, block: int = 256, *, rgb: bool = False, with_mask: bool = False) -> Iterator[np.ndarray]:
        """Its pixels in arrays of up to ``block`` rows: memory holds a few
        blocks, whatever the layer's size."""
        if block < 1:
            raise ValueError("block must be at least 1")
        blocks = _psdfilter.RowBlocks(_source_of(self._source), _layer_flags(rgb, with_mask), block, DEFAULT_MAX_PIXELS,
                                      False, self.index, None)
        return _blocks_of(blocks, self._source)


def _layer_flags(rgb: bool, with_mask: bool) -> int:
    return _flags(rgb, False) | (_m.READ_WITH_MASK if with_mask else 0)


def layers(source: PathOrFile) -> list:
    """The document's layers, top first, each group before the layers in it.
    No pixel is read until a layer's read() or iter_rows() asks; a stream
    is read into memory once, for them. A document without layers has none;
    a damaged layer section gives the layers before the damage."""
    return _listed(source, 0)


def _records(source: PathOrFile) -> list:
    """For the Pillow plugin: every layer record in the file's order, the
    bottom one first, the dividers that end groups included."""
    return _listed(source, _m.LAYERS_EVERY_RECORD)


def _listed(source: PathOrFile, flags: int) -> list:
    kept = source
    if hasattr(source, "read") and not isinstance(source, (bytes, bytearray, memoryview)):
        kept = source.read()
    status, why, found = _psdfilter.layers(_source_of(kept), flags)
    _check(status, why, _named(kept))
    return [Layer(_source=kept, **entry) for entry in found]


def _document_kind(array: np.ndarray, palette, depth: Optional[int], drop_alpha: bool):
    """The kind of document an array makes, and its rows as bytes."""
    if array.ndim == 3 and array.shape[2] == 4:
        if not drop_alpha:
            raise ValueError("a document this filter writes holds no transparency: pass drop_alpha=True to write RGB")
        array = array[:, :, :3]
    if array.dtype == np.bool_:
        if array.ndim != 2:
            raise ValueError("a bitmap is a two-dimensional array of booleans")
        return _m.KIND_BITMAP, np.packbits(~array, axis=1)
    if array.dtype != np.uint8:
        raise ValueError(f"a document holds 8-bit samples (uint8) or bits (bool), not {array.dtype}")
    if array.ndim == 3 and array.shape[2] == 3:
        return _m.KIND_RGB, array
    if array.ndim != 2:
        raise ValueError(f"an array of shape {array.shape} is no image: (H, W), (H, W, 3) or (H, W, 4)")
    if palette is not None:
        return _m.KIND_INDEXED, array
    return _m.KIND_GREY8, array


def _palette_bytes(palette) -> bytes:
    """RGB entries of whole numbers from 0 to 255, never wrapped or cut."""
    entries = np.asarray(palette)
    if entries.dtype == np.bool_ or not np.issubdtype(entries.dtype, np.integer):
        raise ValueError(f"a palette holds whole numbers from 0 to 255, not {entries.dtype}")
    if entries.size and (entries.min() < 0 or entries.max() > 255):
        raise ValueError("a palette holds whole numbers from 0 to 255")
    if entries.ndim != 2 or entries.shape[1] != 3:
        raise ValueError("a palette has 1 to 256 RGB entries, shaped (N, 3)")
    return np.ascontiguousarray(entries.astype(np.uint8)).tobytes()


# The formats convert() writes, by the extension that names each.
_FORMATS = {".png": "png", ".pbm": "pbm", ".pgm": "pgm", ".ppm": "ppm", ".pam": "pam"}


def convert(
    source: Union[str, bytes, os.PathLike],
    target: Union[str, bytes, os.PathLike],
    *,
    format: Optional[str] = None,
    keep_matte: bool = False,
    srgb: bool = False,
    threads: int = 0,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    allow_oversize: bool = False,
    cmyk_profile: CmykProfile = None,
) -> None:
    """Writes the document's merged image in the format the target's
    extension names (.png, .pbm, .pgm, .ppm, .pam, in any case), or
    ``format`` ("png", "pbm", "pgm", "ppm", "pam"); a name that says neither
    is refused with ValueError. PNG is written as ``psdtool convert`` writes
    it, by the same writer, without the pixels passing through Python: the
    document's own kind (16-bit samples as 16 bits, transparency as alpha
    without the white matte unless keep_matte), its profile and resolution
    kept, or its colours converted to sRGB with srgb. threads: deflate bands
    at once, 0 for one a core, up to eight (1 where many conversions run
    side by side). Netpbm holds the array read() gives (a bitmap as PBM,
    grey as PGM, RGB and indexed colours as PPM, any of them and
    transparency as PAM; light as 8-bit RGB), or is refused for a kind its
    format cannot hold. cmyk_profile: as info() takes it. The file is
    replaced only once whole."""
    if not 0 <= threads <= 256:
        raise ValueError("threads is 0 to 256")
    document, out = _path_of(source), _path_of(target)
    chosen = format.lower() if format is not None else _FORMATS.get(os.path.splitext(out)[1].lower())
    if chosen not in _FORMATS.values():
        raise ValueError(f"cannot tell the format of {out!r}: name it .png, .pbm, .pgm, .ppm or .pam, or pass format=")
    if chosen != "png":
        _write_netpbm(document, out, chosen, keep_matte=keep_matte, max_pixels=max_pixels, allow_oversize=allow_oversize,
                      cmyk_profile=cmyk_profile)
        return
    flags = (_psdfilter.READ_KEEP_MATTE if keep_matte else 0) | (_psdfilter.READ_SRGB if srgb else 0)
    status, why = _psdfilter.write_png(document, out, flags, threads, max_pixels, allow_oversize,
                                       _cmyk_profile_of(cmyk_profile))
    _check(status, why, document if status != _m.WRITE_FAILED else out)


# The Netpbm forms of each kind of array: the header's tuple type, by the
# channels of a pixel; the channels each kind's rows come in (indexed ones
# through their palette, light as the 8-bit picture rgb=True gives).
_TUPLE_TYPES = {1: "GRAYSCALE", 2: "GRAYSCALE_ALPHA", 3: "RGB", 4: "RGB_ALPHA"}
_NETPBM_CHANNELS = {"bitmap": 1, "grey": 1, "grey16": 1, "indexed": 3, "rgb": 3, "rgba": 4, "rgb16": 3, "rgba16": 4,
                    "grey_alpha": 2, "grey_alpha16": 2, "grey_f32": 3, "rgb_f32": 3, "rgba_f32": 4, "grey_alpha_f32": 4}


def _netpbm_header(described: Info, chosen: str) -> bytes:
    """The header, or ValueError where the format cannot hold the pixels."""
    kind, width, height = described.kind, described.width, described.height
    if kind == "bitmap" and chosen == "pbm":
        return b"P4\n%d %d\n" % (width, height)
    channels = _NETPBM_CHANNELS[kind]
    if channels not in {"pgm": (1,), "ppm": (3,), "pam": (1, 2, 3, 4)}.get(chosen, ()):
        raise ValueError(f"a {chosen.upper()} cannot hold this document's {kind} pixels: name .pam, or another format")
    top = 65535 if kind.endswith("16") else 255
    if chosen == "pam":
        return ("P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n" % (
            width, height, channels, top, _TUPLE_TYPES[channels])).encode()
    return b"%s\n%d %d\n%d\n" % (b"P5" if chosen == "pgm" else b"P6", width, height, top)


def _netpbm_samples(rows: np.ndarray, described: Info, chosen: str) -> bytes:
    if described.kind == "bitmap":
        return np.packbits(~rows, axis=1).tobytes() if chosen == "pbm" else np.where(rows, 255, 0).astype(np.uint8).tobytes()
    if described.kind == "indexed":
        rows = described.palette[rows]
    return rows.astype(">u2").tobytes() if rows.dtype == np.uint16 else rows.tobytes()


def _write_netpbm(document: str, out: str, chosen: str, **reading) -> None:
    """A block of rows at a time: memory holds a few rows, whatever the height."""
    described = info(document, max_pixels=reading["max_pixels"], allow_oversize=reading["allow_oversize"],
                     cmyk_profile=reading["cmyk_profile"])
    head = _netpbm_header(described, chosen)
    blocks = iter_rows(document, rgb=described.kind.endswith("_f32"), **reading)
    _replace_whole(out, [head], (_netpbm_samples(rows, described, chosen) for rows in blocks))


def _replace_whole(path: str, *parts) -> None:
    """The bytes (iterables of them, in turn) under a random name beside the
    file, made exclusively and not through a link, then renamed over it,
    keeping its permission bits (a new file gets those the umask leaves, as
    the library's outputs do): a failure leaves the old file as it was, and
    nothing else behind."""
    try:
        mode = stat.S_IMODE(os.stat(path).st_mode)
    except FileNotFoundError:
        mode = None
    flags = os.O_CREAT | os.O_EXCL | os.O_WRONLY | getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_BINARY", 0)
    temporary = path + ".tmp-" + secrets.token_hex(8)
    descriptor = os.open(temporary, flags, 0o666)
    try:
        with os.fdopen(descriptor, "wb") as f:
            for part in parts:
                for data in part:
                    f.write(data)
        if mode is not None:
            os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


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
    expected = {_m.KIND_BITMAP: 1, _m.KIND_GREY8: 8, _m.KIND_INDEXED: 8, _m.KIND_RGB: 24}[kind]
    if depth is not None and depth != expected:
        raise ValueError(f"this array makes a document of {expected} bits a pixel, not {depth}")
    table = b""
    if kind == _m.KIND_INDEXED:
        table = _palette_bytes(palette)
        if not 1 <= len(table) // 3 <= 256:
            raise ValueError("a palette has 1 to 256 RGB entries")
    height, width = array.shape[0], array.shape[1]
    rows = np.ascontiguousarray(rows).reshape(height, -1)
    if isinstance(target, (str, bytes, os.PathLike)):
        path = _path_of(target)
        status, why = _psdfilter.write(path, rows, width, height, kind, table)
        _check(status, why, path)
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
