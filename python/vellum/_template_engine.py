"""The template engine's Python side, used by the extension module.

Imported as a module so that its compiled code is cached like any other;
the build also embeds this file in the C++ core, which compiles it itself
where the package cannot be imported (the C++ tests). Private: not an API.
"""
import re
import sys
import threading
import types
from functools import update_wrapper

from jinja2.environment import Template
from jinja2.exceptions import (FilterArgumentError, SecurityError, TemplateAssertionError,
                               TemplateNotFound, TemplateRuntimeError, TemplateSyntaxError,
                               UndefinedError)
from jinja2.loaders import BaseLoader
from jinja2.runtime import BlockReference, LoopContext, Macro, StrictUndefined, Undefined
from jinja2.sandbox import (ImmutableSandboxedEnvironment, SandboxedEscapeFormatter,
                            SandboxedFormatter)
from jinja2.utils import missing, pass_environment
from markupsafe import Markup, soft_str

FILENAME_PREFIX = "<vellum template "


class UnknownFunctionError(TemplateRuntimeError):
    pass


class UnknownMethodError(TemplateRuntimeError):
    pass


class TemplateRecursionError(TemplateRuntimeError):
    pass


class ResultTooLargeError(SecurityError):
    pass


# The most characters (or items) one repetition or one formatting may make,
# so that no single expression takes the process's memory. The extension
# module's call_binop, the engine's `*` and `%`, reads it too.
MAX_RESULT = 16 << 20


def _check_widths(total):
    if total > MAX_RESULT:
        raise ResultTooLargeError(f"format widths add up to {total} characters, "
                                  f"more than the limit of {MAX_RESULT}")


# A format spec of str.format: fill and alignment, sign, "z", "#", "0",
# width, grouping, precision, type.
_FORMAT_SPEC = re.compile(r"(?:.?[<>=^])?[-+ ]?z?#?0?(\d*)[,_]?(?:\.(\d*))?[a-zA-Z%]?", re.S)


def _amount(text):
    # A number of more than 18 digits counts as 10**18, as on the module's side.
    return int(text) if len(text) <= 18 else 10**18


_spec_amounts = {}


def _spec_widths(spec):
    """The width plus the precision a format spec asks for (0 for a spec of
    another form, such as a date's), remembered for short specs."""
    match = _FORMAT_SPEC.fullmatch(spec)
    amount = sum(_amount(part) for part in match.groups() if part) if match else 0
    if len(spec) <= 32:
        if len(_spec_amounts) >= 1024:
            _spec_amounts.clear()
        _spec_amounts[spec] = amount
    return amount


class _BoundedFormatting:
    # Widths and precisions of one format call, summed over its fields
    # (`_spent` is set to 0 before each call; nested fields are filled in
    # before a field is formatted).
    def _spend(self, format_spec):
        amount = _spec_amounts.get(format_spec)
        self._spent += _spec_widths(format_spec) if amount is None else amount
        if self._spent > MAX_RESULT:
            _check_widths(self._spent)


class _BoundedFormatter(_BoundedFormatting, SandboxedFormatter):
    def format_field(self, value, format_spec):
        if format_spec:
            self._spend(format_spec)
        return format(value, format_spec)  # the base class's own, without its call


class _BoundedEscapeFormatter(_BoundedFormatting, SandboxedEscapeFormatter):
    def format_field(self, value, format_spec):
        if format_spec:
            self._spend(format_spec)
        return super().format_field(value, format_spec)


@pass_environment
def _format_filter(environment, value, *args, **kwargs):
    # The engine's own format filter, through the bounded % operator.
    if args and kwargs:
        raise FilterArgumentError(
            "can't handle positional and keyword arguments at the same time")
    return environment.call_binop(None, "%", soft_str(value), kwargs or args)


# Nesting of includes, imports, extends and macro calls on this thread.
_depth = threading.local()


def _enter(limit):
    depth = getattr(_depth, "n", 0) + 1
    if depth > limit:
        raise TemplateRecursionError(f"template recursion is deeper than {limit} levels")
    _depth.n = depth


def _leave():
    _depth.n -= 1


class GuardedTemplate(Template):
    # Every entry into a template body other than the top-level render
    # counts one level.
    @classmethod
    def _from_namespace(cls, environment, namespace, globals):
        # The compiled code escapes every output value through the name
        # `escape` of its namespace.
        if environment.quick_escape is not None and "escape" in namespace:
            namespace["escape"] = environment.quick_escape(namespace["escape"])
        t = super()._from_namespace(environment, namespace, globals)
        root = t.root_render_func
        limit = environment.depth_limit

        def guarded(context):
            _enter(limit)
            try:
                yield from root(context)
            finally:
                _leave()

        t.unguarded_root = root
        t.root_render_func = guarded
        return t


class ProgramLoader(BaseLoader):
    # The program's named sources only: no file system, no bytecode cache.
    def __init__(self):
        self.sources = {}
        self.names = {}

    def get_source(self, environment, template):
        source = self.sources.get(template)
        if source is None:
            raise TemplateNotFound(template)
        return source, FILENAME_PREFIX + template + ">", lambda: True


def _unknown_call(undefined):
    name = undefined._undefined_name
    if undefined._undefined_obj is missing:
        return UnknownFunctionError(f"no function named {name!r}")
    owner = type(undefined._undefined_obj).__name__
    return UnknownMethodError(f"{owner!r} object has no method named {name!r}")


# The public fields of a for loop's `loop` variable.
_LOOP_FIELDS = frozenset(("index", "index0", "revindex", "revindex0", "first", "last", "length",
                          "depth", "depth0", "previtem", "nextitem", "cycle", "changed"))


