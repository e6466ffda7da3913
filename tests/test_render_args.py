"""Conversion after binding: Program methods, encryption and meta
dictionaries, the caller's data, and the order in which their faults are
raised."""
import collections.abc
import decimal

import pytest

import vellum

MISMATCH = "'{}' object cannot be converted to '{}'"
NO_USER_PASSWORD = "encryption requires a 'user_password' string"
UNKNOWN_KEY = ("encryption got an unexpected key {}; the accepted keys are 'user_password', "
               "'owner_password', 'print', 'modify', 'copy', 'annotate', 'fill_forms', "
               "'accessibility', 'assemble', 'high_quality_print'")


@pytest.mark.parametrize("method", ["render", "render_full"])
def test_program_methods_bind_like_render_without_template(program, method):
    fn = getattr(program, method)
    call = "Program.{}()".format(method)
    with pytest.raises(TypeError) as e:
        fn(*range(13))
    assert str(e.value) == call + " takes from 0 to 12 positional arguments but 13 were given"
    with pytest.raises(TypeError) as e:
        fn(template_html="x")
    assert str(e.value) == call + " got an unexpected keyword argument 'template_html'"
    with pytest.raises(TypeError) as e:
        fn({}, data={})
    assert str(e.value) == call + " got multiple values for argument 'data'"
    with pytest.raises(TypeError) as e:
        fn(None, None)
    assert str(e.value) == "argument 'css': " + MISMATCH.format("NoneType", "str")


def test_has_header_and_footer_are_bools(program):
    assert program.has_header() is False
    assert program.has_footer() is False


@pytest.mark.parametrize("method", ["has_header", "has_footer"])
def test_has_header_and_footer_bind_like_every_callable(program, method):
    fn = getattr(program, method)
    call = "Program.{}()".format(method)
    with pytest.raises(TypeError) as e:
        fn(1)
    assert str(e.value) == call + " takes 0 positional arguments but 1 was given"
    with pytest.raises(TypeError) as e:
        fn(1, 2)
    assert str(e.value) == call + " takes 0 positional arguments but 2 were given"
    with pytest.raises(TypeError) as e:
        fn(x=1)
    assert str(e.value) == call + " got an unexpected keyword argument 'x'"


def test_compile_ignores_opts():
    src = "<p>x</p>"
    plain = vellum.compile(src)
    with_opts = vellum.compile(src, {"partials": {"a": "b"}})
    assert type(with_opts) is vellum.Program
    assert (with_opts.has_header(), with_opts.has_footer()) == (plain.has_header(), plain.has_footer())
    assert with_opts.render() == plain.render()


def test_images_are_converted_then_dropped(program):
    assert program.render(images=[b"\x89PNG\r\n\x1a\n"]) == program.render()


# --- encryption -------------------------------------------------------------

# A value's fault names its key.
def at_key(dictionary, key, message):
    return f"{dictionary}['{key}']: {message}"


@pytest.mark.parametrize("encryption, exc, message", [
    ({}, vellum.VellumPdfError, NO_USER_PASSWORD),
    ({"owner_password": "o", "print": 1}, vellum.VellumPdfError, NO_USER_PASSWORD),
    ({"user_password": None}, TypeError,
     at_key("encryption", "user_password", MISMATCH.format("NoneType", "str"))),
    ({"user_password": b"pw"}, TypeError,
     at_key("encryption", "user_password", MISMATCH.format("bytes", "str"))),
    ({"user_password": "u", "owner_password": 1}, TypeError,
     at_key("encryption", "owner_password", MISMATCH.format("int", "str"))),
    ({"user_password": "u", "print": 1}, TypeError,
     at_key("encryption", "print", MISMATCH.format("int", "bool"))),
    ({"user_password": "u", "high_quality_print": None}, TypeError,
     at_key("encryption", "high_quality_print", MISMATCH.format("NoneType", "bool"))),
    # Keys are read in table order: "print" comes before "copy".
    ({"user_password": "u", "copy": "no", "print": 0}, TypeError,
     at_key("encryption", "print", MISMATCH.format("int", "bool"))),
    # A misspelt or invented key would leave a permission allowed: it is
    # refused first, before any value is read.
    ({"user_password": "u", "prnt": False}, TypeError, UNKNOWN_KEY.format("'prnt'")),
    ({"user_password": "u", "permissions": {"print": False}}, TypeError,
     UNKNOWN_KEY.format("'permissions'")),
    ({"user_pasword": "u"}, TypeError, UNKNOWN_KEY.format("'user_pasword'")),
    ({"user_password": 1, 7: True}, TypeError, UNKNOWN_KEY.format("7")),
])
def test_encryption_faults(program, encryption, exc, message):
    with pytest.raises(exc) as e:
        program.render(encryption=encryption)
    assert type(e.value) is exc
    assert str(e.value) == message


