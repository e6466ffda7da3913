// Compiling and rendering through the template engine, in an embedded
// interpreter.
#include <gtest/gtest.h>

#include "template/functions.hpp"
#include "template/template.hpp"

using namespace vellum;

namespace {

void ensure_python() {
    if (!Py_IsInitialized()) Py_InitializeEx(0);
}

// Evaluates a Python expression (data for a render).
py::Ref eval(const char* expression) {
    py::Ref globals = py::Ref::steal(PyDict_New());
    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
    py::Ref code = py::Ref::steal(Py_CompileString(expression, "<test>", Py_eval_input));
    EXPECT_TRUE(code) << "bad test expression";
    return py::Ref::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
}

// The UTF-8 text of a Python expression giving a str; empty on failure.
std::string eval_text(const std::string& expression) {
    py::Ref value = eval(expression.c_str());
    py::Ref utf8 = value ? py::Ref::steal(PyUnicode_AsUTF8String(value.get())) : py::Ref();
    EXPECT_TRUE(utf8) << "not a str: " << expression;
    if (!utf8) {
        PyErr_Clear();
        return {};
    }
    return PyBytes_AsString(utf8.get());
}

struct Outcome {
    std::string text;  // the output, or the fault's message
    error::ErrorCode code = error::ErrorCode::Render;
    error::Span span;
    bool ok = false;
};

Outcome run(std::string_view source, const char* data = "{}",
            std::optional<std::int64_t> now = std::nullopt, options::CompileOptions opts = {},
            std::string_view name = "__main__") {
    ensure_python();
    auto compiled = template_::compile(source, opts);
    if (!compiled) {
        return Outcome{compiled.error().message, compiled.error().code, compiled.error().span};
    }
    py::Ref context = eval(data);
    auto out = template_::render_named(compiled->program, name, context.get(), now);
    EXPECT_FALSE(PyErr_Occurred());
    if (!out) return Outcome{out.error().message, out.error().code, out.error().span};
    return Outcome{*out, error::ErrorCode::Render, {}, true};
}

}  // namespace

TEST(TemplateEngine, RendersWithTheHouseSettings) {
    struct Case {
        std::string_view source;
        const char* data;
        std::string_view out;
    };
    const Case cases[] = {
        {"Hello {{ name }}!\n", "{'name': 'A & <B>'}", "Hello A &amp; &lt;B&gt;!"},
        {"{{ invoice.items|length }}", "{'invoice': {'items': [1, 2, 3]}}", "3"},
        {"<ul>\n  {% for x in xs %}\n  <li>{{ x }}</li>\n  {% endfor %}\n</ul>", "{'xs': [1, 2]}",
         "<ul>\n  <li>1</li>\n  <li>2</li>\n</ul>"},
        {"{% switch s %}{% case 'paid' %}P{% default %}D{% endswitch %}", "{'s': 'paid'}", "P"},
        {"{{ 1234.5|currency('EUR', 'de') }} {{ 3|ordinal }} {{ 7|pad(3, '0') }}", "{}",
         "1.234,50\u00A0\u20AC 3rd 007"},
        {"{{ 12|currency('chf') }}|{{ date(0) }}|{{ 0|datetime }}", "{}",
         "CHF 12.00|1970-01-01|1970-01-01 00:00:00"},
        {"{{ 5|number }}{{ x is defined }}", "[1, 2]", "5False"},
        {"{{ now() }}", "{}", "-5"},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.source, c.data, -5);
        EXPECT_TRUE(o.ok) << c.source << ": " << o.text;
        EXPECT_EQ(o.text, c.out) << c.source;
    }
}

