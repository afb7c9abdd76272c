#!/usr/bin/env python3
"""The tree's includes run one way: each file includes only files of its
own room or of rooms below it, and no file reaches itself again. And
every host reaches a document's rows through the pipeline: the calls
that open a document and read its rows are made in its room only.

Run from anywhere: python3 include_layers.py SOURCE_DIR. Prints every
include that climbs and every circle, and exits 1 if there is one."""
import os
import re
import sys

# Lowest first. A file may include its own room and any room of a lower
# rank; rooms of one rank do not include each other.
RANKS = [
    ('filter/flt.h', 0), ('filter/krn.h', 0),  # the module's contract
    ('psd/', 1), ('kernel/', 1),
    ('filter/', 2),
    ('host/system/', 3),
    ('host/rows/', 4),
    ('host/colour/', 5),
    ('host/png/', 6),
    ('host/document/', 7),
    ('host/load/', 8),
    ('host/layers/', 9),
    ('host/compositing/', 10),
    ('host/pipeline/', 11),
    ('host/c_api/', 12),
    ('psdtool/', 13), ('python/', 13), ('gnome/', 13), ('web/', 13),
]
CHECKED = ('filter/', 'psd/', 'kernel/', 'host/', 'psdtool/', 'python/src/', 'gnome/', 'web/src/')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
PIPELINE = 'host/pipeline/'
PIPELINE_STEPS = re.compile(r'\b(openDocument|readDocumentRows|readDocumentRowsOnce)\s*\(')


def room_of(path):
    for prefix, rank in RANKS:
        if path == prefix or (prefix.endswith('/') and path.startswith(prefix)):
            return ('contract' if rank == 0 else prefix), rank
    return None, None


def sources(root):
    for top in CHECKED:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith(('.h', '.cpp', '.c')):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, '/')


def includes_of(root, path):
    with open(os.path.join(root, path), encoding='utf-8') as f:
        text = f.read()
    found = []
    for name in INCLUDE.findall(text):
        if os.path.exists(os.path.join(root, name)):
            found.append(name)
        elif os.path.exists(os.path.join(root, os.path.dirname(path), name)):
            found.append(os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, '/'))
    return found


def climbs(graph):
    for path, targets in sorted(graph.items()):
        room, rank = room_of(path)
        for target in targets:
            target_room, target_rank = room_of(target)
            if room is None or target_room is None or target_room == room:
                continue
            if target_rank >= rank:
                yield '%s includes %s, of a room not below its own' % (path, target)


def bypasses(root, paths):
    for path in sorted(paths):
        if path.startswith(PIPELINE):
            continue
        with open(os.path.join(root, path), encoding='utf-8') as f:
            for step in sorted(set(PIPELINE_STEPS.findall(f.read()))):
                yield '%s calls %s, a step of the pipeline, outside it' % (path, step)


def circles(graph):
    state = {}
    found = []

    def visit(node, trail):
        state[node] = 'open'
        for target in graph.get(node, ()):
            if state.get(target) == 'open':
                found.append(' -> '.join(trail[trail.index(target):] + [target]))
            elif target not in state:
                visit(target, trail + [target])
        state[node] = 'done'

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
    graph = {path: includes_of(root, path) for path in sources(root)}
    problems = list(climbs(graph)) + ['circle: ' + c for c in circles(graph)] + list(bypasses(root, graph))
    unplaced = [p for p in graph if p.startswith('host/') and room_of(p)[0] is None and p.count('/') == 1]
    problems += ['%s is in no room' % p for p in unplaced]
    for line in problems:
        print(line)
    print('%d files, %d includes, %d problems' % (len(graph), sum(map(len, graph.values())), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