def test_missing_user_password_is_a_render_error(program):
    # Like every VellumPdfError: a code, a zero span and the message.
    with pytest.raises(vellum.VellumPdfError) as e:
        program.render(encryption={})
    assert e.value.args == (NO_USER_PASSWORD,)
    assert (e.value.code, e.value.span, e.value.message) == (
        "Render", {"line": 0, "col": 0, "byte_offset": 0}, NO_USER_PASSWORD)


@pytest.mark.parametrize("encryption", [
    {"user_password": ""},
    {"user_password": "u", "owner_password": "o", "print": False, "modify": True,
     "copy": False, "annotate": True, "fill_forms": False, "accessibility": True,
     "assemble": False, "high_quality_print": True},
    collections.OrderedDict(user_password="u"),
])
def test_encryption_accepted(program, encryption):
    assert program.render(encryption=encryption).startswith(b"%PDF-")


# --- meta -------------------------------------------------------------------

@pytest.mark.parametrize("meta, exc, message", [
    ({"title": None}, TypeError, at_key("meta", "title", MISMATCH.format("NoneType", "str"))),
    ({"title": "t", "author": 5}, TypeError,
     at_key("meta", "author", MISMATCH.format("int", "str"))),
    ({"subject": b"s"}, TypeError, at_key("meta", "subject", MISMATCH.format("bytes", "str"))),
    ({"keywords": ["a", "b"]}, TypeError,
     at_key("meta", "keywords", MISMATCH.format("list", "str"))),
    ({"creation_date": "2024-01-01"}, TypeError,
     at_key("meta", "creation_date", MISMATCH.format("str", "int"))),
    ({"creation_date": 1.0}, TypeError,
     at_key("meta", "creation_date", MISMATCH.format("float", "int"))),
    ({"creation_date": 2**63}, OverflowError,
     at_key("meta", "creation_date", "int too big to convert")),
    # "title" is read before "creation_date".
    ({"creation_date": "x", "title": 1}, TypeError,
     at_key("meta", "title", MISMATCH.format("int", "str"))),
])
def test_meta_faults(program, meta, exc, message):
    with pytest.raises(exc) as e:
        program.render(meta=meta)
    assert type(e.value) is exc
    assert not str(e.value).startswith("argument ")
    if message is not None:
        assert str(e.value) == message


@pytest.mark.parametrize("meta", [
    {},
    {"unknown": object(), "Title": None},
    {"title": "T", "author": "A", "subject": "S", "keywords": "k", "creation_date": -2**63},
    collections.OrderedDict(title="subclass"),
])
def test_meta_accepted(program, meta):
    assert program.render(meta=meta).startswith(b"%PDF-")


# --- data -------------------------------------------------------------------

class _Mapping(collections.abc.Mapping):
    def __init__(self, d):
        self.d = d

    def __getitem__(self, k):
        return self.d[k]

    def __iter__(self):
        return iter(self.d)

    def __len__(self):
        return len(self.d)


class _Sequence(collections.abc.Sequence):
    def __getitem__(self, i):
        return [1, "two", 3.0][i]

    def __len__(self):
        return 3


def _cyclic_list():
    a = []
    a.append([a])
    return a


def _cyclic_dict():
    d = {}
    d["self"] = {"inner": d}
    return d


