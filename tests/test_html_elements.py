"""How HTML elements print without author CSS: what is not content prints
nothing, and phrasing elements stay in their line."""
import shutil

import pytest

import vellum
from pdf_checks import words_of

pytestmark = pytest.mark.skipif(shutil.which("pdftotext") is None, reason="poppler-utils")

# Each stands between the words "before" and "after" and must print nothing.
NOT_CONTENT = {
    "style": "<style>p { color: red }</style>",
    "script": "<script>var total = 1;</script>",
    "template": "<template><p>row</p></template>",
    "hidden-block": "<p hidden>secret</p>",
    "hidden-inline": '<span hidden="false">secret</span>',
    # Document metadata written in the body.
    "metadata": '<title>secret</title><link rel="stylesheet" href="a.css"><meta charset="utf-8">',
}

# Where the element stands: in the body, in a footnote's body, in the
# running header. {} is the element.
PLACES = {
    "body": "<div>before {} after</div>",
    "footnote": "<div>call<t:footnote>before {} after</t:footnote></div>",
    "header": "<t:running-header>before {} after</t:running-header><p>call</p>",
}


@pytest.mark.parametrize("place", PLACES)
@pytest.mark.parametrize("element", NOT_CONTENT)
def test_what_is_not_content_prints_nothing(element, place):
    source = PLACES[place].replace("{}", NOT_CONTENT[element])
    # The footnote's number aside, only these words print.
    words = [w[0] for w in words_of(vellum.render(source)) if not w[0].isdigit()]
    expected = ["before", "after"] if place == "body" else ["call", "before", "after"]
    assert sorted(words) == sorted(expected)


def test_a_footnote_inside_hidden_content_takes_no_number():
    source = ('<p hidden>x<t:footnote>Nhidden</t:footnote></p>'
              '<p>Cshown<t:footnote>Nshown</t:footnote></p>')
    words = [w[0] for w in words_of(vellum.render(source))]
    assert "Nhidden" not in words and "x" not in words
    assert "Nshown" in words and "2" not in words


@pytest.mark.parametrize("source, joined", [
    ('<p>Total <font color="red">42</font> <del>a</del> <ins>b</ins> x<wbr>y end</p>', "xy"),
    ("<p style='font-size: 10px'>aa <abbr>ab</abbr> <acronym>ac</acronym> <bdi>ad</bdi> "
     "<bdo dir=rtl>ae</bdo> <big>af</big> <cite>ag</cite> <data value=1>ah</data> "
     "<dfn>ai</dfn> <kbd>aj</kbd> <mark>ak</mark> <map>al</map> <nobr>am</nobr> "
     "<output>an</output> <q>ao</q> <s>ap</s> <samp>aq</samp> <small>ar</small> "
     "<strike>as</strike> <sub>at</sub> <sup>au</sup> <time>av</time> <tt>aw</tt> <u>ax</u> "
     "<var>ay</var> <ruby>az<rp>(</rp><rt>ba</rt><rp>)</rp></ruby> bb</p>", "az(ba)"),
], ids=["issue-sentence", "every-phrasing-element"])
def test_phrasing_elements_stay_in_their_line(source, joined):
    words = words_of(vellum.render(source))
    # Sub and sup are raised or lowered, so the line is told by overlap.
    top = max(w[2] for w in words)
    assert all(w[4] > top for w in words), words
    assert joined in [w[0] for w in words]
