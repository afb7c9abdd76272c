#!/usr/bin/python3
"""A layer's stored samples by psd-tools' own decoding of its channels, as
raw bytes to standard output: the colour channels then the transparency
(255 or 65535 where it has none) interleaved, big-endian samples, the
layer's width x height. Arguments: DOCUMENT INDEX. Exit 3 where psd-tools
cannot decode it."""
import sys
import warnings

warnings.simplefilter('ignore')
try:
    import numpy as np
    from psd_tools import PSDImage
    from psd_tools.constants import Tag
except ImportError:
    sys.exit(4)


def layer_info(psd):
    info = psd._record.layer_and_mask_information
    li = info.layer_info
    if (li is None or not li.layer_records) and info.tagged_blocks:
        for key in (Tag.LAYER_16, Tag.LAYER_32, Tag.LAYER):
            block = info.tagged_blocks.get_data(key)
            if block is not None:
                return block
    return li


def main():
    path, index = sys.argv[1], int(sys.argv[2])
    try:
        psd = PSDImage.open(path)
        header = psd._record.header
        li = layer_info(psd)
        record = li.layer_records[index]
        channels = li.channel_image_data[index]
        w, h = record.right - record.left, record.bottom - record.top
        depth = header.depth
        dtype = np.dtype('>u2') if depth == 16 else np.dtype('u1')
        colours = {1: 1, 3: 3}[header.color_mode.value]
        planes = {}
        for info, data in zip(record.channel_info, channels):
            if info.id >= -1:
                raw = data.get_data(w, h, depth, header.version)
                planes[info.id] = np.frombuffer(raw, dtype=dtype)[:w * h].reshape(h, w)
        full = np.full((h, w), 65535 if depth == 16 else 255, dtype=dtype)
        stack = [planes.get(c, np.zeros((h, w), dtype=dtype)) for c in range(colours)] + [planes.get(-1, full)]
        sys.stdout.buffer.write(np.stack(stack, axis=-1).astype(dtype).tobytes())
    except Exception as e:  # noqa: BLE001 - any failure of the oracle is its own
        print(repr(e), file=sys.stderr)
        sys.exit(3)


if __name__ == '__main__':
    main()
