"""A Pillow plugin: Image.open decodes Photoshop documents through the
filter, lazily (size and mode are known before any pixel is read), and
Image.save(..., format="PSD") writes through it. Layers are frames, as
Pillow's own PSD plugin gives them: ``im.layers`` holds (name, mode, bbox,
tile) for each layer record of at most four channels, bottom first,
``n_frames`` counts them, ``seek(n)`` (1 to n_frames) shows record n - 1
on the canvas at its bounds; the image opens showing the merged one."""

from __future__ import annotations

import os

import numpy as np
from PIL import Image, ImageFile, ImagePalette

import psdfilter

# The mode of each kind of array read() gives. 16-bit grey opens as "I",
# as Pillow's own PNG plugin opens a 16-bit grey PNG: Pillow's operations
# (thumbnail, resize, convert) take "I" and refuse "I;16".
# 32-bit grey opens as 16-bit grey does, its light encoded to 16 bits.
_MODES = {"bitmap": "1", "grey": "L", "grey16": "I", "indexed": "P", "rgb": "RGB", "rgba": "RGBA", "rgb16": "RGB", "grey_alpha": "LA",
          "rgba16": "RGBA", "grey_alpha16": "RGBA", "grey_f32": "I", "rgb_f32": "RGB", "rgba_f32": "RGBA",
          "grey_alpha_f32": "RGBA"}
# Pillow made the mode a property in 10.1; before, it is a plain attribute.
_MODE_IS_PROPERTY = isinstance(getattr(Image.Image, "mode", None), property)


# Pillow's own plugin makes frames of the records of at most four channels
# (a mask makes a fifth); before Pillow 10 it lost its place at the first
# record of more, and gave no frame from there on.
_STOPS_AT_WIDE_RECORDS = int(getattr(Image, "__version__", "10").split(".")[0]) < 10


def _framed(records: list) -> list:
    """The records Pillow's own plugin makes frames of, in the file's order."""
    framed = []
    for record in records:
        if record.channels > 4:
            if _STOPS_AT_WIDE_RECORDS:
                break
            continue
        framed.append(record)
    return framed


def _accept(prefix: bytes) -> bool:
    # Large documents (version 2) too, so that their refusal is the
    # library's line rather than "cannot identify image file".
    return prefix[:4] == b"8BPS" and prefix[4:6] in (b"\x00\x01", b"\x00\x02")


def _image_of(pixels: np.ndarray, mode: str, size) -> Image.Image:
    if mode == "1":
        return Image.fromarray(pixels)
    if mode == "I":
        return Image.frombuffer("I", size, pixels.astype("<i4").tobytes(), "raw", "I", 0, 1)
    if mode == "P":
        return Image.frombuffer("P", size, np.ascontiguousarray(pixels).tobytes(), "raw", "P", 0, 1)
    return Image.fromarray(pixels, mode)


