#!/usr/bin/env python3
"""The include check on the tree, and on planted trees it must refuse."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import include_layers  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))


def planted(files):
    root = tempfile.mkdtemp()
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), 'w') as f:
            f.write(text)
    return root


def problems(root):
    graph = {p: include_layers.includes_of(root, p) for p in include_layers.sources(root)}
    return list(include_layers.climbs(graph)), include_layers.circles(graph)


class IncludeLayers(unittest.TestCase):
    def test_the_tree_includes_only_downwards_and_without_circles(self):
        self.assertEqual(problems(SOURCE), ([], []))

    def test_an_include_of_a_higher_room_is_found(self):
        root = planted({'host/system/file.h': '#include "host/png/writer.h"\n', 'host/png/writer.h': ''})
        climbs, _ = problems(root)
        self.assertEqual(climbs, ['host/system/file.h includes host/png/writer.h, of a room not below its own'])

    def test_rooms_of_one_rank_do_not_include_each_other(self):
        root = planted({'psd/a.h': '#include "kernel/b.h"\n', 'kernel/b.h': ''})
        self.assertEqual(len(problems(root)[0]), 1)

    def test_a_circle_within_a_room_is_found(self):
        root = planted({'host/rows/a.h': '#include "host/rows/b.h"\n', 'host/rows/b.h': '#include "host/rows/a.h"\n'})
        _, circles = problems(root)
        self.assertEqual(circles, ['host/rows/a.h -> host/rows/b.h -> host/rows/a.h'])

    def test_only_the_pipeline_opens_documents_and_reads_their_rows(self):
        self.assertEqual(list(include_layers.bypasses(SOURCE, include_layers.sources(SOURCE))), [])
        root = planted({'psdtool/convert.cpp': 'int s = readDocumentRows(lib, path, d, wanted, sink, w, why);\n',
                        'host/pipeline/pipeline.cpp': 'Opened o = openDocument(lib, path, limits, reach, false);\n'})
        self.assertEqual(list(include_layers.bypasses(root, include_layers.sources(root))),
                         ['psdtool/convert.cpp calls readDocumentRows, a step of the pipeline, outside it'])

    def test_includes_downwards_pass(self):
        root = planted({'host/png/a.h': '#include "host/rows/b.h"\n#include "psd/c.h"\n', 'host/rows/b.h': '', 'psd/c.h': ''})
        self.assertEqual(problems(root), ([], []))


if __name__ == '__main__':
    unittest.main()
