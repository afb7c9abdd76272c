"""The README's dask.distributed example, run as its users run it: a local
cluster of two worker processes over the corpus, every PNG it writes equal
to psdtool's of the same document, every document psdtool refuses reported
and nothing else."""
import os
import subprocess
import sys

import pytest

from conftest import CORPUS

SOURCE = os.environ.get("PSD_SOURCE_DIR", "")
PSDTOOL = os.environ.get("PSDTOOL", "")
EXAMPLE = os.path.join(SOURCE, "examples", "dask_convert.py")


@pytest.mark.skipif(not os.path.isdir(os.path.join(CORPUS, "psd-tools")), reason="no corpus: set PSD_CORPUS_DIR")
def test_the_example_on_two_workers_writes_what_psdtool_writes(tmp_path):
    pytest.importorskip("distributed")
    if not os.path.exists(PSDTOOL) or not os.path.exists(EXAMPLE):
        pytest.skip("psdtool or the example is missing")
    documents = os.path.join(CORPUS, "psd-tools")
    out = tmp_path / "out"
    done = subprocess.run([sys.executable, EXAMPLE, documents, str(out), "--workers", "2", "--batch", "16"],
                          capture_output=True, text=True, timeout=600)
    reported = [line for line in done.stdout.splitlines()[:-1]]
    names = sorted(n for n in os.listdir(documents) if n.lower().endswith((".psd", ".psb")))
    refused = 0
    for name in names:
        theirs = tmp_path / "psdtool.png"
        if subprocess.run([PSDTOOL, "convert", os.path.join(documents, name), str(theirs)],
                          capture_output=True).returncode != 0:
            refused += 1
            assert any(os.path.join(documents, name) in line for line in reported), name
            continue
        stem = os.path.splitext(name)[0]
        twin = any(os.path.splitext(other)[0] == stem for other in names if other != name)
        ours = out / ((name if twin else stem) + ".png")
        assert ours.read_bytes() == theirs.read_bytes(), name
    assert len(reported) == refused
    assert done.returncode == (1 if refused else 0), done.stdout + done.stderr
    assert done.stdout.splitlines()[-1].startswith(f"{len(names) - refused} of {len(names)} documents converted")
