"""Argument matching and conversion: every fault is raised before any
library work starts, with the messages callers see."""
import pytest

import vellum

MISMATCH = "'{}' object cannot be converted to '{}'"


@pytest.mark.parametrize("fn, args, kwargs, message", [
    (vellum.render, (), {},
     "render() missing 1 required positional argument: 'template_html'"),
    (vellum.append_pdf, (), {},
     "append_pdf() missing 2 required positional arguments: 'base' and 'extras'"),
    (vellum.append_pdf, (b"",), {},
     "append_pdf() missing 1 required positional argument: 'extras'"),
    (vellum.append_pdf, (), {"extras": []},
     "append_pdf() missing 1 required positional argument: 'base'"),
    (vellum.compile, (), {"opts": None},
     "compile() missing 1 required positional argument: 'template_html'"),
    (vellum.Fonts.load, (), {},
     "Fonts.load() missing 1 required positional argument: 'fonts'"),
    (vellum.compile, ("a", None, None), {},
     "compile() takes from 1 to 2 positional arguments but 3 were given"),
    (vellum.render, ("a",) * 14, {},
     "render() takes from 1 to 13 positional arguments but 14 were given"),
    (vellum.append_pdf, (b"", [], []), {},
     "append_pdf() takes 2 positional arguments but 3 were given"),
    (vellum.Fonts.load, ([], []), {},
     "Fonts.load() takes 1 positional argument but 2 were given"),
    (vellum.render, ("a",), {"colour": 1},
     "render() got an unexpected keyword argument 'colour'"),
    (vellum.compile, ("a",), {"options": 1},
     "compile() got an unexpected keyword argument 'options'"),
    (vellum.Fonts.load, (), {"font": []},
     "Fonts.load() got an unexpected keyword argument 'font'"),
    (vellum.render, ("a",), {"template_html": "b"},
     "render() got multiple values for argument 'template_html'"),
    (vellum.append_pdf, (b"", []), {"extras": []},
     "append_pdf() got multiple values for argument 'extras'"),
])
def test_argument_matching_faults(fn, args, kwargs, message):
    with pytest.raises(TypeError) as e:
        fn(*args, **kwargs)
    assert str(e.value) == message


def test_too_many_positional_is_reported_before_keyword_faults():
    with pytest.raises(TypeError, match=r"takes from 1 to 2 positional arguments but 3"):
        vellum.compile("a", None, None, bogus=1)


# (parameter, value, exception type, message after "argument '<param>': ")
RENDER_FAULTS = [
    ("css", None, TypeError, MISMATCH.format("NoneType", "str")),
    ("css", b"p {}", TypeError, MISMATCH.format("bytes", "str")),
    ("fonts", 1, TypeError, MISMATCH.format("int", "Fonts")),
    ("fonts", [b"x"], TypeError, MISMATCH.format("list", "Fonts")),
    ("images", "a.png", TypeError, "a str cannot be taken as a sequence of byte blobs"),
    ("images", 5, TypeError, MISMATCH.format("int", "Sequence")),
    ("images", b"png", TypeError, MISMATCH.format("int", "Sequence")),
    ("images", ["png"], TypeError, "a str cannot be taken as a sequence of bytes"),
    ("images", [[256]], OverflowError, "unsigned byte integer is greater than maximum"),
    ("images", [[-1]], OverflowError, "unsigned byte integer is less than minimum"),
    ("images", [[1.0]], TypeError, MISMATCH.format("float", "int")),
    ("meta", [("title", "x")], TypeError, MISMATCH.format("list", "dict")),
    ("now", 2**63, OverflowError, None),
    ("now", -2**63 - 1, OverflowError, None),
    ("now", 1.5, TypeError, MISMATCH.format("float", "int")),
    ("now", "0", TypeError, MISMATCH.format("str", "int")),
    ("pdf_a", None, TypeError, MISMATCH.format("NoneType", "bool")),
    ("pdf_a", 1, TypeError, MISMATCH.format("int", "bool")),
    ("pdf_ua", 0, TypeError, MISMATCH.format("int", "bool")),
    ("cmyk", "yes", TypeError, MISMATCH.format("str", "bool")),
    ("lang", 5, TypeError, MISMATCH.format("int", "str")),
    ("encryption", "secret", TypeError, MISMATCH.format("str", "dict")),
    ("append_pdfs", "doc.pdf", TypeError, "a str cannot be taken as a sequence of byte blobs"),
    ("append_pdfs", {b"x": 1}, TypeError, MISMATCH.format("dict", "Sequence")),
]


@pytest.mark.parametrize("param, value, exc, message", RENDER_FAULTS)
def test_render_conversion_faults_name_the_argument(param, value, exc, message):
    with pytest.raises(exc) as e:
        vellum.render("<p>x</p>", **{param: value})
    assert type(e.value) is exc
    prefix = "argument '{}': ".format(param)
    assert str(e.value).startswith(prefix)
    if message is not None:
        assert str(e.value) == prefix + message


