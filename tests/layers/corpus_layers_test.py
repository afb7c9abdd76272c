#!/usr/bin/env python3
"""Every layered document of the corpus, listed and extracted by psdtool,
against psd-tools' own reading: each listed layer's index, name, bounds,
opacity, blend mode, visibility, clipping and group; and each 8- and 16-bit
RGB or grey layer's pixels, exactly as stored.

Arguments: PSDTOOL CORPUS_DIR. Skipped (exit 77) without a corpus or
without psd-tools."""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "oracle"))
from pictures import SKIPPED, arguments_or_skip  # noqa: E402

FIELDS = ('name', 'top', 'left', 'bottom', 'right', 'opacity', 'blendMode', 'visible', 'clipping')
ORACLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'oracle', 'psd_tools_layers.py')


def pam_samples(path):
    with open(path, 'rb') as f:
        data = f.read()
    return data[data.index(b'ENDHDR\n') + 7:]


def parents_of(records):
    """Each record's group, from psd-tools' dividers: walked from the top."""
    parents, open_groups = {}, []
    for r in reversed(records):
        if r['divider'] == 3:
            if open_groups:
                open_groups.pop()
            continue
        parents[r['index']] = open_groups[-1] if open_groups else None
        if r['divider'] in (1, 2):
            open_groups.append(r['index'])
    return parents


def check(psdtool, path):
    """The problems found with one document, and how many layers and
    pixels were compared."""
    with tempfile.TemporaryDirectory() as folder:
        oracle = subprocess.run(['/usr/bin/python3', ORACLE, path, folder], capture_output=True, text=True)
        if oracle.returncode != 0:
            return [], 0, 0
        records = json.loads(oracle.stdout)['records']
        listed = subprocess.run([psdtool, 'layers', '--json', path], capture_output=True, text=True)
        try:
            mine = json.loads(listed.stdout)['layers']
        except (ValueError, KeyError):
            return ['%s: no JSON from psdtool layers: %s' % (path, listed.stderr.strip())], 0, 0
        problems = []
        expected = [r for r in records if r['divider'] != 3]
        if [l['index'] for l in mine] != [r['index'] for r in reversed(expected)]:
            problems.append('%s: layers %s, psd-tools %s' % (path, [l['index'] for l in mine],
                                                             [r['index'] for r in reversed(expected)]))
        parents = parents_of(records)
        by_index = {l['index']: l for l in mine}
        for r in expected:
            l = by_index.get(r['index'])
            if l is None:
                continue
            for field in FIELDS:
                if l[field] != r[field]:
                    problems.append('%s: layer %d %s %r, psd-tools %r' % (path, r['index'], field, l[field], r[field]))
            if l['parent'] != parents[r['index']]:
                problems.append('%s: layer %d parent %r, psd-tools %r' % (path, r['index'], l['parent'], parents[r['index']]))
        compared = 0
        for name in sorted(os.listdir(folder)):
            index = int(name.split('.')[0])
            out = os.path.join(folder, '%d.pam' % index)
            run = subprocess.run([psdtool, 'convert', path, out, '--layer', str(index)], capture_output=True, text=True)
            if run.returncode != 0:
                problems.append('%s: layer %d: %s' % (path, index, run.stderr.strip()))
                continue
            with open(os.path.join(folder, name), 'rb') as f:
                if pam_samples(out) != f.read():
                    problems.append('%s: layer %d: pixels differ from those stored' % (path, index))
            compared += 1
        return problems, len(expected), compared


def main():
    # The oracle runs in Debian's python3, with psd-tools and numpy.
    given = arguments_or_skip(sys.argv)
    if given is None:
        return SKIPPED
    psdtool, corpus, documents = given
    if subprocess.run(['/usr/bin/python3', '-c', 'import psd_tools, numpy'], capture_output=True).returncode != 0:
        print('skipped: psd-tools is not installed')
        return SKIPPED
    problems, layers, pixels = [], 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for found, listed, compared in pool.map(lambda p: check(psdtool, p), documents):
            problems += found
            layers += listed
            pixels += compared
    for p in problems:
        print(p)
    print('%d documents, %d layers compared with psd-tools, %d extracted exactly, %d problems' % (
        len(documents), layers, pixels - sum('pixels differ' in p for p in problems), len(problems)))
    # The corpus holds some thousand layers: a run that compares far fewer
    # compared nothing that matters.
    if layers < 500 or pixels < 300:
        print('too few layers compared: the oracle or psdtool failed on most documents')
        return 1
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
