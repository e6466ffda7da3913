"""The formatting filters and functions as a template author meets them in
the PDF: money and numbers rounded as written, and wrong arguments or values
refused with a message that names the filter, the argument and the value."""
import shutil
import subprocess

import pytest

import vellum

pytestmark = pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils")

DATA = {"price": 2.675, "big": 123456789012345678, "ratio": 0.0125}


def render_via(via, source, data=None, **kwargs):
    data = DATA if data is None else data
    if via == "render":
        return vellum.render(source, data, "", **kwargs)
    pdf, diagnostics, pages = vellum.compile(source).render_full(data, "", **kwargs)
    assert (diagnostics, pages) == ([], 1)
    return pdf


def printed(via, expression, **kwargs):
    pdf = render_via(via, "<p>{{ " + expression + " }}</p>", **kwargs)
    out = subprocess.run(["pdftotext", "-", "-"], input=pdf, capture_output=True, check=True)
    return out.stdout.decode().strip()


VIA = pytest.mark.parametrize("via", ["render", "render_full"])


@VIA
@pytest.mark.parametrize("expression, out", [
    # Half away from zero, on the decimal value as written.
    ("2.675|number", "2.68"),
    ("price|number", "2.68"),
    ("0.125|number", "0.13"),
    ("1.005|number", "1.01"),
    ("2.5|number(0)", "3"),
    ("1234.5|number(0)", "1,235"),
    ("-2.5|number(0)", "-3"),
    ("0.125|currency('USD')", "$0.13"),
    ("ratio|percent(1)", "1.3%"),
    ("0.145|percent(0)", "15%"),
    # Nothing that rounds to zero is negative.
    ("-0.004|currency('USD')", "$0.00"),
    ("-0.004|number(2)", "0.00"),
    ("-0.001|percent", "0%"),
    # Integers exactly: from the data, a literal, and arithmetic past 64 bits.
    ("big|number", "123,456,789,012,345,678"),
    ("9007199254740993|number", "9,007,199,254,740,993"),
    ("(2**64 + 1)|number(1)", "18,446,744,073,709,551,617.0"),
    ("big|currency('USD')", "$123,456,789,012,345,678.00"),
    # The yen has no minor unit.
    ("1234.5|currency('JPY')", "\u00a51,235"),
    ("1234.5|currency('jpy', 'de')", "1.235\u00a0\u00a5"),
    # Locale tags in any case, with "-" or "_".
    ("1234.5|currency('EUR', 'de_DE')", "1.234,50\u00a0\u20ac"),
    ("1234.5|currency('EUR', 'DE')", "1.234,50\u00a0\u20ac"),
    ("1234.5|currency('EUR', 'de-AT')", "1.234,50\u00a0\u20ac"),
    ("1234.5|currency('EUR', 'en_GB')", "\u20ac1,234.50"),
    # A whole float is an ordinal.
    ("3.0|ordinal", "3rd"),
    ("(22 / 2)|ordinal", "11th"),
    # Offsets up to a minute short of a day either way.
    ("0|datetime(tz='+23:59')", "1970-01-01 23:59:00"),
    ("0|datetime(tz='-23:59')", "1969-12-31 00:01:00"),
    ("'2024-01-01T10:00:00+02:00'|datetime('HH:mm %Z')", "08:00 UTC"),
])
def test_printed(via, expression, out):
    # pdftotext shows the no-break space as a blank.
    assert printed(via, expression) == out.replace("\u00a0", " ")


@VIA
@pytest.mark.parametrize("expression, detail", [
    ("'hello world foo'|truncate(8, true)",
     "truncate(): end must be text, got bool True (Jinja's killwords argument is not supported)"),
    ("'hello'|truncate(3, 5)", "truncate(): end must be text, got int 5"),
    ("5|currency(none)", "currency(): code must be three letters (ISO 4217), got None"),
    ("5|currency(5)", "currency(): code must be three letters (ISO 4217), got int 5"),
    ("5|currency('')", "currency(): code must be three letters (ISO 4217), got str ''"),
    ("5|currency('EURO')", "currency(): code must be three letters (ISO 4217), got str 'EURO'"),
    ("5|currency('EUR', 49)", "currency(): locale must be text, got int 49"),
    ("5|number(-1)", "number(): decimals must be from 0 to 65535, got int -1"),
    ("5|number(2.0)", "number(): decimals must be an integer, got float 2.0"),
    ("5|percent(-1)", "percent(): decimals must be from 0 to 65535, got int -1"),
    ("'abc'|truncate(0)", "truncate(): length must be from 1 to 1000000, got int 0"),
    ("'abc'|truncate(-1)", "truncate(): length must be from 1 to 1000000, got int -1"),
    ("1|pad(4, 'ab')", "pad(): fill must be one character, got str 'ab'"),
    ("1|pad(4, 0)", "pad(): fill must be text, got int 0"),
    ("1|pad(true)", "pad(): width must be an integer, got bool True"),
    ("'a b'|wordwrap(0)", "wordwrap(): width must be from 1 to 1000000, got int 0"),
    ("true|currency('USD')", "currency(): amount must be a number, got bool True"),
    ("none|currency('EUR')", "currency(): amount must be a number, got None"),
    ("'12.50'|currency('EUR')", "currency(): amount must be a number, got str '12.50'"),
    ("'12.50'|safe|number", "number(): value must be a number, got Markup('12.50')"),
    ("2.5|ordinal", "ordinal(): n must be a whole number, got float 2.5"),
    ("'3'|ordinal", "ordinal(): n must be a whole number, got str '3'"),
    ("(2**63)|ordinal", "ordinal(): n must be within the 64-bit range, got int 9223372036854775808"),
    ("'x'|datetime", "datetime(): unrecognized date string, got str 'x'"),
    ("datetime(1.5)", "datetime(): not a timestamp, got float 1.5"),
    ("0|datetime('%Q')", "datetime(): bad format specifier '%Q', got str '%Q'"),
    ("now()", "now() requires the now= argument of render"),
    ("0|date(tz='+01:60')", "date(): tz must be +HH:MM or -HH:MM (hours 00 to 23, minutes 00 "
     "to 59), Z or UTC, got str '+01:60'"),
    ("0|datetime(tz='+24:00')", "datetime(): tz must be +HH:MM or -HH:MM (hours 00 to 23, "
     "minutes 00 to 59), Z or UTC, got str '+24:00'"),
    ("0|date(tz='+5:30')", "date(): tz must be +HH:MM or -HH:MM (hours 00 to 23, minutes 00 "
     "to 59), Z or UTC, got str '+5:30'"),
    ("0|date(tz=1)", "date(): tz must be text, got int 1"),
])
def test_wrong_arguments_and_values(via, expression, detail):
    with pytest.raises(vellum.VellumPdfError) as e:
        render_via(via, "<p>\n{{ " + expression + " }}</p>")
    assert (e.value.code, e.value.message, e.value.span["line"]) == (
        "Render", f"TemplateRuntimeError: {detail} (in __main__:2)", 2)


@pytest.mark.parametrize("expression", [
    "missing|currency('EUR')", "5|currency(missing)", "5|number(missing)", "5|pad(missing)",
])
def test_an_undefined_argument_is_undefined_not_wrong(expression):
    with pytest.raises(vellum.VellumPdfError) as e:
        vellum.render("{{ " + expression + " }}", {}, "")
    assert (e.value.code, e.value.message) == (
        "UndefinedValue", "UndefinedError: 'missing' is undefined (in __main__:1)")