def test_css_none_by_position():
    with pytest.raises(TypeError, match=r"^argument 'css': 'NoneType' object cannot be "
                                        r"converted to 'str'$"):
        vellum.render("<p>x</p>", None, None)


@pytest.mark.parametrize("fn, args, message", [
    (vellum.render, (5,), "argument 'template_html': " + MISMATCH.format("int", "str")),
    (vellum.compile, (None,), "argument 'template_html': " + MISMATCH.format("NoneType", "str")),
    (vellum.append_pdf, ("%PDF", []), "argument 'base': a str cannot be taken as a sequence of bytes"),
    (vellum.append_pdf, (b"", "x"), "argument 'extras': a str cannot be taken as a sequence of byte blobs"),
    (vellum.append_pdf, (b"", [b"", "x"]), "argument 'extras': a str cannot be taken as a sequence of bytes"),
    (vellum.append_pdf, (5, []), "argument 'base': " + MISMATCH.format("int", "Sequence")),
    (vellum.append_pdf, ({1, 2}, []), "argument 'base': " + MISMATCH.format("set", "Sequence")),
    (vellum.Fonts.load, ("font.ttf",), "argument 'fonts': a str cannot be taken as a sequence of byte blobs"),
    (vellum.Fonts.load, ([b"x", 3],), "argument 'fonts': " + MISMATCH.format("int", "Sequence")),
])
def test_other_entry_point_conversion_faults(fn, args, message):
    with pytest.raises(TypeError) as e:
        fn(*args)
    assert str(e.value) == message


def test_parameters_convert_in_parameter_order_not_keyword_order():
    with pytest.raises(TypeError, match=r"^argument 'css'"):
        vellum.render(cmyk=1, pdf_a=None, css=None, template_html="<p>x</p>")
    with pytest.raises(TypeError, match=r"^argument 'template_html'"):
        vellum.render(css=None, template_html=1)


@pytest.mark.parametrize("blob", [
    b"%PDF-1.7", bytearray(b"%PDF"), [37, 80, 68, 70], (0, 255), range(3),
    memoryview(b"ab"), [True, False], b"",
])
def test_byte_blobs_are_copied_whatever_the_sequence(blob):
    # With no extras, append_pdf returns its base unchanged.
    assert vellum.append_pdf(blob, []) == bytes(blob)
    assert vellum.append_pdf(base=blob, extras=()) == bytes(blob)


def test_lone_surrogate_in_text_argument():
    with pytest.raises(UnicodeEncodeError):
        vellum.render("<p>\ud800</p>")


class _Seq:
    """A sequence whose item access raises the given exception."""

    def __init__(self, exc):
        self.exc = exc

    def __len__(self):
        return 1

    def __getitem__(self, i):
        raise self.exc


@pytest.mark.parametrize("exc", [KeyboardInterrupt(), SystemExit(3), MemoryError()])
def test_interrupts_from_python_code_pass_through_unchanged(exc):
    with pytest.raises(type(exc)) as e:
        vellum.append_pdf(_Seq(exc), [])
    assert e.value is exc


def test_other_errors_from_python_code_keep_their_type():
    with pytest.raises(ValueError) as e:
        vellum.append_pdf(b"", [_Seq(ValueError("broken item"))])
    assert str(e.value) == "argument 'extras': broken item"


class bool_:  # noqa: N801 - stands in for numpy.bool_ without importing NumPy
    __module__ = "numpy"

    def __init__(self, v):
        self.v = v

    def __bool__(self):
        return self.v


def test_numpy_booleans_are_booleans_other_lookalikes_are_not():
    assert vellum.render("<p>x</p>", pdf_ua=bool_(True), cmyk=bool_(False)).startswith(b"%PDF-")
    impostor = type("bool_", (), {"__module__": "mylib"})()
    with pytest.raises(TypeError, match=r"^argument 'pdf_ua': 'bool_' object cannot be"):
        vellum.render("<p>x</p>", pdf_ua=impostor)


@pytest.mark.parametrize("kwargs", [
    {"css": ""},
    {"fonts": None},
    {"images": [b"\x89PNG", bytearray(b"x"), [1, 2]]},
    {"images": []},
    {"meta": {}},
    {"now": -2**63},
    {"now": 2**63 - 1},
    {"pdf_a": True, "pdf_ua": True, "cmyk": False},
    {"pdf_a": False, "cmyk": True},
    {"lang": "de-CH"},
    {"lang": None, "meta": None, "encryption": None, "append_pdfs": None, "images": None},
])
def test_accepted_arguments(kwargs):
    assert vellum.render("<p>x</p>", **kwargs).startswith(b"%PDF-")
