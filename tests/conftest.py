import os
import sys

import pytest

# Tests run against the package in the source tree (where the default build
# writes the module), or against a build directory named by VELLUM_PKG_DIR.
_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELLUM_PKG_DIR") or os.path.join(_ROOT, "python"))

_NOT_BUILT = "is not built yet"


def _not_built(exc):
    return isinstance(exc, RuntimeError) and _NOT_BUILT in str(exc)


def call_built(fn, *args, **kwargs):
    """Calls fn; skips the test while a library stage it reaches is still a
    placeholder (RuntimeError "render stage ... is not built yet")."""
    try:
        return fn(*args, **kwargs)
    except RuntimeError as exc:
        if _not_built(exc):
            pytest.skip(str(exc))
        raise


@pytest.fixture
def program():
    import vellum

    return vellum.compile("<p>Hello</p>")
