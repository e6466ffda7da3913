"""VellumPdfError and how library faults and findings reach Python."""
import io

import pytest

import vellum


def test_exception_class():
    cls = vellum.VellumPdfError
    assert (cls.__module__, cls.__name__, cls.__qualname__) == ("vellum", "VellumPdfError",
                                                                "VellumPdfError")
    assert cls.__bases__ == (Exception,)
    assert cls.__doc__ == "Fatal compile/render fault. Carries `.code` (stable string) and `.span`."
    assert set(vars(cls)) <= {"__module__", "__doc__", "__weakref__"}
    assert not hasattr(cls, "code")


def test_argument_faults_are_not_vellum_errors():
    with pytest.raises(TypeError) as e:
        vellum.render()
    assert not isinstance(e.value, vellum.VellumPdfError)


def test_template_error_carries_code_span_and_message():
    with pytest.raises(vellum.VellumPdfError) as e:
        vellum.compile("<p>{% if %}</p>")
    err = e.value
    assert isinstance(err, Exception)
    assert err.code == "TemplateSyntax"
    assert list(err.span) == ["line", "col", "byte_offset"]
    assert all(type(v) is int for v in err.span.values())
    assert err.span["col"] == 0
    assert err.message == str(err) == err.args[0]
    assert err.args == (err.message,)


def _empty_pdf():
    pikepdf = pytest.importorskip("pikepdf")
    out = io.BytesIO()
    pikepdf.new().save(out)
    return out.getvalue()


@pytest.mark.parametrize("inputs, message", [
    (lambda: (b"not a pdf", [b"not a pdf either"]), "malformed PDF input: "),
    (lambda: (_empty_pdf(), [_empty_pdf()]), "no pages to append: inputs contain no pages"),
])
def test_append_faults_are_render_errors_with_zero_span(inputs, message):
    base, extras = inputs()
    with pytest.raises(vellum.VellumPdfError) as e:
        vellum.append_pdf(base, extras)
    assert e.value.code == "Render"
    assert e.value.span == {"line": 0, "col": 0, "byte_offset": 0}
    assert e.value.message.startswith(message)
    assert str(e.value) == e.value.message


def test_render_full_shape(program):
    pdf, diagnostics, pages = program.render_full(data={"name": "Ada"})
    assert type(pdf) is bytes and pdf.startswith(b"%PDF-")
    assert diagnostics == []
    assert type(pages) is int and pages == 1
    assert program.render(data={"name": "Ada"}).startswith(b"%PDF-")
    assert vellum.render("<p>One paragraph.</p>").startswith(b"%PDF-")


def test_render_full_reports_each_finding_as_a_dictionary():
    # U+10FFFD (private use) is mapped by no built-in face.
    src = "<t:running-header>\U0010fffd</t:running-header><p>body</p>"
    program = vellum.compile(src)
    assert program.has_header() is True
    _, diagnostics, pages = program.render_full()
    assert len(diagnostics) == 1 + pages
    for d in diagnostics:
        assert list(d) == ["code", "message", "line", "col"]
        assert d == {"code": "NotdefGlyph",
                     "message": "glyph missing from all fonts: U+10FFFD \U0010fffd",
                     "line": 0, "col": 0}