class ProgramEnvironment(ImmutableSandboxedEnvironment):
    template_class = GuardedTemplate
    # Repetition and printf-style formatting: the extension module sets
    # call_binop, which refuses a result past MAX_RESULT.
    intercepted_binops = frozenset(("*", "%"))

    def __init__(self, strict, depth_limit):
        super().__init__(undefined=StrictUndefined if strict else Undefined, autoescape=True,
                         trim_blocks=True, lstrip_blocks=True, loader=ProgramLoader(),
                         cache_size=0, auto_reload=False)
        self.depth_limit = depth_limit
        self.templates = {}
        self.origins = {}
        self.filters["format"] = _format_filter
        # Set by the extension module: see GuardedTemplate.
        self.quick_escape = None

    def add(self, name, source, origin=None, line_offset=0):
        """Adds `source` under `name`. Its faults are told in `origin`, the
        template as the caller wrote it (`source` itself when None), whose
        line `line_offset` + 1 is the first of `source`."""
        self.loader.sources[name] = source
        self.loader.names[FILENAME_PREFIX + name + ">"] = name
        self.origins[name] = (source if origin is None else origin, line_offset)
        try:
            self.templates[name] = self.loader.load(self, name, self.make_globals(None))
        except ValueError:
            line, digits = _unreadable_integer(self, source, name)
            if line is None:
                raise
            raise TemplateSyntaxError(
                f"integer literal too long: {digits} digits, more than "
                f"{sys.get_int_max_str_digits()}", line, name) from None

    def _load_template(self, name, globals):
        template = self.templates.get(name)
        if template is None:
            raise TemplateNotFound(name)
        return template

    # A key of a dict is found before an attribute: `invoice.items` is data.
    # The loop variable's public fields are what the sandbox would allow
    # anyway; they skip its checks, which cost more than the template's work.
    def getattr(self, obj, attribute):
        if isinstance(obj, dict):
            try:
                return obj[attribute]
            except (KeyError, TypeError):
                pass
        elif type(obj) is LoopContext and attribute in _LOOP_FIELDS:
            return getattr(obj, attribute)
        return super().getattr(obj, attribute)

    # str.format and str.format_map, with the limit on their widths.
    def wrap_str_format(self, value):
        if (not isinstance(value, (types.MethodType, types.BuiltinMethodType))
                or value.__name__ not in ("format", "format_map")
                or not isinstance(value.__self__, str)):
            return None
        text = value.__self__
        formatter = (_BoundedEscapeFormatter(self, escape=text.escape)
                     if isinstance(text, Markup) else _BoundedFormatter(self))
        text_type = type(text)
        if value.__name__ == "format_map":
            def bounded(*args, **kwargs):
                if kwargs:
                    raise TypeError("format_map() takes no keyword arguments")
                if len(args) != 1:
                    raise TypeError(
                        f"format_map() takes exactly one argument ({len(args)} given)")
                formatter._spent = 0
                return text_type(formatter.vformat(text, (), args[0]))
        else:
            def bounded(*args, **kwargs):
                formatter._spent = 0
                return text_type(formatter.vformat(text, args, kwargs))
        return update_wrapper(bounded, value)

    def call(__self, __context, __obj, *args, **kwargs):
        if isinstance(__obj, Undefined) and __obj._undefined_exception is not SecurityError:
            raise _unknown_call(__obj)
        if isinstance(__obj, (Macro, BlockReference)):
            _enter(__self.depth_limit)
            try:
                return super().call(__context, __obj, *args, **kwargs)
            finally:
                _leave()
        return super().call(__context, __obj, *args, **kwargs)


def _unreadable_integer(env, source, name):
    """The line and digit count of the first integer literal of `source`
    that Python cannot read (past its digit limit); (None, 0) when none."""
    for line, token, value in env.lexer.tokeniter(source, name):
        if token == "integer":
            try:
                int(value.replace("_", ""), 0)
            except ValueError:
                return line, len(value.replace("_", ""))
    return None, 0


def render(env, name, context):
    template = env.templates.get(name)
    if template is None:
        raise TemplateNotFound(name)
    _depth.n = 0
    ctx = template.new_context(context if isinstance(context, dict) else None)
    try:
        return env.concat(template.unguarded_root(ctx))
    except Exception:
        env.handle_exception()


_UNKNOWN_PREFIXES = ("No filter named ", "No test named ")


def describe(env, exc):
    """(code, display text, template name, line, template source) of a fault."""
    kind = type(exc).__name__
    name, line = None, 0
    if isinstance(exc, TemplateSyntaxError):
        detail = exc.message or ""
        name, line = exc.name, exc.lineno or 0
        unknown = isinstance(exc, TemplateAssertionError) and detail.startswith(_UNKNOWN_PREFIXES)
        code = 1 if unknown else 0
        display = f"{kind}: {detail}" if detail else kind
    else:
        detail = str(exc)
        display = f"{kind}: {detail}" if detail else kind
        names = env.loader.names if env is not None else {}
        tb = exc.__traceback__
        while tb is not None:
            found = names.get(tb.tb_frame.f_code.co_filename)
            if found is not None:
                name, line = found, tb.tb_lineno
            tb = tb.tb_next
        if isinstance(exc, (UnknownFunctionError, UnknownMethodError)) or (
                isinstance(exc, TemplateRuntimeError) and detail.startswith(_UNKNOWN_PREFIXES)):
            code = 1
        elif isinstance(exc, UndefinedError):
            code = 2
        elif "recursion" in display:
            code = 3
        else:
            code = 5
    # Lines as the caller wrote them, in the template the caller wrote.
    source = None
    if env is not None and name is not None:
        source, offset = env.origins.get(name, (env.loader.sources.get(name), 0))
        if line:
            line += offset
    return code, display, name, line, source