class PsdFilterImageFile(ImageFile.ImageFile):
    format = "PSD"
    format_description = "Adobe Photoshop (through the document filter)"

    def _open(self) -> None:
        self._source = self._source_of(self.fp)
        described = psdfilter.info(self._source)
        mode = _MODES[described.kind]
        if _MODE_IS_PROPERTY:
            self._mode = mode
        else:
            self.mode = mode
        self._size = (described.width, described.height)
        # Pillow holds no 16-bit colour, nor light as floats: such a document
        # opens as 8-bit RGB or RGBA.
        self._rgb = described.kind in ("rgb16", "rgba16", "grey_alpha16", "rgb_f32", "rgba_f32", "grey_alpha_f32")
        self._encoded_light = described.kind == "grey_f32"
        if described.kind == "indexed" and described.palette is not None:
            self.palette = ImagePalette.raw("RGB", described.palette.tobytes())
        # As Pillow's own plugins keep them, so that a save to PNG keeps them too.
        if described.icc_profile is not None:
            self.info["icc_profile"] = described.icc_profile
        if described.resolution is not None:
            self.info["dpi"] = described.resolution
        self.tile = []
        self._pixels_read = False
        self._open_layers(described)

    def _open_layers(self, described) -> None:
        records = _framed(psdfilter._records(self._source)) if described.colour_mode in (
            "RGB", "greyscale", "CMYK", "Lab", "duotone") else []
        if hasattr(self._source, "seek"):
            self._source.seek(0)
        self._frame_mode = "LA" if described.kind in ("grey", "grey_alpha") else "RGBA"
        self._layer_records = records
        self.layers = [(r.name, self._frame_mode, r.bounds, []) for r in records]
        self.n_frames = len(records)
        self.is_animated = self.n_frames > 1
        self._merged_mode = self.mode
        self._layer = None  # the record shown; None: the merged image
        self.frame = 1
        self._min_frame = 1

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._layer = self._layer_records[frame - 1]
        self.frame = frame
        if _MODE_IS_PROPERTY:
            self._mode = self._frame_mode
        else:
            self.mode = self._frame_mode
        self._pixels_read = False
        self.im = None

    def tell(self) -> int:
        return self.frame

    def _layer_image(self) -> Image.Image:
        """The record's pixels on a canvas of the document's size, at its
        bounds; nothing shown where it has none."""
        canvas = Image.new(self._frame_mode, self.size)
        if self._layer.has_pixels:
            pixels = self._layer.read(rgb=self._frame_mode == "RGBA")
            picture = Image.fromarray(np.ascontiguousarray(pixels), self._frame_mode)
            canvas.paste(picture, self._layer.bounds[:2])
        return canvas

    @staticmethod
    def _source_of(fp):
        # A file on disk is read by name; any other stream as its bytes.
        name = getattr(fp, "name", None)
        if isinstance(name, (str, os.PathLike)) and os.path.isfile(name):
            return os.fspath(name)
        fp.seek(0)
        return fp

    def load(self):
        if not self._pixels_read and self._layer is not None:
            self.im = self._layer_image().im
            self._pixels_read = True
            self.readonly = 0
        if not self._pixels_read:
            source = self._source
            if hasattr(source, "seek"):
                source.seek(0)
            pixels = (psdfilter._read_encoded_light(source) if self._encoded_light
                      else psdfilter.read(source, rgb=self._rgb))
            self.im = self._direct(source) or _image_of(pixels, self.mode, self.size).im
            self._pixels_read = True
            self.readonly = 0
        return Image.Image.load(self)


    # Pictures whose rows Pillow keeps as the filter delivers them (RGB in
    # four bytes a pixel) are filled in place, through the row table Pillow
    # shows; elsewhere, or where it shows none, the array is copied in.
    _IN_PLACE = {"RGB": ("image32", 4, True), "RGBA": ("image32", 4, False), "L": ("image8", 1, False),
                 "P": ("image8", 1, False)}

    def _direct(self, source):
        layout = self._IN_PLACE.get(self.mode)
        if self._rgb or self._encoded_light:
            return None
        core = Image.core.new(self.mode, self.size)
        if layout is None or not hasattr(core, "unsafe_ptrs"):
            return None
        table = dict(core.unsafe_ptrs)[layout[0]]
        width, height = self.size
        psdfilter._read_into_row_table(source, table, width, height, layout[1] * width, layout[2])
        return core


def _save(im: Image.Image, fp, filename) -> None:
    mode = im.mode
    if mode == "P":
        palette = np.array(im.getpalette() or [], dtype=np.uint8).reshape(-1, 3)[:256]
        psdfilter.write(fp, np.asarray(im, dtype=np.uint8), palette=palette)
    elif mode == "1":
        psdfilter.write(fp, np.asarray(im, dtype=bool))
    elif mode in ("L", "RGB"):
        psdfilter.write(fp, np.asarray(im))
    else:
        # RGBA too: a document this filter writes holds no transparency, and
        # dropping it is for the caller to ask for (psdfilter.write's drop_alpha).
        raise ValueError(f"a document of mode {mode} cannot be written: convert it to 1, L, P or RGB first")


def register() -> None:
    # The format's name is Pillow's own PSD plugin's, so this one takes its place.
    Image.register_open(PsdFilterImageFile.format, PsdFilterImageFile, _accept)
    Image.register_save(PsdFilterImageFile.format, _save)
    Image.register_extension(PsdFilterImageFile.format, ".psd")
