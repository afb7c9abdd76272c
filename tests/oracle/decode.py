"""Decodes a Photoshop document's merged image with an independent reader.

Usage: decode.py pillow|psdtools FILE

Writes "width height mode paletteBytes" on one line, then the palette (red,
green, blue triples; none but for palette images), then the pixels: rows top
first, samples interleaved, 8 bits, or 16 bits most significant byte first;
1-bit images as one byte a pixel, 0 black and 255 white.
Exits non-zero when the reader refuses the file.
"""
import sys


def pillow_image(path):
    from PIL import Image
    image = Image.open(path)
    image.load()
    return image


def psdtools_image(path):
    from psd_tools import PSDImage
    return PSDImage.open(path).topil()


def main():
    reader, path = sys.argv[1], sys.argv[2]
    image = pillow_image(path) if reader == "pillow" else psdtools_image(path)
    if image is None:
        return 2
    palette = b""
    if image.mode == "P":
        palette = bytes(image.getpalette()[:768])
        palette += bytes(768 - len(palette))
    if image.mode == "1":
        pixels = image.convert("L").tobytes()
    elif image.mode in ("I;16", "I;16B", "I"):
        pixels = b"".join(v.to_bytes(2, "big") for v in image.getdata())
    else:
        pixels = image.tobytes()
    out = sys.stdout.buffer
    out.write(f"{image.width} {image.height} {image.mode} {len(palette)}\n".encode())
    out.write(palette)
    out.write(pixels)
    return 0


if __name__ == "__main__":
    sys.exit(main())