TEST(TemplateEngine, FaultsMapToCodesAndSpans) {
    using error::ErrorCode;
    struct Case {
        std::string source;
        ErrorCode code;
        std::string_view message;
        error::Span span;
    };
    const Case cases[] = {
        {"ok\n{% if %}", ErrorCode::TemplateSyntax,
         "TemplateSyntaxError: Expected an expression, got 'end of statement block' (in "
         "__main__:2)",
         {2, 0, 3}},
        {"\n\n{{ x|nosuch }}", ErrorCode::UnknownFilter,
         "TemplateAssertionError: No filter named 'nosuch'. (in __main__:3)", {3, 0, 2}},
        {"{% if true %}\r\n{{ 1 is nosuch }}{% endif %}", ErrorCode::UnknownFilter,
         "TemplateRuntimeError: No test named 'nosuch' found. (in __main__:2)", {2, 0, 15}},
        {"a\n{{ nosuch(1) }}", ErrorCode::UnknownFilter,
         "UnknownFunctionError: no function named 'nosuch' (in __main__:2)", {2, 0, 2}},
        {"{{ {'a': 1}.nosuch() }}", ErrorCode::UnknownFilter,
         "UnknownMethodError: 'dict' object has no method named 'nosuch' (in __main__:1)",
         {1, 0, 0}},
        {"x\ny\n{{ missing }}", ErrorCode::UndefinedValue,
         "UndefinedError: 'missing' is undefined (in __main__:3)", {3, 0, 4}},
        {"{{ now() }}", ErrorCode::Render,
         "TemplateRuntimeError: now() requires the now= argument of render (in __main__:1)", {1, 0, 0}},
        {"{{ 1|pad(2000000) }}", ErrorCode::Render,
         "TemplateRuntimeError: pad(): width must be at most 1000000, got int 2000000 (in "
         "__main__:1)", {1, 0, 0}},
        {"{{ date('x', tz='+24:00') }}", ErrorCode::Render,
         "TemplateRuntimeError: date(): unrecognized date string, got str 'x' (in __main__:1)", {1, 0, 0}},
        {"{% include 'nope' %}", ErrorCode::Render, "TemplateNotFound: nope (in __main__:1)",
         {1, 0, 0}},
        {"{{ 'a'|number }}", ErrorCode::Render,
         "TemplateRuntimeError: number(): value must be a number, got str 'a' (in __main__:1)", {1, 0, 0}},
        {"{% macro m(n) %}{{ m(n + 1) }}{% endmacro %}{{ m(0) }}",
         ErrorCode::IncludeDepthExceeded,
         "TemplateRecursionError: template recursion is deeper than 64 levels (in __main__:1)",
         {1, 0, 0}},
        {"{% switch x %}{% case 1 %}", ErrorCode::TemplateSyntax, "unterminated {% switch %}",
         {1, 1, 0}},
        // Lines and offsets are the template's as written: a band cut out
        // and a switch rewritten keep them.
        {"<t:running-footer>\nF</t:running-footer>{% switch 1\n %}{% endswitch %}\n{{ x }}",
         ErrorCode::UndefinedValue, "UndefinedError: 'x' is undefined (in __main__:4)",
         {4, 0, 70}},
        {"<t:running-header>H</t:running-header>{% default %}", ErrorCode::TemplateSyntax,
         "{% default %} outside of {% switch %}", {1, 39, 38}},
        {"a\n<t:running-header>\n<t:page/>{% endswitch %}</t:running-header>",
         ErrorCode::TemplateSyntax, "{% endswitch %} without {% switch %}", {3, 10, 30}},
        {"\n{{ 1" + std::string(5000, '0') + " }}", ErrorCode::TemplateSyntax,
         "TemplateSyntaxError: integer literal too long: 5001 digits, more than 4300 (in __main__:2)",
         {2, 0, 1}},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.source);
        EXPECT_FALSE(o.ok) << c.source;
        EXPECT_EQ(o.code, c.code) << c.source;
        EXPECT_EQ(o.text, c.message) << c.source;
        EXPECT_EQ(o.span, c.span) << c.source;
    }
}

