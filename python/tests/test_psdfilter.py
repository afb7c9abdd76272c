"""psdfilter as Python users use it: arrays of each kind, descriptions and
refusals, writes, row blocks, threads, Pillow, and the corpus against the
readers people use."""

import concurrent.futures
import errno
import json
import io
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile
import time

import numpy as np
import pytest

import psdfilter
from psdfilter import _psdfilter
from conftest import CORPUS, corpus_documents, document, output_targets

RNG = np.random.default_rng(7)


def noise(shape, dtype=np.uint8):
    return RNG.integers(0, np.iinfo(dtype).max + 1, size=shape, dtype=dtype)


# --- reading each kind -----------------------------------------------------

def test_each_kind_reads_as_numpy_users_expect(make):
    grey, grey16 = noise((5, 7)), noise((5, 7), np.uint16)
    r, g, b = noise((5, 7)), noise((5, 7)), noise((5, 7))
    colour_table = bytes(range(256)) + bytes(255 - i for i in range(256)) + bytes(i // 2 for i in range(256))
    cases = {
        "grey": (document(1, [grey]), np.uint8, grey),
        "grey16": (document(1, [grey16], depth=16), np.uint16, grey16),
        "indexed": (document(2, [grey], colour_data=colour_table), np.uint8, grey),
        "rgb": (document(3, [r, g, b]), np.uint8, np.dstack([r, g, b])),
    }
    for name, (data, dtype, expected) in cases.items():
        pixels = psdfilter.read(make(name + ".psd", data))
        assert pixels.dtype == dtype, name
        assert np.array_equal(pixels, expected), name
    palette = psdfilter.info(make("indexed.psd", cases["indexed"][0])).palette
    assert palette.shape == (256, 3) and tuple(palette[5]) == (5, 250, 2)


def test_thirty_two_bit_light_reads_as_stored_and_as_srgb_when_asked(make):
    light = np.array([[0.0, 0.001, 0.0031308, 0.18, 0.5, 1.0, 2.5, -0.25]], dtype=np.float32)
    grey = make("light.psd", document(1, [light], depth=32))
    assert psdfilter.info(grey).kind == "grey_f32"
    stored = psdfilter.read(grey)
    assert stored.dtype == np.float32 and np.array_equal(stored, light)
    encoded = np.where(light <= 0.0031308, 12.92 * light, 1.055 * np.abs(light) ** (1 / 2.4) - 0.055)
    eight = psdfilter.read(grey, rgb=True)[:, :, 0].astype(int)
    assert np.abs(eight - np.rint(np.clip(encoded, 0, 1) * 255)).max() <= 1  # by way of 16 bits
    # Transparent light was matted over white in the light: taken out there.
    alpha = np.full_like(light, 0.25)
    colour = np.abs(light) / 4
    over_white = colour * alpha + 1 - alpha
    rgba = make("light_rgba.psd", document(3, [over_white] * 3 + [alpha], depth=32))
    assert psdfilter.info(rgba).kind == "rgba_f32"
    unmatted = psdfilter.read(rgba)
    assert unmatted.dtype == np.float32 and unmatted.shape == (1, 8, 4)
    assert np.allclose(unmatted[:, :, 0], colour, atol=1e-6) and np.array_equal(unmatted[:, :, 3], alpha)
    assert np.array_equal(psdfilter.read(rgba, keep_matte=True)[:, :, 0], over_white)


def test_bitmaps_come_out_the_right_way_round(make):
    # Bits of 1 are black: a row of 0b10100000 is black, white, black, white...
    path = make("bits.psd", document(0, [np.array([[0b10100000], [0b01000000]], np.uint8)], depth=1, width=5))
    pixels = psdfilter.read(path)
    assert pixels.dtype == np.bool_
    assert pixels.tolist() == [[False, True, False, True, True], [True, False, True, True, True]]
    assert psdfilter.read(path, rgb=True)[0, :2].tolist() == [[0, 0, 0], [255, 255, 255]]


def test_transparency_loses_the_white_it_was_matted_over(make):
    # Every pixel 200, 160, 255 over white at alpha 128: 145, 65, 255.
    planes = [np.full((2, 2), v, np.uint8) for v in (200, 160, 255, 128)]
    path = make("rgba.psd", document(3, planes))
    assert psdfilter.read(path)[0, 0].tolist() == [145, 65, 255, 128]
    assert psdfilter.read(path, keep_matte=True)[0, 0].tolist() == [200, 160, 255, 128]
    # A description does no pixel work: how the colours are stored is for a read to find.
    assert psdfilter.info(path).transparency == "not examined"


def test_rgb_gives_eight_bit_rgb_of_every_kind(make):
    grey16 = np.full((3, 4), 0x8080, np.uint16)
    pixels = psdfilter.read(make("g16.psd", document(1, [grey16], depth=16)), rgb=True)
    assert pixels.shape == (3, 4, 3) and pixels.dtype == np.uint8
    assert int(pixels[0, 0, 0]) == 128


# --- descriptions and refusals ---------------------------------------------

def test_info_describes_without_reading_pixels(make):
    described = psdfilter.info(make("rgb.psd", document(3, [noise((9, 4))] * 3)))
    assert (described.width, described.height, described.kind, described.colour_mode) == (4, 9, "rgb", "RGB")
    assert described.compression == "none" and described.has_composite and described.transparency is None


def test_a_tall_documents_description_leaves_its_long_row_table_to_the_read(tmp_path):
    # Three channels of 12,000 packed rows: a row-length table of 72,000
    # bytes, longer than a description reads.
    whole = tmp_path / "tall.psd"
    psdfilter.write(str(whole), noise((12000, 16, 3)))
    cut = tmp_path / "cut.psd"
    cut.write_bytes(whole.read_bytes()[:-40])
    for path in (whole, cut):
        described = psdfilter.info(str(path))
        assert (described.width, described.height) == (16, 12000)
        assert any("not examined" in note for note in described.notes)
    assert psdfilter.read(str(whole)).shape == (12000, 16, 3)
    with pytest.raises(psdfilter.Error) as raised:
        psdfilter.read(str(cut))
    assert "past the file's end" in str(raised.value)


def furthest_read(path, code):
    """One past the last byte of the file at path that a child Python
    running code reads, as strace sees its calls (every open of the file,
    by name or through /proc/self/fd/N of a descriptor of it)."""
    # A description runs on the calling thread: one thread's calls, whole lines.
    trace = subprocess.run(["strace", "-e", "trace=openat,read,pread64,lseek,close", "-o", "/dev/stdout",
                            sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    held, furthest = {}, 0
    for line in trace.splitlines():
        call, _, arguments = line.partition("(")
        result = line.rpartition("= ")[2].split(" ")[0]
        if not result.isdigit():
            continue
        descriptor = arguments.split(",")[0].split(")")[0]
        if call == "openat":
            named = arguments.split('"')[1]
            if named == path or (named.startswith("/proc/self/fd/") and named[14:] in held):
                held[result] = 0
        elif descriptor in held:
            if call == "close":
                del held[descriptor]
            elif call == "lseek":
                held[descriptor] = int(result)
            elif call in ("read", "pread64"):
                start = int(arguments.rpartition(",")[2].split(")")[0]) if call == "pread64" else held[descriptor]
                if call == "read":
                    held[descriptor] += int(result)
                furthest = max(furthest, start + int(result))
    return furthest


def image_data_start(data):
    """Where a version 1 document's image data section starts."""
    at = 26
    for _ in range(3):
        at += 4 + int.from_bytes(data[at:at + 4], "big")
    return at


@pytest.mark.skipif(shutil.which("strace") is None, reason="strace is missing")
def test_describing_a_tall_document_reads_no_more_than_64_kib_past_its_image_data(tmp_path):
    path = str(tmp_path / "tall.psd")
    psdfilter.write(path, noise((12000, 16, 3)))
    start = image_data_start(pathlib.Path(path).read_bytes())
    for code in (f"import psdfilter; psdfilter.info({path!r})",
                 f"import psdfilter; psdfilter.info(open({path!r}, 'rb'))",
                 f"import psdfilter; psdfilter.register_pillow(); from PIL import Image; Image.open({path!r})"):
        furthest = furthest_read(path, code)
        assert start < furthest <= start + 64 * 1024, code


@pytest.mark.parametrize("name, data, code", [
    ("cmyk.psd", document(4, [noise((2, 2))] * 3), 4),
    ("grey24.psd", document(1, [noise((2, 2))], depth=24), 5),
    ("text.psd", b"not a document at all, but long enough" * 2, 2),
])
def test_refusals_are_errors_with_a_code_and_one_line(make, name, data, code):
    path = make(name, data)
    for call in (psdfilter.read, psdfilter.info):
        with pytest.raises(psdfilter.Error) as raised:
            call(path)
        assert raised.value.code == code
        assert isinstance(raised.value, OSError)
        assert "\n" not in str(raised.value) and str(raised.value)


def test_files_that_cannot_be_opened_raise_what_open_raises_and_name_the_file(tmp_path):
    for call in (psdfilter.read, psdfilter.info):
        with pytest.raises(FileNotFoundError) as missing:
            call("/nonexistent/x.psd")
        assert isinstance(missing.value, psdfilter.Error) and missing.value.code == _psdfilter.CANNOT_OPEN
        assert missing.value.filename == "/nonexistent/x.psd" and missing.value.errno == errno.ENOENT
        with pytest.raises(IsADirectoryError) as folder:
            call(tmp_path)
        assert isinstance(folder.value, psdfilter.Error) and folder.value.filename == str(tmp_path)


def test_a_limit_says_how_a_python_caller_lifts_it(make):
    path = make("rgb.psd", document(3, [noise((9, 4))] * 3))
    with pytest.raises(psdfilter.Error) as raised:
        psdfilter.read(path, max_pixels=10)
    assert raised.value.code == _psdfilter.LIMIT and "max_pixels=" in str(raised.value)
    assert "--" not in str(raised.value)


@pytest.mark.parametrize("version", [1, 2])
def test_headers_the_format_does_not_allow_raise_error_not_value_error(make, version):
    light = np.linspace(0, 1, 12, dtype=np.float32).reshape(3, 4)
    for name, data in [("rgb32_one_channel", document(3, [light], depth=32, version=version)),
                       ("grey_of_1_bit", document(1, [np.zeros((3, 1), np.uint8)], depth=1, width=8, version=version))]:
        path = make(name + (".psb" if version == 2 else ".psd"), data)
        for call in (psdfilter.read, psdfilter.info):
            with pytest.raises(psdfilter.Error) as raised:
                call(path)
            assert raised.value.code == _psdfilter.UNSUPPORTED, (name, str(raised.value))


def test_an_endless_stream_is_read_no_further_than_its_document(make):
    class Endless(io.RawIOBase):
        """A 4 x 3 RGB document, then zeros without end."""
        def __init__(self, head):
            self.head, self.given = head, 0

        def readable(self):
            return True

        def readinto(self, into):
            n = len(into)
            into[:n] = bytes(n)
            start = min(self.given, len(self.head))
            take = self.head[start:start + n]
            into[:len(take)] = take
            self.given += n
            return n

    head = document(3, [noise((3, 4))] * 3)
    stream = Endless(head)
    picture = psdfilter.read(io.BufferedReader(stream))
    assert picture.shape == (3, 4, 3)
    assert (picture == psdfilter.read(make("rgb.psd", head))).all()
    assert stream.given <= len(head) + 64 * 1024 + (1 << 20) + (1 << 16)


def test_every_refusal_names_its_file(make):
    path = make("cmyk.psd", document(4, [noise((2, 2))] * 3))
    with pytest.raises(psdfilter.Error) as raised:
        psdfilter.read(path)
    assert raised.value.filename == path and path in str(raised.value)


def test_paths_with_an_embedded_nul_are_refused_as_open_refuses_them(make, tmp_path):
    path = make("rgb.psd", document(3, [noise((3, 3))] * 3))
    for call in (psdfilter.read, psdfilter.info, lambda p: list(psdfilter.iter_rows(p))):
        with pytest.raises(ValueError, match="null"):
            call(path + "\0.junk")
    with pytest.raises(ValueError, match="null"):
        psdfilter.write(str(tmp_path / "out.psd") + "\0.png", noise((3, 3)))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["rgb.psd"]


class Endless(io.RawIOBase):
    """A stream that never ends, counting what was taken from it."""

    def __init__(self, start=b"8BPS"):
        self.start, self.taken = start, 0

    def readable(self):
        return True

    def readinto(self, buffer):
        n = len(buffer)
        head = self.start[self.taken:self.taken + n] if self.taken < len(self.start) else b""
        buffer[:len(head)] = head
        buffer[len(head):n] = bytes(n - len(head))
        self.taken += n
        return n


def test_a_file_like_is_copied_only_when_it_starts_as_a_document_and_only_so_far(tmp_path, monkeypatch):
    private = tmp_path / "temporary"
    private.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(private))
    not_a_document = Endless(b"GIF89a")
    with pytest.raises(psdfilter.Error) as raised:
        psdfilter.read(not_a_document)
    assert raised.value.code == _psdfilter.NOT_A_DOCUMENT and not_a_document.taken <= 1 << 20
    endless = Endless()
    with pytest.raises(psdfilter.Error) as raised:
        psdfilter.info(endless, max_pixels=1000)
    assert raised.value.code == _psdfilter.LIMIT
    assert endless.taken < 70 << 20
    assert list(private.iterdir()) == []


def test_paths_pathlikes_and_file_likes_are_all_read(make, tmp_path, monkeypatch):
    path = make("rgb.psd", document(3, [noise((3, 3))] * 3))
    expected = psdfilter.read(path)
    # A temporary folder of this test's own: nothing else writes there.
    private = tmp_path / "temporary"
    private.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(private))
    with open(path, "rb") as f:
        assert np.array_equal(psdfilter.read(f), expected)
    assert np.array_equal(psdfilter.read(io.BytesIO(pathlib.Path(path).read_bytes())), expected)
    assert np.array_equal(psdfilter.read(pathlib.Path(path)), expected)
    data = bytearray(pathlib.Path(path).read_bytes())
    assert np.array_equal(psdfilter.read(memoryview(data)), expected)
    rows = next(r for r in (2, 3, 5, 7, 1) if len(data) % r == 0)  # a C-contiguous array of any shape is its bytes
    assert np.array_equal(psdfilter.read(memoryview(np.frombuffer(bytes(data), np.uint8).reshape(rows, -1))), expected)
    with pytest.raises((ValueError, TypeError)):  # a reversed view is no span of bytes
        psdfilter.read(memoryview(data)[::-1])
    assert list(private.iterdir()) == []


def test_bytes_holding_a_document_are_read_as_a_document_and_other_bytes_as_a_path(make):
    path = make("rgb.psd", document(3, [noise((3, 5))] * 3))
    data = pathlib.Path(path).read_bytes()
    expected = psdfilter.read(path)
    assert np.array_equal(psdfilter.read(data), expected)
    assert psdfilter.info(data).width == 5
    assert np.array_equal(psdfilter.read(os.fsencode(path)), expected)  # a bytes path, as os functions take one
    with pytest.raises(psdfilter.Error) as raised:
        psdfilter.read(b"8BPS" + bytes(10))
    assert raised.value.filename is None


def test_exception_classes_are_public_and_match_what_open_raises(tmp_path):
    for name in psdfilter.__all__:
        thing = getattr(psdfilter, name)
        if isinstance(thing, type) and issubclass(thing, BaseException):
            assert not thing.__name__.startswith("_")
    with pytest.raises(psdfilter.MissingFileError) as missing:
        psdfilter.read(str(tmp_path / "missing.psd"))
    assert isinstance(missing.value, FileNotFoundError) and type(missing.value).__name__ == "MissingFileError"
    with pytest.raises(psdfilter.FolderGivenError):
        psdfilter.read(str(tmp_path))


@pytest.mark.parametrize("name, format, pixels, wanted", [
    ("rgb.ppm", None, "rgb", "psdtool"), ("rgb.PAM", None, "rgb", "psdtool"), ("rgb.out", "ppm", "rgb", b"P6"),
    ("grey.pgm", None, "grey", "psdtool"), ("grey16.pgm", None, "grey16", "psdtool"), ("rgb.pgm", None, "rgb", None),
    ("rgb.jpg", None, "rgb", None), ("rgb", None, "rgb", None)])
def test_convert_writes_the_format_its_name_or_keyword_names(make, tmp_path, name, format, pixels, wanted):
    planes = {"rgb": [noise((4, 6))] * 3, "grey": [noise((4, 6))],
              "grey16": [noise((4, 6)).astype(np.uint16) * 257]}[pixels]
    path = make(pixels + ".psd", document(3 if pixels == "rgb" else 1, planes, depth=16 if pixels == "grey16" else 8))
    out = str(tmp_path / name)
    if wanted is None:
        with pytest.raises(ValueError):
            psdfilter.convert(path, out, format=format)
        assert not os.path.exists(out)
        return
    before = os.umask(0o027)
    try:
        psdfilter.convert(path, out, format=format)
    finally:
        os.umask(before)
    assert stat.S_IMODE(os.stat(out).st_mode) == 0o640  # a new file's bits, as the umask leaves them
    if wanted == "psdtool":
        tool = os.environ.get("PSDTOOL")
        if not tool:
            pytest.skip("psdtool is not built")
        theirs = str(tmp_path / ("psdtool-" + name))
        subprocess.run([tool, "convert", path, theirs], check=True)
        assert pathlib.Path(out).read_bytes() == pathlib.Path(theirs).read_bytes()
    else:
        assert pathlib.Path(out).read_bytes().startswith(wanted)
    assert [p.name for p in tmp_path.iterdir() if ".tmp-" in p.name] == []


def test_pillow_opens_32_bit_grey_as_16_bit_grey_with_the_codes_of_psdtools_png(make, tmp_path):
    Image = pytest.importorskip("PIL.Image")
    psdfilter.register_pillow()
    light = np.linspace(0, 1.2, 24, dtype=np.float32).reshape(4, 6)
    path = make("grey32.psd", document(1, [light], depth=32))
    im = Image.open(path)
    assert im.mode == "I" and im.size == (6, 4)
    ours = np.asarray(im)
    tool = os.environ.get("PSDTOOL")
    if not tool:
        pytest.skip("psdtool is not built")
    png = str(tmp_path / "grey32.png")
    subprocess.run([tool, "convert", path, png], check=True, stderr=subprocess.DEVNULL)
    with Image.open(png) as theirs:
        assert np.array_equal(ours, np.asarray(theirs))
    assert ours.max() == 65535 and ours.min() == 0


def test_an_open_file_is_read_where_it_is_and_a_stream_from_where_it_stands(make, tmp_path):
    path = make("rgb.psd", document(3, [noise((3, 3))] * 3))
    expected = psdfilter.read(path)
    with open(path, "rb") as f:
        assert psdfilter.info(f).width == 3 and np.array_equal(psdfilter.read(f), expected)
        assert f.tell() == 0  # read by its descriptor's path, not copied from the stream
    # A document that starts further into a file is its stream from there.
    embedded = tmp_path / "embedded.bin"
    embedded.write_bytes(b"prefix" + pathlib.Path(path).read_bytes())
    with open(embedded, "rb") as f:
        f.seek(6)
        assert np.array_equal(psdfilter.read(f), expected)


# --- writing ---------------------------------------------------------------

@pytest.mark.parametrize("array, palette", [
    (noise((6, 11)) > 127, None),
    (noise((6, 11)), None),
    (noise((6, 11)), noise((200, 3))),
    (noise((6, 11, 3)), None),
])
def test_written_documents_read_back_with_the_arrays_pixels(tmp_path, array, palette):
    path = tmp_path / "out.psd"
    psdfilter.write(path, array, palette=palette)
    assert np.array_equal(psdfilter.read(path), array)
    if palette is not None:
        assert np.array_equal(psdfilter.info(path).palette[:200], palette)
    buffer = io.BytesIO()
    psdfilter.write(buffer, array, palette=palette)
    assert buffer.getvalue() == path.read_bytes()


@pytest.mark.parametrize("array, options, says", [
    (noise((4, 4, 4)), {}, "drop_alpha"),
    (noise((4, 4), np.uint16), {}, "uint16"),
    (np.zeros((4, 4), np.float32), {}, "float32"),
    (noise((4,)), {}, "shape"),
    (noise((4, 4)), {"depth": 24}, "not 24"),
    (noise((4, 4)), {"palette": np.zeros((300, 3), np.uint8)}, "256"),
    (noise((4, 4)), {"palette": np.full((2, 3), 0.5)}, "whole numbers"),
    (noise((4, 4)), {"palette": np.full((2, 3), -1)}, "0 to 255"),
    (noise((4, 4)), {"palette": np.full((2, 3), 300)}, "0 to 255"),
])
def test_arrays_a_document_cannot_hold_are_value_errors(tmp_path, array, options, says):
    with pytest.raises(ValueError, match=says):
        psdfilter.write(tmp_path / "x.psd", array, **options)


def test_alpha_is_dropped_only_when_asked_and_a_failed_write_keeps_the_old_file(tmp_path):
    rgba = noise((4, 5, 4))
    psdfilter.write(tmp_path / "rgb.psd", rgba, drop_alpha=True)
    assert np.array_equal(psdfilter.read(tmp_path / "rgb.psd"), rgba[:, :, :3])
    kept = tmp_path / "kept.psd"
    kept.write_bytes(b"old")
    with pytest.raises(psdfilter.Error):
        psdfilter.write(tmp_path / "no" / "folder.psd", rgba[:, :, :3])
    assert kept.read_bytes() == b"old"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.psd", "rgb.psd"]


def test_writes_land_in_every_kind_of_output_and_replace_only_regular_files(tmp_path):
    array = noise((6, 11, 3))
    reference = tmp_path / "reference.psd"
    psdfilter.write(reference, array)
    for target in output_targets(tmp_path):
        with target:
            if target.made:
                if target.takes_bytes:
                    psdfilter.write(target.path, array)
                else:
                    with pytest.raises(psdfilter.Error):
                        psdfilter.write(target.path, array)
        assert target.change() == "", target.kind
        if target.keeps_bytes:
            assert target.landed == reference.read_bytes(), target.kind
    assert not [p for p in tmp_path.iterdir() if ".tmp-" in p.name]


# --- blocks of rows and threads ----------------------------------------------

def test_blocks_of_rows_make_the_whole_image_and_may_stop_early(make):
    path = make("tall.psd", document(3, [noise((1000, 9))] * 3))
    whole = psdfilter.read(path)
    blocks = list(psdfilter.iter_rows(path, block=64))
    assert [len(b) for b in blocks] == [64] * 15 + [40]
    assert np.array_equal(np.concatenate(blocks), whole)
    for i, block in enumerate(psdfilter.iter_rows(path, block=10)):
        if i == 2:
            break
    with pytest.raises(psdfilter.Error):
        next(psdfilter.iter_rows(make("bad.psd", b"8BPS" + bytes(40))))


def test_threads_read_documents_side_by_side(make):
    paths = [make(f"doc{i}.psd", document(3, [noise((300, 200))] * 3)) for i in range(4)]
    alone = [psdfilter.read(p) for p in paths]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        together = list(pool.map(psdfilter.read, paths * 5))
    assert all(np.array_equal(a, alone[i % 4]) for i, a in enumerate(together))


def large_documents(make, count):
    """Documents of a few MiB each (large enough for their memory to be
    kept for later reads), all different, with their expected arrays."""
    planes = [[noise((1000, 1100)) for _ in range(3)] for _ in range(count)]
    return ([make(f"large{i}.psd", document(3, p)) for i, p in enumerate(planes)],
            [np.stack(p, axis=-1) for p in planes])


def test_memory_of_freed_images_serves_later_reads_and_then_goes_back(make):
    paths, expected = large_documents(make, 3)
    held = psdfilter.read(paths[0])
    for _ in range(2):
        for i in (1, 2):
            assert np.array_equal(psdfilter.read(paths[i]), expected[i])
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        assert all(np.array_equal(a, expected[i % 3]) for i, a in enumerate(pool.map(psdfilter.read, paths * 4)))
    assert np.array_equal(held, expected[0])
    del held
    assert _psdfilter.kept_memory()[0] >= 1
    deadline = time.monotonic() + 10
    while _psdfilter.kept_memory() != (0, 0) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert _psdfilter.kept_memory() == (0, 0)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork here")
def test_a_child_forked_while_freed_memory_waits_reads_alike(make):
    (path,), (expected,) = large_documents(make, 1)
    psdfilter.read(path)
    assert _psdfilter.kept_memory()[0] == 1
    child = os.fork()
    if child == 0:
        alike = _psdfilter.kept_memory() == (0, 0) and np.array_equal(psdfilter.read(path), expected)
        os._exit(0 if alike else 1)
    deadline = time.monotonic() + 30
    while (ended := os.waitpid(child, os.WNOHANG)) == (0, 0) and time.monotonic() < deadline:
        time.sleep(0.05)
    if ended == (0, 0):
        os.kill(child, 9)
        os.waitpid(child, 0)
    assert ended[0] == child and os.waitstatus_to_exitcode(ended[1]) == 0


@pytest.mark.skipif(not os.environ.get("PSD_OTHER_KERNEL"), reason="no other kernel library named")
def test_a_process_that_holds_another_kernel_library_reads_alike(make):
    # Another copy of the kernel library, loaded first and made global, must
    # not be mixed with the one the filter is linked with.
    path = make("rgb.psd", document(3, [noise((3, 4))] * 3))
    script = ("import ctypes, sys\n"
              "ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_GLOBAL)\n"
              "import psdfilter\n"
              "print(psdfilter.read(sys.argv[2]).tobytes().hex())\n")
    out = subprocess.run([sys.executable, "-c", script, os.environ["PSD_OTHER_KERNEL"], path], capture_output=True,
                         text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == psdfilter.read(path).tobytes().hex()


# --- Pillow ----------------------------------------------------------------

PIL = pytest.importorskip("PIL.Image")


def test_pillow_opens_lazily_in_the_right_modes(make):
    psdfilter.register_pillow()
    from PIL import Image
    bits = make("bits.psd", document(0, [np.array([[0b10000000]], np.uint8)], depth=1, width=3))
    grey16 = make("g16.psd", document(1, [np.array([[1, 65535]], np.uint16)], depth=16))
    table = bytes(range(256)) * 3
    indexed = make("idx.psd", document(2, [np.array([[3, 4]], np.uint8)], colour_data=table))
    rgba = make("rgba.psd", document(3, [np.full((1, 2), v, np.uint8) for v in (200, 160, 255, 128)]))
    with Image.open(bits) as im:
        assert im.mode == "1" and im.size == (3, 1)
        assert [im.getpixel((x, 0)) for x in range(3)] == [0, 255, 255]
    with Image.open(grey16) as im:
        assert im.mode == "I" and [im.getpixel((x, 0)) for x in range(2)] == [1, 65535]
        im.thumbnail((1, 1))  # Pillow's own operations take the mode
        assert im.size == (1, 1)
    with Image.open(indexed) as im:
        assert im.mode == "P" and im.getpixel((1, 0)) == 4 and im.getpalette()[12:15] == [4, 4, 4]
    with Image.open(rgba) as im:
        assert im.mode == "RGBA" and im.getpixel((0, 0)) == (145, 65, 255, 128)


@pytest.mark.parametrize("width", [1, 2, 5, 6, 7, 9, 33])
def test_pillow_rgb_pictures_hold_every_pixel_of_rows_of_any_width(make, width):
    psdfilter.register_pillow()
    from PIL import Image
    path = make("rgb.psd", document(3, [noise((3, width)) for _ in range(3)]))
    with Image.open(path) as im:
        assert im.mode == "RGB"
        assert np.array_equal(np.asarray(im), psdfilter.read(path))


def test_pillow_refusals_carry_the_librarys_line(make):
    Image = pytest.importorskip("PIL.Image")
    psdfilter.register_pillow()
    planes = [noise((2, 3)) for _ in range(3)]
    with Image.open(make("large.psb", document(3, planes, version=2))) as im:  # large documents open too
        assert np.array_equal(np.asarray(im), np.dstack(planes))
    with pytest.raises(psdfilter.Error, match="CMYK"):
        Image.open(make("large_cmyk.psb", document(4, [noise((2, 2))] * 3, version=2)))
    with pytest.raises(psdfilter.Error, match="CMYK"):
        Image.open(make("cmyk.psd", document(4, [noise((2, 2))] * 3)))


def test_pillow_saves_through_the_filter(tmp_path):
    psdfilter.register_pillow()
    from PIL import Image
    picture = Image.fromarray(noise((7, 9, 3)), "RGB")
    picture.save(tmp_path / "saved.psd", format="PSD")
    assert np.array_equal(psdfilter.read(tmp_path / "saved.psd"), np.asarray(picture))
    with pytest.raises(ValueError):
        Image.fromarray(noise((7, 9, 4)), "RGBA").save(tmp_path / "alpha.psd", format="PSD")


# --- other readers -----------------------------------------------------------

def pillow_rgb(path):
    """Pillow's own PSD plugin, whatever psdfilter registered."""
    from PIL import PsdImagePlugin
    with open(path, "rb") as f:
        im = PsdImagePlugin.PsdImageFile(f)
        if im.mode == "1":  # Pillow shows bitmaps inverted
            return None
        return np.asarray(im.convert("RGBA" if "A" in im.mode else "RGB"))


def psd_tools_rgb(path):
    from psd_tools import PSDImage
    pixels = PSDImage.open(path).numpy()
    if pixels.ndim == 2:
        pixels = pixels[:, :, None]
    pixels = np.rint(pixels * 255).astype(np.uint8)
    if pixels.shape[2] == 1:
        pixels = np.repeat(pixels, 3, axis=2)
    return pixels


def imagemagick_rgb(path):
    out = subprocess.run(["/usr/bin/convert", path + "[0]", "-depth", "8", "rgb:-"], capture_output=True, timeout=60)
    if out.returncode != 0:
        return None
    return np.frombuffer(out.stdout, np.uint8)


def agree(a, b):
    return a is not None and b is not None and a.size == b.size and np.abs(a.astype(int).ravel() - b.astype(int).ravel()).max() <= 1


def readers_view(path, ours):
    """The 8-bit RGB two readers agree on, or None."""
    views = []
    for reader in (pillow_rgb, psd_tools_rgb):
        try:
            views.append(reader(path))
        except Exception:
            views.append(None)
    views = [v[:, :, :3] if v is not None and v.ndim == 3 else v for v in views]
    try:
        views.append(imagemagick_rgb(path))
    except Exception:
        views.append(None)
    for i in range(len(views)):
        for j in range(i + 1, len(views)):
            if agree(views[i], views[j]):
                return views[i]
    return None


CORPUS_DOCUMENTS = corpus_documents()


def described_corpus():
    """The corpus's documents that the package describes, with their descriptions."""
    for path in CORPUS_DOCUMENTS:
        try:
            yield path, psdfilter.info(path)
        except psdfilter.Error:
            continue


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_corpus_documents_equal_what_two_readers_agree_on():
    pytest.importorskip("psd_tools")
    compared = 0
    for path in CORPUS_DOCUMENTS:
        try:
            # Over white, as the other readers show a document without alpha.
            ours = psdfilter.read(path, rgb=True, keep_matte=True)
        except psdfilter.Error:
            continue
        if ours.shape[2] == 4:
            continue  # the readers disagree on what transparency shows
        if psdfilter.info(path).colour_mode == "multichannel":
            continue  # the readers disagree: channels 1-3 as RGB, or channel 0 as grey, which this package gives
        if psdfilter.info(path).depth == 32:
            continue  # the readers show linear light as if it were sRGB; the thumbnails judge these
        view = readers_view(path, ours)
        if view is None:
            continue
        assert agree(ours, view), path
        compared += 1
    assert compared >= 50


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_sixteen_bit_grey_is_exactly_psd_tools_times_65535():
    psd_tools = pytest.importorskip("psd_tools")
    compared = 0
    for path, described in described_corpus():
        if described.kind != "grey16" or described.depth != 16 or not described.has_composite:
            continue
        theirs = psd_tools.PSDImage.open(path).numpy()
        if theirs.ndim == 3:
            theirs = theirs[:, :, 0]
        assert np.array_equal(psdfilter.read(path), np.rint(theirs * 65535).astype(np.uint16)), path
        compared += 1
    assert compared >= 1


def thumbnail_side(path):
    """The shorter side of the thumbnail the writing application stored; 0 for none."""
    from psd_tools import PSDImage
    thumbnail = PSDImage.open(path).thumbnail()
    return 0 if thumbnail is None else min(thumbnail.size)


def thumbnail_distance(path, picture):
    """The mean difference, 0 to 255, of an 8-bit RGB picture, scaled down by
    box means, from the thumbnail the writing application stored, or None
    where there is none big enough to judge by."""
    from PIL import Image
    from psd_tools import PSDImage
    if thumbnail_side(path) < 16:
        return None
    thumbnail = PSDImage.open(path).thumbnail()
    scaled = Image.fromarray(picture).resize(thumbnail.size, Image.BOX)
    return np.abs(np.asarray(scaled, float) - np.asarray(thumbnail.convert("RGB"), float)).mean()


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_thirty_two_bit_light_looks_as_its_own_thumbnail_does():
    pytest.importorskip("psd_tools")
    if not os.path.exists("/usr/bin/convert"):
        pytest.skip("ImageMagick is needed")
    judged = 0
    for path, described in described_corpus():
        if described.depth != 32:
            continue
        ours = psdfilter.read(path, rgb=True, keep_matte=True)[:, :, :3]
        # What the other readers show: the linear values as if they were sRGB.
        theirs = imagemagick_rgb(path).reshape(described.height, described.width, -1)[:, :, :3]
        ours_off, theirs_off = thumbnail_distance(path, ours), thumbnail_distance(path, theirs)
        if ours_off is None:
            continue
        assert ours_off < theirs_off, (path, ours_off, theirs_off)
        # A thumbnail of a few dozen pixels is mostly its JPEG's blocks.
        if thumbnail_side(path) >= 64:
            assert ours_off < 2.5, (path, ours_off)
        judged += 1
    assert judged >= 10


def test_written_documents_open_in_the_other_readers(tmp_path):
    psd_tools = pytest.importorskip("psd_tools")
    rgb, grey = noise((13, 17, 3)), noise((13, 17))
    for name, array in (("rgb.psd", rgb), ("grey.psd", grey)):
        path = str(tmp_path / name)
        psdfilter.write(path, array)
        expected = array if array.ndim == 3 else np.repeat(array[:, :, None], 3, axis=2)
        assert np.array_equal(pillow_rgb(path), expected), name
        assert np.array_equal(psd_tools_rgb(path), expected), name
        if os.path.exists("/usr/bin/convert"):
            assert np.array_equal(imagemagick_rgb(path), expected.ravel()), name


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_every_read_gives_the_kind_its_description_announced():
    channels = {"bitmap": None, "grey": None, "grey16": None, "indexed": None, "rgb": 3, "rgba": 4, "rgb16": 3, "grey_alpha": 2,
                "rgba16": 4, "grey_alpha16": 2, "grey_f32": None, "rgb_f32": 3, "rgba_f32": 4, "grey_alpha_f32": 2}
    read = 0
    for path, described in described_corpus():
        for keep_matte in (False, True):
            try:
                pixels = psdfilter.read(path, keep_matte=keep_matte)
            except psdfilter.Error:
                continue
            shape = (described.height, described.width) + ((channels[described.kind],) if channels[described.kind] else ())
            assert pixels.shape == shape, (path, keep_matte)
            read += 1
    assert read >= 100


HOSTILE = [p for p in CORPUS_DOCUMENTS if "oob" in p or "timeout" in p or "combined_larger" in p]


@pytest.mark.skipif(not HOSTILE, reason="no corpus: set PSD_CORPUS_DIR")
def test_hostile_documents_end_in_an_array_or_an_error_within_a_second_and_64_mib():
    script = ("import resource, sys, time, psdfilter\n"
              "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
              "start = time.monotonic()\n"
              "try:\n    psdfilter.read(sys.argv[1])\n    print('read')\nexcept psdfilter.Error:\n    print('refused')\n"
              "grew = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before\n"
              "print(time.monotonic() - start, grew)\n")
    for path in HOSTILE:
        out = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True, timeout=60)
        assert out.returncode == 0, out.stderr
        # Some of them hurt other readers' layer code but hold a sound merged
        # image, which loads; the rest are refused. Nothing else may happen.
        verdict, figures = out.stdout.split("\n", 1)
        seconds, grew_kib = figures.split()
        assert verdict in ("read", "refused"), path
        assert float(seconds) < 1.0, path
        assert int(grew_kib) < 64 * 1024, path


PRESS_PROFILE = os.environ.get("PSD_CMYK_PRESS_PROFILE", "")


def _profile_resource(profile: bytes) -> bytes:
    """Image resource 1039, an embedded ICC profile."""
    padded = profile + bytes(len(profile) % 2)
    return b"8BIM" + (1039).to_bytes(2, "big") + bytes(2) + len(profile).to_bytes(4, "big") + padded


@pytest.mark.skipif(not os.path.isfile(PRESS_PROFILE), reason="no press profile: Debian's libgs-common")
def test_cmyk_goes_through_the_press_profile_and_names_the_documents_profile_apart(make, tmp_path):
    inks = [noise((6, 9), np.uint16) for _ in range(4)]
    bare = make("cmyk16.psd", document(4, inks, depth=16))
    naive = (np.stack(inks[:3], axis=-1).astype(np.uint64) * inks[3][..., None] + 32767) // 65535
    formula = psdfilter.read(bare, cmyk_profile=False)
    assert formula.dtype == np.uint16 and formula.shape == (6, 9, 3)
    np.testing.assert_array_equal(formula, naive)
    pressed = psdfilter.read(bare)
    assert pressed.dtype == np.uint16 and np.abs(pressed.astype(int) - naive.astype(int)).max() > 40 * 257
    # The default and the profile named are the same profile.
    np.testing.assert_array_equal(psdfilter.read(bare, cmyk_profile=PRESS_PROFILE), pressed)
    described = psdfilter.info(bare)
    assert described.kind == "rgb16" and described.picture == {"colour": "rgb", "bits": 16}
    assert any("through the press profile 'Artifex CMYK SWOP Profile'" in note for note in described.notes)
    assert described.profile_name is None and described.picture_profile_name is None
    # A document that embeds the profile goes through it, and names it;
    # its picture is sRGB, named apart.
    with open(PRESS_PROFILE, "rb") as f:
        embedded = make("cmyk16_profiled.psd", document(4, inks, depth=16, resources=_profile_resource(f.read())))
    np.testing.assert_array_equal(psdfilter.read(embedded), pressed)
    own = psdfilter.info(embedded)
    assert own.profile_name == "Artifex CMYK SWOP Profile" and own.picture_profile_name != own.profile_name
    converted = tmp_path / "cmyk16.png"
    psdfilter.convert(bare, converted, cmyk_profile=False)
    with open(converted, "rb") as f:
        assert f.read(26)[24:26] == bytes([16, 2])  # 16-bit RGB
    not_a_profile = make("not_a_profile.icc", b"not a profile")
    for call in (psdfilter.info, psdfilter.read, lambda doc, **kw: list(psdfilter.iter_rows(doc, **kw))):
        with pytest.raises(psdfilter.Error, match="CMYK profile"):
            call(bare, cmyk_profile=not_a_profile)


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_info_and_the_pillow_plugin_keep_the_profile_and_the_resolution():
    Image = pytest.importorskip("PIL.Image")
    import PIL.PsdImagePlugin as pillows_own
    doc = os.path.join(CORPUS, "psd-tools", "layer_comps.psd")
    described = psdfilter.info(doc)
    assert described.profile_name == "Adobe RGB (1998)" and described.resolution == (72.0, 72.0)
    compared = 0
    for path in CORPUS_DOCUMENTS:
        try:
            with pillows_own.PsdImageFile(path) as theirs:
                expected = theirs.info.get("icc_profile")
        except Exception:
            continue
        psdfilter.register_pillow()
        try:
            with Image.open(path) as ours:
                got = ours.info.get("icc_profile")
        except psdfilter.Error:
            continue
        assert got == expected, path
        compared += 1
    assert compared >= 50


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_the_readmes_pillow_thumbnail_runs_on_every_document_that_opens():
    Image = pytest.importorskip("PIL.Image")
    psdfilter.register_pillow()
    made = 0
    for path, _ in described_corpus():
        with Image.open(path) as im:
            im.thumbnail((256, 256))
            im.thumbnail((2, 2))
        made += 1
    assert made >= 100


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_duotone_multichannel_and_lab_documents_read_as_the_peers_show_them():
    psd_tools = pytest.importorskip("psd_tools")
    folder = os.path.join(CORPUS, "psd-tools")
    duotone = os.path.join(folder, "colormodes__4x4_8bit_duotone.psd")
    theirs = np.asarray(psd_tools.PSDImage.open(duotone).composite().convert("L"))
    assert np.array_equal(psdfilter.read(duotone), theirs)
    assert any("inks not applied" in note for note in psdfilter.info(duotone).notes)
    multichannel = os.path.join(folder, "colormodes__4x4_16bit_multichannel.psd")
    first = np.rint(psd_tools.PSDImage.open(multichannel).numpy()[..., 0] * 65535).astype(np.uint16)
    assert np.array_equal(psdfilter.read(multichannel), first)
    info = psdfilter.info(os.path.join(folder, "colormodes__4x4_8bit_lab.psd"))
    if not any("Lab" in note for note in info.notes):
        pytest.skip("this build has no colour management for Lab")
    # 8-bit Lab against LittleCMS without its precomputed tables, in
    # Pillow's ImageCms, from the reading of Pillow's own PSD plugin (not
    # this package's, which Image.open may find first).
    from PIL import ImageCms, PsdImagePlugin
    for name in ("colormodes__4x4_8bit_lab.psd", "descriptors__stroke-color-descriptors-lab.psd"):
        path = os.path.join(folder, name)
        lab = PsdImagePlugin.PsdImageFile(path)
        exact = ImageCms.profileToProfile(lab, ImageCms.createProfile("LAB"), ImageCms.createProfile("sRGB"),
                                          renderingIntent=1, outputMode="RGB", flags=ImageCms.FLAGS["NOTPRECALC"])
        ours = psdfilter.read(path).astype(int)
        assert ours.shape == exact.size[::-1] + (3,) and np.abs(ours - np.asarray(exact, dtype=int)).max() <= 1, name
    # 16-bit Lab, which Pillow does not read, against psd-tools' composite:
    # it converts through LittleCMS's precomputed tables, up to 18 levels
    # off near the gamut's edge, so only so near.
    path = os.path.join(folder, "colormodes__4x4_16bit_lab.psd")
    ours = psdfilter.read(path).astype(int)
    peer = np.asarray(psd_tools.PSDImage.open(path).composite().convert("RGB"), dtype=int)
    assert ours.shape == peer.shape and np.abs(ours - peer).max() <= 12


# --- convert ---------------------------------------------------------------

PSDTOOL = os.environ.get("PSDTOOL", "")


@pytest.mark.skipif(not CORPUS_DOCUMENTS, reason="no corpus: set PSD_CORPUS_DIR")
def test_convert_writes_the_png_psdtool_writes_byte_for_byte(tmp_path):
    if not os.path.exists(PSDTOOL):
        pytest.skip("psdtool is not built beside the filter")
    compared = 0
    for path in CORPUS_DOCUMENTS:
        theirs, ours = tmp_path / "psdtool.png", tmp_path / "convert.png"
        made = subprocess.run([PSDTOOL, "convert", path, str(theirs)], capture_output=True).returncode == 0
        try:
            psdfilter.convert(path, ours, threads=1 + compared % 3)
        except psdfilter.Error as error:
            assert not made, (path, str(error))
            continue
        assert made, path
        assert ours.read_bytes() == theirs.read_bytes(), path
        compared += 1
    assert compared >= 100


def test_convert_refuses_as_read_does_and_keeps_the_old_output(make, tmp_path):
    target = tmp_path / "kept.png"
    target.write_bytes(b"old")
    with pytest.raises(psdfilter.Error) as raised:
        psdfilter.convert(make("text.psd", b"not a document at all, but long enough" * 2), target)
    assert raised.value.code == _psdfilter.NOT_A_DOCUMENT
    assert target.read_bytes() == b"old"
    with pytest.raises(ValueError):
        psdfilter.convert(make("grey.psd", document(1, [noise((3, 3))])), target, threads=-1)


def test_info_names_the_picture_psdtool_info_names():
    """info()'s picture is psdtool info --json's record, on every corpus
    document that is described."""
    tool = os.environ.get("PSDTOOL")
    if not tool:
        pytest.skip("psdtool is not built")
    documents = corpus_documents()
    if not documents:
        pytest.skip("no corpus (PSD_CORPUS_DIR)")
    compared = 0
    for path in documents:
        said = json.loads(subprocess.run([tool, "info", "--json", path], capture_output=True, text=True).stdout)
        if said.get("status") != 0:
            continue
        assert psdfilter.info(path).picture == said["picture"], path
        compared += 1
    assert compared > 200
