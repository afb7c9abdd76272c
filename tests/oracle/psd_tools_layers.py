#!/usr/bin/python3
"""An independent reading of a document's layer records by psd-tools, as
JSON on standard output: the records in file order (index 0 the bottom
one), each with what psdtool layers --json says of it. With a folder as a
second argument, each RGB or grey 8- or 16-bit layer's stored samples go to
INDEX.raw in it, decoded by psd-tools: its colours then its transparency
(opaque where it has none) interleaved, big-endian, its width x height.
Exit 3 where psd-tools cannot read the document, 4 without psd-tools."""
import json
import os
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
    found = info.layer_info
    if (found is None or not found.layer_records) and info.tagged_blocks:
        for key in (Tag.LAYER_16, Tag.LAYER_32, Tag.LAYER):
            block = info.tagged_blocks.get_data(key)
            if block is not None:
                return block
    return found


def describe(index, record):
    blocks = record.tagged_blocks
    divider = None
    name = record.name
    if blocks is not None:
        divider = blocks.get_data(Tag.NESTED_SECTION_DIVIDER_SETTING, blocks.get_data(Tag.SECTION_DIVIDER_SETTING))
        if Tag.UNICODE_LAYER_NAME in blocks:
            name = blocks.get_data(Tag.UNICODE_LAYER_NAME)
    blend = record.blend_mode.value.decode('latin-1')
    if divider is not None and getattr(divider, 'blend_mode', None) is not None:
        blend = divider.blend_mode.value.decode('latin-1')
    return {
        'index': index, 'name': name.rstrip('\x00'),
        'top': record.top, 'left': record.left, 'bottom': record.bottom, 'right': record.right,
        'opacity': record.opacity, 'blendMode': blend,
        'visible': bool(record.flags.visible), 'clipping': int(record.clipping.value) != 0,
        'divider': divider.kind.value if divider is not None else 0,
    }


def write_samples(folder, index, record, channels, header):
    w, h = record.right - record.left, record.bottom - record.top
    colours = {1: 1, 3: 3}.get(header.color_mode.value)
    if colours is None or header.depth not in (8, 16) or w <= 0 or h <= 0:
        return
    dtype = np.dtype('>u2') if header.depth == 16 else np.dtype('u1')
    planes = {}
    for info, data in zip(record.channel_info, channels):
        if info.id >= -1:
            raw = data.get_data(w, h, header.depth, header.version)
            planes[info.id] = np.frombuffer(raw, dtype=dtype)[:w * h].reshape(h, w)
    opaque = np.full((h, w), 65535 if header.depth == 16 else 255, dtype=dtype)
    stack = [planes.get(c, np.zeros((h, w), dtype=dtype)) for c in range(colours)] + [planes.get(-1, opaque)]
    with open(os.path.join(folder, '%d.raw' % index), 'wb') as f:
        f.write(np.stack(stack, axis=-1).astype(dtype).tobytes())


def main():
    try:
        psd = PSDImage.open(sys.argv[1])
        found = layer_info(psd)
        records = found.layer_records if found is not None and found.layer_records is not None else []
        described = [describe(i, r) for i, r in enumerate(records)]
        if len(sys.argv) > 2:
            for i, record in enumerate(records):
                try:
                    write_samples(sys.argv[2], i, record, found.channel_image_data[i], psd._record.header)
                except Exception:  # noqa: BLE001 - a layer psd-tools cannot decode has no file
                    pass
    except Exception as e:  # noqa: BLE001 - any failure of the oracle is its own
        print(json.dumps({'error': repr(e)}))
        sys.exit(3)
    print(json.dumps({'records': described}))


if __name__ == '__main__':
    main()
