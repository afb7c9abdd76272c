"""Layers through the package: psdfilter.layers lists what psdtool lists,
a layer's pixels are its own, and Pillow sees them as its own PSD plugin
gives them, as frames."""
import json
import os
import struct
import subprocess
import warnings
import zlib

import numpy as np
import pytest

import psdfilter
from conftest import corpus_documents

PSDTOOL = os.environ.get("PSDTOOL", "")
CORPUS_DOCUMENTS = corpus_documents()


def record(top, left, bottom, right, channels, name, blocks=b""):
    """A layer record; channels are (id, data with its compression word)."""
    out = struct.pack(">4iH", top, left, bottom, right, len(channels))
    out += b"".join(struct.pack(">hI", ident, len(data)) for ident, data in channels)
    out += b"8BIMnorm" + bytes([200, 0, 0, 0])
    pascal = bytes([len(name)]) + name
    pascal += bytes(-len(pascal) % 4)
    extra = struct.pack(">II", 0, 0) + pascal + blocks
    return out + struct.pack(">I", len(extra)) + extra


def zipped(plane):
    return struct.pack(">H", 2) + zlib.compress(plane.astype(">u2" if plane.dtype == np.uint16 else np.uint8).tobytes())


def layered(planes_of_layers, depth=8):
    """A 6 x 4 RGB document of these layers: (bounds, [alpha, r, g, b] planes, name)."""
    records = data = b""
    for (top, left, bottom, right), planes, name in planes_of_layers:
        channels = [(ident, zipped(p)) for ident, p in zip((-1, 0, 1, 2), planes)]
        records += record(top, left, bottom, right, channels, name)
        data += b"".join(c for _, c in channels)
    info = struct.pack(">h", len(planes_of_layers)) + records + data
    if depth == 16:
        section = struct.pack(">II", 0, 0) + b"8BIMLr16" + struct.pack(">I", len(info)) + info
    else:
        section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    header = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">hiihh", 3, 4, 6, depth, 3)
    merged = bytes(6 * 4 * 3 * depth // 8)
    return header + struct.pack(">II", 0, 0)[:4] + struct.pack(">I", 0) + struct.pack(">I", len(section)) + section + \
        struct.pack(">H", 0) + merged


def planes(h, w, dtype, seed):
    rng = np.random.default_rng(seed)
    top = 65536 if dtype == np.uint16 else 256
    return [rng.integers(0, top, size=(h, w)).astype(dtype) for _ in range(4)]


@pytest.mark.parametrize("depth", [8, 16])
def test_a_layer_reads_as_its_own_pixels_whole_or_in_blocks(make, depth):
    dtype = np.uint16 if depth == 16 else np.uint8
    a, b = planes(4, 6, dtype, 1), planes(3, 2, dtype, 2)
    path = make("layers.psd", layered([((0, 0, 4, 6), a, b"Back"), ((-1, 5, 2, 7), b, b"Edge")], depth))
    listed = psdfilter.layers(path)
    assert [(l.index, l.name, l.bounds, l.kind, l.opacity) for l in listed] == [
        (1, "Edge", (5, -1, 7, 2), "pixel", 200), (0, "Back", (0, 0, 6, 4), "pixel", 200)]
    edge = listed[0]
    expected = np.stack([b[1], b[2], b[3], b[0]], axis=-1)
    assert edge.size == (2, 3)
    got = edge.read()
    assert got.dtype == dtype and got.shape == (3, 2, 4)
    np.testing.assert_array_equal(got, expected)
    np.testing.assert_array_equal(np.concatenate(list(edge.iter_rows(2))), expected)
    with open(path, "rb") as stream:
        from_stream = psdfilter.layers(stream)
    np.testing.assert_array_equal(from_stream[0].read(), expected)
    assert psdfilter.layers(open(path, "rb").read())[1].name == "Back"


def test_what_cannot_be_read_raises_the_packages_error(make, tmp_path):
    path = make("one.psd", layered([((0, 0, 4, 6), planes(4, 6, np.uint8, 3), b"Only")]))
    with pytest.raises(psdfilter.MissingFileError):
        psdfilter.layers(str(tmp_path / "missing.psd"))
    empty = psdfilter.Layer(index=5, name="", kind="pixel", bounds=(0, 0, 1, 1), opacity=255, fill_opacity=255,
                            blend_mode="norm", visible=True, clipping=False, parent=None, depth=0, has_pixels=True,
                            _source=path)
    with pytest.raises(psdfilter.Error, match="no layer 5"):
        empty.read()
    assert psdfilter.layers(make("plain.psd", layered([]))) == []


def psdtool_layers(path):
    listed = subprocess.run([PSDTOOL, "layers", "--json", path], capture_output=True, text=True)
    return json.loads(listed.stdout)["layers"]


@pytest.mark.skipif(not CORPUS_DOCUMENTS or not PSDTOOL, reason="no corpus (PSD_CORPUS_DIR) or no psdtool (PSDTOOL)")
def test_the_package_lists_what_psdtool_lists():
    compared = 0
    for path in CORPUS_DOCUMENTS:
        try:
            mine = psdfilter.layers(path)
        except psdfilter.Error:
            continue
        tool = psdtool_layers(path)
        assert [(l.index, l.name, l.kind, l.bounds, l.opacity, l.fill_opacity, l.blend_mode, l.visible, l.clipping,
                 l.parent) for l in mine] == [
            (t["index"], t["name"], t["kind"], (t["left"], t["top"], t["right"], t["bottom"]), t["opacity"],
             t["fillOpacity"], t["blendMode"], t["visible"], t["clipping"], t["parent"]) for t in tool], path
        compared += len(mine)
    assert compared > 500


def pillows_own(path):
    """Pillow's own PSD plugin's frames: their count and each one's bounds;
    None where it cannot open the document or reads it past its records."""
    from PIL import PsdImagePlugin
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            im = PsdImagePlugin.PsdImageFile(path)
            return im.n_frames, [layer[2] for layer in im.layers], im.size
        except Exception:  # noqa: BLE001 - a document it refuses is none to compare
            return None


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_pillow_has_the_frames_its_own_plugin_gives():
    from PIL import Image, PsdImagePlugin  # noqa: F401 - imported first: an import registers Pillow's own
    psdfilter.register_pillow()
    compared = 0
    for path in CORPUS_DOCUMENTS:
        own = pillows_own(path)
        if own is None:
            continue
        # Pillow's own plugin (9.4) reads bounds unsigned: documents with
        # bounds left of or above the canvas are compared by count alone.
        records = psdfilter._records(path)
        unsigned = any(v < 0 for r in records for v in r.bounds)
        try:
            opened = Image.open(path)
        except psdfilter.Error:  # a document the package refuses is none both open
            continue
        with opened as im:
            assert im.n_frames == own[0] and im.size == own[2], path
            if not unsigned:
                assert [layer[2] for layer in im.layers] == own[1], path
            if im.n_frames > 1:
                im.seek(2)
                im.load()
                assert im.size == own[2]
        compared += 1
    assert compared > 50


def test_a_frame_shows_its_layer_on_the_canvas_at_its_bounds(make):
    from PIL import Image
    psdfilter.register_pillow()
    a, b = planes(4, 6, np.uint8, 4), planes(2, 2, np.uint8, 5)
    path = make("frames.psd", layered([((0, 0, 4, 6), a, b"Back"), ((1, 3, 3, 5), b, b"Small")]))
    with Image.open(path) as im:
        assert im.n_frames == 2 and im.tell() == 1 and im.mode == "RGB"
        im.seek(2)
        assert im.mode == "RGBA" and im.size == (6, 4)
        shown = np.asarray(im)
        np.testing.assert_array_equal(shown[1:3, 3:5], np.stack([b[1], b[2], b[3], b[0]], axis=-1))
        assert not shown[0].any() and not shown[:, :3].any()
        with pytest.raises(EOFError):
            im.seek(3)


def test_a_document_is_drawn_from_its_layers_where_asked(make):
    back = [np.full((4, 6), v, dtype=np.uint8) for v in (255, 255, 0, 0)]   # alpha, red, green, blue: red
    top = [np.full((4, 6), v, dtype=np.uint8) for v in (128, 0, 0, 255)]    # half-transparent blue
    path = make("drawn.psd", layered([((0, 0, 4, 6), back, b"Red"), ((0, 0, 4, 6), top, b"Blue")]))
    assert psdfilter.read(path).shape == (4, 6, 3), "the merged image, by default"
    drawn = psdfilter.read(path, from_layers=True)
    assert drawn.shape == (4, 6, 4)
    # Both records are at opacity 200: red at 200/255 under blue at
    # 128/255 x 200/255, composited source over.
    below, above = 200 / 255, 128 / 255 * 200 / 255
    alpha = above + below * (1 - above)
    expected = [255 * below * (1 - above) / alpha, 0, 255 * above / alpha, 255 * alpha]
    np.testing.assert_allclose(drawn[0, 0], expected, atol=1.5)
