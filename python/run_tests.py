"""Runs the package's pytest suite for CTest: 77 (skipped) when pytest or
numpy is missing or nothing was collected, pytest's own status otherwise."""
import sys

# This file's folder holds the package's sources, which must not shadow the
# built package that PYTHONPATH names.
sys.path.pop(0)

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as missing:
    print(f"skipped: {missing.name} is not installed")
    sys.exit(77)

status = pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]])
sys.exit(77 if status == pytest.ExitCode.NO_TESTS_COLLECTED else int(status))
