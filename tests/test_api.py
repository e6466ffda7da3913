"""The module's surface: attributes, classes, docstrings, signatures and
start-up behaviour."""
import ctypes
import inspect
import os
import subprocess
import sys

import pytest

import vellum
from vellum import _vellum

RENDER_OPTIONS = (
    "data=None, css=..., fonts=None, images=None, meta=None, now=None, pdf_a=False, "
    "pdf_ua=False, lang=None, cmyk=False, encryption=None, append_pdfs=None)"
)


def test_module_attributes_in_registration_order():
    names = [k for k in vars(_vellum) if not k.startswith("__")]
    assert names == ["Program", "Fonts", "compile", "render", "append_pdf", "VellumPdfError"]
    assert _vellum.__doc__ == (
        "The Python extension module `vellum._vellum`. Re-exported by\n"
        "the pure-Python `vellum/__init__.py` shim."
    )
    for name in names:
        assert getattr(vellum, name) is getattr(_vellum, name)


def test_import_runs_nothing_of_the_library():
    code = "import sys, vellum; print('jinja2' in sys.modules)"
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(vellum.__file__)))
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True,
                         text=True, check=True)
    assert out.stdout.strip() == "False"


def test_second_initialisation_is_an_import_error():
    lib = ctypes.PyDLL(_vellum.__file__)
    lib.PyInit__vellum.restype = ctypes.py_object
    with pytest.raises(ImportError):
        lib.PyInit__vellum()


@pytest.mark.parametrize("cls", [vellum.Program, vellum.Fonts])
def test_classes_have_no_constructor_and_no_subclasses(cls):
    assert cls.__module__ == "vellum"
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError) as e:
        cls()
    assert str(e.value) == "No constructor defined for " + cls.__name__
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_class_docstrings():
    assert vellum.Program.__doc__ == (
        "A compiled, reusable template program. Compiling is the expensive parse step;\n"
        "render it against many data sets. The handle is thread-safe."
    )
    doc = vellum.Fonts.__doc__
    assert len(doc.splitlines()) == 4
    for phrase in ("`Fonts.load`", "`render`", "once", "falls back"):
        assert phrase in doc


@pytest.mark.parametrize("fn, signature, doc", [
    (vellum.compile, "(template_html, opts=None)",
     "Compile `template_html` into a reusable [`Program`]. `opts` is reserved for\n"
     "future compile knobs (partials, missing-policy) and currently ignored; the\n"
     "default [`CompileOptions`] is used."),
    (vellum.render, "(template_html, " + RENDER_OPTIONS,
     "One-shot convenience: compile `template_html` and render it in a single call,\n"
     "returning the PDF `bytes`."),
    (vellum.append_pdf, "(base, extras)",
     "Glue one or more foreign PDF documents after `base`, page by page, returning\n"
     "the merged PDF as `bytes`. Equivalent to the `append_pdfs=` render kwarg but\n"
     "usable on already-emitted bytes. Raises `VellumPdfError` if any input fails to\n"
     "parse or the inputs together contain no pages."),
    (vellum.Fonts.load, "(fonts)",
     "Parse `fonts` (raw OpenType/TrueType byte blobs) once into a reusable\n"
     "handle. Do this at startup, then reuse it across renders."),
    (vellum.Program.render_full, "($self, " + RENDER_OPTIONS,
     "Like [`Program::render`] but returns `(pdf_bytes, diagnostics, page_count)`\n"
     "so callers can inspect the non-fatal lints and page total."),
    (vellum.Program.has_header, "($self)",
     "Whether the source declared a `<t:running-header>`."),
    (vellum.Program.has_footer, "($self)",
     "Whether the source declared a `<t:running-footer>`."),
    (vellum.Program.render, "($self, " + RENDER_OPTIONS, None),
])
def test_docstrings_and_signatures(fn, signature, doc):
    assert fn.__text_signature__ == signature
    if doc is not None:
        assert fn.__doc__ == doc
    params = list(inspect.signature(fn).parameters.values())
    expected = [p.split("=")[0] for p in signature.strip("()").split(", ")]
    assert [p.name for p in params] == [n.lstrip("$") for n in expected]


def test_program_render_docstring():
    lines = vellum.Program.render.__doc__.splitlines()
    assert len(lines) == 5
    text = " ".join(lines)
    for phrase in ("`bytes`", "`VellumPdfError`", "render_full"):
        assert phrase in text


def test_render_signature_defaults():
    params = inspect.signature(vellum.render).parameters
    assert params["template_html"].default is inspect.Parameter.empty
    assert params["css"].default is Ellipsis
    assert params["pdf_a"].default is False
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in params.values())