def _cyclic_below_the_root():
    # Every container on the loop is held only by its parent.
    inner = {}
    inner["back"] = [{"to": inner}]
    return {"top": [inner]}


def _cyclic_through_a_mapping():
    inner = []
    inner.append(_Mapping({"again": [inner]}))
    return [[inner]]


def _deep(levels):
    root = node = []
    for _ in range(levels):
        child = []
        node.append(child)
        node = child
    return root


_SHARED = [1, 2]


@pytest.mark.parametrize("data", [
    None, True, 0, -2**63, 2**64 - 1, 1.5, float("nan"), float("inf"), "text",
    [1, "a", None], (1, 2), {1, 2}, frozenset({"a"}), range(3),
    {"a": {"b": [1, {"c": (2,)}]}}, collections.OrderedDict(a=1),
    _Mapping({"k": [1]}), _Sequence(),
    [_SHARED, _SHARED, {"x": _SHARED}],  # shared, not cyclic
    _deep(100_000),
])
def test_data_accepted(program, data):
    assert program.render(data=data).startswith(b"%PDF-")


NOT_JSON = "'{}' object cannot be converted to a JSON-like value"
CYCLE = "data contains a reference cycle"


# Each fault names the path to the value: "data", then keys and indices.
@pytest.mark.parametrize("data, exc, message", [
    ({"items": [{"price": 1}, {"name": "b", "price": decimal.Decimal("1.5")}]}, TypeError,
     "data['items'][1]['price']: " + NOT_JSON.format("Decimal")),
    (decimal.Decimal(1), TypeError, "data: " + NOT_JSON.format("Decimal")),
    (b"bytes", Exception, "data: invalid type: 'bytes' object is not a JSON-like value"),
    ({"a": [bytearray(b"x")]}, Exception,
     "data['a'][0]: invalid type: 'bytearray' object is not a JSON-like value"),
    (2**64, Exception, "data: JSON number out of range"),
    (-2**63 - 1, Exception, "data: JSON number out of range"),
    ([0, {"n": 10**30}], Exception, "data[1]['n']: JSON number out of range"),
    ({1: "one"}, TypeError, "data[1]: dictionary key must be a str, not 'int'"),
    ({"a": [1], "b": {"c": 2}, 1: "one"}, TypeError,
     "data[1]: dictionary key must be a str, not 'int'"),
    ({"a": [bytearray(b"x")], 1: "one"}, Exception,
     "data['a'][0]: invalid type: 'bytearray' object is not a JSON-like value"),
    ({"a": {("t",): 1}}, TypeError, "data['a'][('t',)]: dictionary key must be a str, not 'tuple'"),
    (object(), TypeError, "data: " + NOT_JSON.format("object")),
    ([1j], TypeError, "data[0]: " + NOT_JSON.format("complex")),
    ({"k": {"x": iter([])}}, TypeError, "data['k']['x']: " + NOT_JSON.format("list_iterator")),
    # Keys are shown as Python writes them, a long one cut.
    ({"it's": {"a\nb": 1j}}, TypeError, "data[\"it's\"]['a\\nb']: " + NOT_JSON.format("complex")),
    ({"k" * 200: 1j}, TypeError, f"data['{'k' * 119}\u2026]: " + NOT_JSON.format("complex")),
    # Through other mappings and sequences, by position in iteration order.
    (_Mapping({"m": (1, range(0), (2, 3j))}), TypeError,
     "data['m'][2][1]: " + NOT_JSON.format("complex")),
    (_cyclic_list(), ValueError, "data[0][0]: " + CYCLE),
    (_cyclic_dict(), ValueError, "data['self']['inner']: " + CYCLE),
    (_cyclic_below_the_root(), ValueError, "data['top'][0]['back'][0]['to']: " + CYCLE),
    (_cyclic_through_a_mapping(), ValueError, "data[0][0][0]['again'][0]: " + CYCLE),
    ("\ud800", UnicodeEncodeError, None),
    ({"\udc80": 1}, UnicodeEncodeError, None),
    ([{"k": "x"}, {"k": "\ud800"}], UnicodeEncodeError, None),
    ([{"key": "text"}, {"key": "longer text \udfff"}], UnicodeEncodeError, None),
])
def test_data_faults(program, data, exc, message):
    with pytest.raises(exc) as e:
        program.render(data=data)
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message


