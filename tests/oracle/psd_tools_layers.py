#!/usr/bin/python3
"""An independent reading of a document's layer records, by psd-tools, as
JSON: the records in file order (index 0 the bottom one), each with what
psdtool layers --json says of it. Exit 3 where psd-tools cannot read the
document."""
import json
import sys
import warnings

warnings.simplefilter('ignore')
try:
    from psd_tools import PSDImage
    from psd_tools.constants import Tag, SectionDivider
except ImportError:
    sys.exit(4)


def records(psd):
    info = psd._record.layer_and_mask_information
    layer_info = info.layer_info
    if (layer_info is None or not layer_info.layer_records) and info.tagged_blocks:
        for key in (Tag.LAYER_16, Tag.LAYER_32, Tag.LAYER):
            block = info.tagged_blocks.get_data(key)
            if block is not None:
                layer_info = block
                break
    if layer_info is None or layer_info.layer_records is None:
        return []
    out = []
    for index, record in enumerate(layer_info.layer_records):
        blocks = record.tagged_blocks
        divider = blocks.get_data(Tag.SECTION_DIVIDER_SETTING) if blocks else None
        if blocks is not None:
            divider = blocks.get_data(Tag.NESTED_SECTION_DIVIDER_SETTING, divider)
        name = record.name
        if blocks is not None and Tag.UNICODE_LAYER_NAME in blocks:
            name = blocks.get_data(Tag.UNICODE_LAYER_NAME)
        blend = record.blend_mode.value.decode('latin-1')
        if divider is not None and getattr(divider, 'blend_mode', None) is not None:
            blend = divider.blend_mode.value.decode('latin-1')
        out.append({
            'index': index, 'name': name.rstrip('\x00'),
            'top': record.top, 'left': record.left, 'bottom': record.bottom, 'right': record.right,
            'opacity': record.opacity, 'blendMode': blend,
            'visible': bool(record.flags.visible), 'clipping': int(record.clipping.value) != 0,
            'divider': divider.kind.value if divider is not None else 0,
        })
    return out


def main():
    try:
        psd = PSDImage.open(sys.argv[1])
        found = records(psd)
    except Exception as e:  # noqa: BLE001 - any failure of the oracle is its own
        print(json.dumps({'error': repr(e)}))
        sys.exit(3)
    print(json.dumps({'records': found}))


if __name__ == '__main__':
    main()