// Every output value is escaped to the text markupsafe gives it: plain and
// special text, numbers, None, Markup and other objects with __html__,
// subclasses of str and int, and text without any ASCII.
TEST(TemplateEngine, OutputEscapingMatchesMarkupsafe) {
    ensure_python();
    const char* values =
        "['plain', 'a&b', \"it's\", '\"q\"', '<x>', '', '\u00e9\u4e2d\U0001F600 &', 12, -3, "
        "10**30, 1.5, 1e20, float('nan'), True, False, None, "
        "__import__('markupsafe').Markup('<b>m</b>'), "
        "type('H', (), {'__html__': lambda self: '<i>h</i>'})(), "
        "type('S', (str,), {})('s<s'), type('I', (int,), {'__str__': lambda self: '<7>'})(7), "
        "type('O', (), {'__str__': lambda self: 'o&o'})(), ['l<'], {'d': '>'}]";
    const std::string data = std::string("{'vs': ") + values + "}";
    Outcome o = run("{% for v in vs %}{{ v }}|{% endfor %}", data.c_str());
    ASSERT_TRUE(o.ok) << o.text;
    const std::string expected_expr = std::string("''.join(str(__import__('markupsafe').escape(v)) + '|' for v in ") +
                                      values + ")";
    EXPECT_EQ(o.text, eval_text(expected_expr));

    // Escaped output nested in macros, captured blocks, filter blocks and
    // concatenation is escaped once.
    struct Case {
        std::string_view source;
        std::string_view out;
    };
    const Case cases[] = {
        {"{% macro m(x) %}[{{ x }}]{% endmacro %}{{ m(a) }}{{ m(b) }}", "[it&#39;s][plain]"},
        {"{% set s %}{{ a }}/{{ b }}{% endset %}{{ s }}", "it&#39;s/plain"},
        {"{% filter upper %}{{ a }}{{ b }}{% endfilter %}", "IT&#39;SPLAIN"},
        {"{{ a ~ b ~ n }}", "it&#39;splain3"},
        {"{% macro w() %}<{{ caller() }}>{% endmacro %}{% call w() %}{{ a }}{{ n }}{% endcall %}",
         "<it&#39;s3>"},
    };
    for (const Case& c : cases) {
        Outcome nested = run(c.source, "{'a': \"it's\", 'b': 'plain', 'n': 3}");
        EXPECT_TRUE(nested.ok) << c.source << ": " << nested.text;
        EXPECT_EQ(nested.text, c.out) << c.source;
    }
}

// The loop variable's fields read as in the engine's own sandbox, nested and
// recursive loops included; its private fields stay refused.
TEST(TemplateEngine, LoopFieldsMatchTheSandbox) {
    ensure_python();
    const char* source =
        "{% for x in xs %}{{ loop.index }} {{ loop.index0 }} {{ loop.revindex }} "
        "{{ loop.revindex0 }} {{ loop.first }} {{ loop.last }} {{ loop.length }} "
        "{{ loop.depth }} {{ loop.depth0 }} {{ loop.previtem is defined }} "
        "{{ loop.nextitem|default('-') }} {{ loop.cycle('a', 'b') }} {{ loop.changed(x > 1) }}"
        "{% for y in ys %}<{{ loop.index }}/{{ loop.length }}>{% endfor %};{% endfor %}"
        "{% for n in tree recursive %}[{{ n.v }}@{{ loop.depth }}{{ loop(n.c) }}]{% endfor %}";
    const char* data =
        "{'xs': [1, 2, 3, 2], 'ys': 'pq', "
        "'tree': [{'v': 'a', 'c': [{'v': 'b', 'c': []}]}, {'v': 'c', 'c': []}]}";
    Outcome o = run(source, data);
    ASSERT_TRUE(o.ok) << o.text;
    const std::string reference =
        std::string("__import__('jinja2.sandbox', fromlist=['_']).ImmutableSandboxedEnvironment("
                    "autoescape=True, undefined=__import__('jinja2').StrictUndefined, "
                    "trim_blocks=True, lstrip_blocks=True).from_string(") +
        "\"\"\"" + source + "\"\"\").render(" + data + ")";
    EXPECT_EQ(o.text, eval_text(reference));

    Outcome refused = run("{% for x in xs %}{{ loop._length }}{% endfor %}", "{'xs': [1]}");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.text.find("SecurityError"), std::string::npos) << refused.text;
}

TEST(TemplateEngine, LoneSurrogateOutputIsARenderFault) {
    Outcome o = run("{{ '\\ud800' }}");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.code, error::ErrorCode::Render);
    EXPECT_NE(o.text.find("surrogates not allowed"), std::string::npos) << o.text;
}

TEST(TemplateEngine, MissingPolicyPrintsNothing) {
    options::CompileOptions lenient;
    lenient.missing_policy = true;
    Outcome o = run("[{{ missing }}]", "{}", std::nullopt, lenient);
    EXPECT_TRUE(o.ok) << o.text;
    EXPECT_EQ(o.text, "[]");
}

