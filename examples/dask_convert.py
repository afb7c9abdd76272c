"""Converts a folder of Photoshop documents to PNG on a dask.distributed
cluster: a local one of N worker processes, or a running scheduler's.

    python3 examples/dask_convert.py DOCUMENTS OUT [--workers N] [--batch K]
                                     [--scheduler ADDRESS]

Each task converts a batch of K documents (a task costs the scheduler
about a millisecond, more than a small document takes), each document by
psdfilter.convert, the writer psdtool uses, one deflate thread each, since
the workers already run side by side. Prints one line a failed document,
then how many documents converted, in how long, and how many a second.
Exit status 0 when every document converted, 1 otherwise.
"""
import argparse
import os
import sys
import time


def convert_batch(pairs):
    """Converts (document, png) pairs; returns the failures as (document, why)."""
    import psdfilter

    failed = []
    for document, png in pairs:
        try:
            psdfilter.convert(document, png, threads=1)
        except (psdfilter.Error, OSError) as error:
            failed.append((document, str(error)))
    return failed


def documents_in(folder):
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith((".psd", ".psb")))
    return [os.path.join(folder, n) for n in names]


def png_names(documents):
    """(document, its PNG's name): doc.png, or doc.psb.png where doc.psd is there too."""
    stems = [os.path.splitext(os.path.basename(d))[0] for d in documents]
    return [(d, (stem if stems.count(stem) == 1 else os.path.basename(d)) + ".png") for d, stem in zip(documents, stems)]


def batches(items, size):
    return [items[i:i + size] for i in range(0, len(items), size)]


def main(argv):
    parser = argparse.ArgumentParser(description="Photoshop documents to PNG on a dask cluster")
    parser.add_argument("documents")
    parser.add_argument("out")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--batch", type=int, default=8)
    parser.add_argument("--scheduler", help="a running scheduler's address, in place of a local cluster")
    args = parser.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    pairs = [(d, os.path.join(args.out, name)) for d, name in png_names(documents_in(args.documents))]

    from dask.distributed import Client, LocalCluster

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        start = time.monotonic()
        futures = client.map(convert_batch, batches(pairs, max(1, args.batch)), pure=False)
        failed = [f for result in client.gather(futures) for f in result]
        seconds = time.monotonic() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for document, why in failed:
        print(why if why.startswith(document) else f"{document}: {why}")
    done = len(pairs) - len(failed)
    rate = done / seconds if seconds > 0 else 0.0
    print(f"{done} of {len(pairs)} documents converted in {seconds:.3f} s: {rate:.1f} a second")
    return 0 if not failed else 1


# The guard is required: the workers are processes that import this file.
if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