# --- order of faults ----------------------------------------------------------

def test_render_raises_template_errors_before_encryption_faults():
    with pytest.raises(vellum.VellumPdfError) as e:
        vellum.render("{% if %}", encryption={})
    assert e.value.code == "TemplateSyntax"


def test_render_argument_faults_come_before_the_compile():
    with pytest.raises(TypeError, match=r"^argument 'now'"):
        vellum.render("{% if %}", now="soon")


@pytest.mark.parametrize("kwargs, exc", [
    # encryption before meta, meta before data, data before the pipeline
    ({"encryption": {}, "meta": {"title": None}, "data": b"x"}, vellum.VellumPdfError),
    ({"encryption": {"user_password": "u"}, "meta": {"title": None}, "data": b"x"}, TypeError),
    ({"meta": {"title": "t"}, "data": b"x"}, Exception),
])
@pytest.mark.parametrize("entry", ["render", "method"])
def test_fault_order_after_binding(program, kwargs, exc, entry):
    fn = program.render if entry == "method" else (lambda **kw: vellum.render("<p>x</p>", **kw))
    with pytest.raises(exc) as e:
        fn(**kwargs)
    assert type(e.value) is exc


class _Text(str):
    def __str__(self):
        return "subclass text"


def test_dict_with_str_subclass_keys_keeps_its_order_and_values():
    checks = " and ".join([
        "(m | list) == ['a', 'b', 'c', 'd']", "m.a == [1]", "m.b == {'x': 2}", "m.c == 'text'",
        "m.d == [{'y': none}]",
    ])
    program = vellum.compile("{% if " + checks + " %}<p>ok</p>{% else %}{{ mismatch }}{% endif %}")
    data = {"m": {"a": [1], _Text("b"): {"x": 2}, "c": "text", _Text("d"): [{"y": None}]}}
    assert program.render(data=data).startswith(b"%PDF-")


def test_templates_see_plain_converted_values():
    # The else branch names an undefined value, which fails the render.
    checks = " and ".join([
        "n is none", "nan is none", "inf is none", "t == [1, 2]", "s == [3]",
        "fs == ['a']", "(m | list) == ['z', 'y']", "m.z == 1", "seq == [1, 'two', 3.0]",
        "(u | string) == 'text'", "big == 18446744073709551615", "b is sameas true",
        "nested.k[0].x == [1]",
    ])
    program = vellum.compile("{% if " + checks + " %}<p>ok</p>{% else %}{{ mismatch }}{% endif %}")
    data = _Mapping({
        "n": None, "nan": float("nan"), "inf": float("-inf"), "t": (1, 2), "s": {3},
        "fs": frozenset("a"), "m": _Mapping({"z": 1, "y": 2}), "seq": _Sequence(),
        "u": _Text("text"), "big": 2**64 - 1, "b": True, "nested": {"k": ({"x": (1,)},)},
    })
    assert program.render(data=data).startswith(b"%PDF-")
    with pytest.raises(vellum.VellumPdfError, match="mismatch"):
        program.render(data={})


def _shared_and_equal():
    shared = {"k": [1]}
    return {"a": {"x": shared}, "b": [shared], "c": {"k": [1]}, "d": [[{"k": [1]}]]}


def test_shared_containers_stay_shared_after_conversion():
    checks = " and ".join([
        "a.x is sameas b[0]", "a.x.k is sameas b[0].k", "not (a.x is sameas c)",
        "c == d[0][0]", "not (c is sameas d[0][0])",
    ])
    program = vellum.compile("{% if " + checks + " %}<p>ok</p>{% else %}{{ mismatch }}{% endif %}")
    assert program.render(data=_shared_and_equal()).startswith(b"%PDF-")