TEST(TemplateEngine, IncludeDepthFollowsTheLimit) {
    auto depth_reached = [](std::uint32_t max_include_depth, int levels) {
        options::CompileOptions opts;
        opts.max_include_depth = max_include_depth;
        opts.partials["p"] = "{% if n < limit %}{% with n = n + 1 %}{% include 'p' %}{% endwith %}{% endif %}";
        std::string data = "{'n': 0, 'limit': " + std::to_string(levels) + "}";
        Outcome o = run("{% include 'p' %}", data.c_str(), std::nullopt, opts);
        if (!o.ok) {
            EXPECT_EQ(o.code, error::ErrorCode::IncludeDepthExceeded) << o.text;
            EXPECT_EQ(o.span.line, 1u);
            EXPECT_NE(o.text.find("(in p:1)"), std::string::npos) << o.text;
        }
        return o.ok;
    };
    // n counts includes below the first one; levels + 1 includes nest in all.
    EXPECT_TRUE(depth_reached(7, 6));
    EXPECT_FALSE(depth_reached(7, 7));
    EXPECT_TRUE(depth_reached(0, 63));
    EXPECT_FALSE(depth_reached(0, 64));
    EXPECT_FALSE(depth_reached(1000, 600));
    EXPECT_EQ(template_::depth_limit(0), 64u);
    EXPECT_EQ(template_::depth_limit(7), 7u);
    EXPECT_EQ(template_::depth_limit(1000), 500u);
}

TEST(TemplateEngine, RegionsAndPartials) {
    ensure_python();
    options::CompileOptions opts;
    opts.partials["row"] = "<td>{{ r }}</td>";
    auto compiled = template_::compile(
        "<t:running-header class=\"h\">H <t:page/>/<t:pages/></t:running-header>"
        "B{% for r in rows %}{% include 'row' %}{% endfor %}",
        opts);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().message;
    EXPECT_TRUE(compiled->program.has_header);
    EXPECT_FALSE(compiled->program.has_footer);
    EXPECT_TRUE(compiled->diagnostics.lints.empty());
    py::Ref data = eval("{'rows': [1, 2]}");
    EXPECT_EQ(template_::render_named(compiled->program, "__main__", data.get(), {}).value(),
              "B<td>1</td><td>2</td>");
    py::Ref page = eval("{'page': {'number': 2, 'total': 5}, 'data': {}}");
    EXPECT_EQ(template_::render_named(compiled->program, "__header__", page.get(), {}).value(),
              "H 2/5");

    // A syntax fault in a partial fails the compile, named after the partial.
    opts.partials["broken"] = "{% for %}";
    auto failed = template_::compile("fine", opts);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, error::ErrorCode::TemplateSyntax);
    EXPECT_NE(failed.error().message.find("(in broken:1)"), std::string::npos);

    auto footer = template_::compile("<t:running-footer></t:running-footer>x", {});
    ASSERT_TRUE(footer.has_value());
    EXPECT_TRUE(footer->program.has_footer);
}

TEST(TemplateEngine, NowIsClearedAfterAFailedRender) {
    Outcome failed = run("{{ now() }}{{ missing }}", "{}", 42);
    EXPECT_EQ(failed.code, error::ErrorCode::UndefinedValue);
    EXPECT_FALSE(template_::functions::NOW.has_value());
    Outcome stale = run("{{ now() }}");
    EXPECT_EQ(stale.code, error::ErrorCode::Render);
    EXPECT_EQ(stale.text, "TemplateRuntimeError: now() requires the now= argument of render (in __main__:1)");
}

