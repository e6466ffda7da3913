"""Vellum: HTML templates with CSS and data into PDF files."""

from ._vellum import (  # noqa: F401
    Fonts,
    Program,
    VellumPdfError,
    append_pdf,
    compile,
    render,
)

__all__ = ["compile", "render", "append_pdf", "Program", "Fonts", "VellumPdfError"]
