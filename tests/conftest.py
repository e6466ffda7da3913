import os
import sys

import pytest

# Tests run against the package in the source tree (where the default build
# writes the module), or against a build directory named by VELLUM_PKG_DIR.
_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.environ.get("VELLUM_PKG_DIR") or os.path.join(_ROOT, "python"))


@pytest.fixture
def program():
    import vellum

    return vellum.compile("<p>Hello</p>")