// KeyboardInterrupt and SystemExit reach the caller unchanged; running out
// of memory is a Render fault at the template's line.
TEST(TemplateEngine, InterpreterExceptions) {
    ensure_python();
    auto compiled = template_::compile("a\n{{ boom() }}", {});
    ASSERT_TRUE(compiled.has_value());
    const std::pair<std::string, PyObject*> raised[] = {{"KeyboardInterrupt", PyExc_KeyboardInterrupt},
                                                        {"SystemExit", PyExc_SystemExit},
                                                        {"MemoryError", PyExc_MemoryError}};
    for (const auto& [name, type] : raised) {
        // A callable that raises it, as a signal handler or a failed allocation would.
        const std::string boom = "{'boom': type('B', (), {'__call__': lambda self: (_ for _ in ())"
                                 ".throw(" + name + "())})()}";
        py::Ref data = eval(boom.c_str());
        ASSERT_TRUE(data);
        auto out = template_::render_named(compiled->program, "__main__", data.get(), 1);
        ASSERT_FALSE(out.has_value());
        EXPECT_FALSE(template_::functions::NOW.has_value());
        if (name == "MemoryError") {
            EXPECT_FALSE(PyErr_Occurred());
            EXPECT_EQ(out.error().code, error::ErrorCode::Render);
            EXPECT_EQ(out.error().message, "the template ran out of memory");
            EXPECT_EQ(out.error().span, (error::Span{2, 0, 2}));
            continue;
        }
        EXPECT_TRUE(template_::is_interpreter_exception(out.error())) << name;
        py::Ref exc = template_::take_interpreter_exception();
        ASSERT_TRUE(exc);
        EXPECT_TRUE(PyErr_GivenExceptionMatches(exc.get(), type)) << name;
        EXPECT_FALSE(PyErr_Occurred());
    }
}

TEST(TemplateEngine, RepetitionAndFormattingAreBoundedAt16MiB) {
    const std::string refused = "ResultTooLargeError: ";
    const std::string limit = ", more than the limit of 16777216 (in __main__:1)";
    struct Case {
        std::string_view source;
        bool renders;
        std::string text;  // the output, or the fault's message
    };
    const Case cases[] = {
        {"{{ ('x' * 16777216)|length }}", true, "16777216"},
        {"{{ 'x' * 16777217 }}", false, refused + "repetition would make 16777217 characters" + limit},
        {"{{ 16777217 * 'x' }}", false, refused + "repetition would make 16777217 characters" + limit},
        {"{{ 'ab' * 10**30 }}", false,
         refused + "repetition would make 2000000000000000000000000000000 characters" + limit},
        {"{{ (1, 2) * 9000000 }}", false, refused + "repetition would make 18000000 items" + limit},
        {"{{ ('x' * -5)|length }}{{ ('x' * True)|length }}{{ 2 * 3 }}{{ 7 % 4 }}", true, "0163"},
        {"{{ ('%16777216d' % 1)|length }}", true, "16777216"},
        {"{{ '%8388608d%8388609d' % (1, 2) }}", false,
         refused + "format widths add up to 16777217 characters" + limit},
        // Widths past 18 digits count as 10**18.
        {"{{ '%-0 +#9999999999999999999999.5f' % 1.0 }}", false,
         refused + "format widths add up to 1000000000000000000 characters" + limit},
        {"{{ '%*.*f' % (16000000, 800000, 1.0) }}", false,
         refused + "format widths add up to 16800000 characters" + limit},
        {"{{ '%(a(b))17000000s' % {'a(b)': 1} }}", false,
         refused + "format widths add up to 17000000 characters" + limit},
        {"{{ '%%%*d|%d%%' % (4, 1, 2) }}", true, "%   1|2%"},
        {"{{ '%17000000d'|format(1) }}", false,
         refused + "format widths add up to 17000000 characters" + limit},
        {"{{ '{:>{}}'.format(1, 17000000) }}", false,
         refused + "format widths add up to 17000000 characters" + limit},
        {"{{ '{0:.9000000}{0:9000000}'.format(1.5) }}", false,
         refused + "format widths add up to 18000000 characters" + limit},
        {"{{ '{:*^7}'.format('x') }}|{{ '{a:.2f}'.format_map({'a': 2}) }}", true, "***x***|2.00"},
        {"{{ ('<{:>3}>'|safe).format('&') }}", true, "<  &amp;>"},
        {"{{ ('{:>17000000}'|safe).format('&') }}", false,
         refused + "format widths add up to 17000000 characters" + limit},
    };
    for (const Case& c : cases) {
        Outcome out = run(c.source);
        EXPECT_EQ(out.ok, c.renders) << c.source;
        EXPECT_EQ(out.text, c.text) << c.source;
        if (!c.renders) {
            EXPECT_EQ(out.code, error::ErrorCode::Render) << c.source;
        }
    }
}
