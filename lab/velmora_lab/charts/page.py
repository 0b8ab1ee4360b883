"""The lab's pages, one way for every report (compare, sweep, plan): a
report is a list of blocks (Heading, Para, Bullets, Table, Image, Charts)
whose text is plain strings and a few inline pieces (Strong, Code, Span,
BREAK). `html_page()` writes them as one self-contained page with the one
stylesheet, piece by piece (a long run's charts are never held whole);
`markdown()` writes the same blocks as Markdown, where charts have no place
and an image is a link to its file, so a table shared by both is written
once.

Every string is text, never markup: the HTML writer escapes each one (and
each attribute value), so a value from a run or a scenario can never end an
element or open one. The only markup that reaches a page unescaped is the
kit's own and the charts' fragments (interactive.py escapes those). The
Markdown writer keeps a "|" or a line break in a value from breaking a
table row.
"""

import base64
import html
from dataclasses import dataclass, field
from pathlib import Path

from . import interactive

STYLESHEET = Path(__file__).parent / "page.css"


# ---------------------------------------------------------------- inline


@dataclass(frozen=True)
class Strong:
    text: object


@dataclass(frozen=True)
class Code:
    text: object


@dataclass(frozen=True)
class Span:
    """Text in one of the stylesheet's classes (a design's colour, a
    verdict's): plain text in Markdown."""

    text: object
    cls: str


@dataclass(frozen=True)
class _Break:
    pass


BREAK = _Break()  # a line break inside a paragraph


def inline_html(text):
    """Text (a string, an inline piece or a list of them) as HTML."""
    if isinstance(text, (list, tuple)):
        return "".join(inline_html(t) for t in text)
    if isinstance(text, Strong):
        return f"<b>{inline_html(text.text)}</b>"
    if isinstance(text, Code):
        return f"<code>{inline_html(text.text)}</code>"
    if isinstance(text, Span):
        return f"<span{_attrs(cls=text.cls)}>{inline_html(text.text)}</span>"
    if isinstance(text, _Break):
        return "<br>"
    return html.escape(str(text), quote=False)


def inline_markdown(text):
    """Text as Markdown: a "|" escaped and a line break a space, so a value
    stays in its table cell."""
    if isinstance(text, (list, tuple)):
        return "".join(inline_markdown(t) for t in text)
    if isinstance(text, Strong):
        return f"**{inline_markdown(text.text)}**"
    if isinstance(text, Code):
        return f"`{inline_markdown(text.text)}`"
    if isinstance(text, Span):
        return inline_markdown(text.text)
    if isinstance(text, _Break):
        return "\n"
    return str(text).replace("|", "\\|").replace("\n", " ")


def _attrs(cls=None, id=None, data=None, **more):
    """Attributes, each value escaped; those that are None left out."""
    pairs = [("class", cls), ("id", id), *more.items(), *((f"data-{k}", v) for k, v in (data or {}).items())]
    return "".join(f" {name}='{html.escape(str(v), quote=True)}'" for name, v in pairs if v is not None and v != "")


# ---------------------------------------------------------------- blocks


@dataclass
class Heading:
    text: object
    level: int = 2  # 1 for the page's title
    id: str = None


@dataclass
class Para:
    text: object
    note: bool = False  # an explanation in smaller, grey type


def note(text):
    return Para(text, note=True)


@dataclass
class Bullets:
    items: list  # text each


@dataclass
class Column:
    title: object
    left: bool = False  # text (left-aligned); numbers align right


@dataclass
class Cell:
    text: object
    cls: str = None  # a class of the stylesheet, which then sets the alignment too
    data: dict = None  # {name: value} as data-name attributes (exact values for programs)


@dataclass
class Row:
    cells: list  # Cell or text, one per column
    cls: str = None
    data: dict = None


@dataclass
class Table:
    columns: list  # Column
    rows: list  # Row, or a list of cells
    id: str = None


@dataclass
class Image:
    """A PNG figure, inlined in the page; in Markdown a link to `file`."""

    png: bytes
    alt: str
    id: str = None
    file: str = None


@dataclass
class Charts:
    """Interactive charts: the pieces interactive.py writes (HTML only)."""

    parts: object = field(default_factory=list)  # iterable of HTML text


# ---------------------------------------------------------------- HTML


def _cell_html(column, cell):
    cell = cell if isinstance(cell, Cell) else Cell(cell)
    cls = cell.cls or ("l" if column.left else None)
    return f"<td{_attrs(cls=cls, data=cell.data)}>{inline_html(cell.text)}</td>"


def table_html(table):
    head = "".join(f"<th{_attrs(cls='l' if c.left else None)}>{inline_html(c.title)}</th>" for c in table.columns)
    out = [f"<table{_attrs(id=table.id)}><tr>{head}</tr>\n"]
    for row in table.rows:
        row = row if isinstance(row, Row) else Row(row)
        cells = "".join(_cell_html(c, cell) for c, cell in zip(table.columns, row.cells, strict=True))
        out.append(f"<tr{_attrs(cls=row.cls, data=row.data)}>{cells}</tr>\n")
    out.append("</table>\n")
    return "".join(out)


def block_html(block):
    """One block as HTML pieces."""
    if isinstance(block, Heading):
        yield f"<h{block.level}{_attrs(id=block.id)}>{inline_html(block.text)}</h{block.level}>\n"
    elif isinstance(block, Para):
        yield f"<p{_attrs(cls='note' if block.note else None)}>{inline_html(block.text)}</p>\n"
    elif isinstance(block, Bullets):
        yield "<ul>\n" + "".join(f"<li>{inline_html(item)}</li>\n" for item in block.items) + "</ul>\n"
    elif isinstance(block, Table):
        yield table_html(block)
    elif isinstance(block, Image):
        data = base64.b64encode(block.png).decode("ascii")
        yield f"<img{_attrs(id=block.id, alt=block.alt)} src='data:image/png;base64,{data}'>\n"
    elif isinstance(block, Charts):
        yield from block.parts
    else:
        raise TypeError(f"not a block of a page: {block!r}")


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def head(title, charts):
    """The page's head: its title, the one stylesheet and, for a page with
    charts, the charting library and the chart code (once a page)."""
    css, scripts = interactive.library() if charts else ("", [])
    out = ["<!DOCTYPE html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n", f"<title>{inline_html(title)}</title>\n"]
    out.append(f"<style>{css}\n{_read(STYLESHEET)}</style>\n")
    out += [f"<script>{js}</script>\n" for js in scripts]
    out.append("</head>\n<body>\n")
    return "".join(out)


def html_page(title, blocks, charts=False):
    """The blocks as one page, piece by piece. `charts`: whether any block
    holds interactive charts (the library is inlined only then)."""
    yield head(title, charts)
    for block in blocks:
        yield from block_html(block)
    yield "</body>\n</html>\n"


def html_text(title, blocks, charts=False):
    """The page as one text."""
    return "".join(html_page(title, blocks, charts))


# ---------------------------------------------------------------- Markdown


def table_markdown(table):
    """The table's lines: a header, the alignment row, a line per row."""
    lines = ["| " + " | ".join(inline_markdown(c.title) for c in table.columns) + " |"]
    lines.append("|" + "".join("---|" if c.left else "---:|" for c in table.columns))
    for row in table.rows:
        cells = row.cells if isinstance(row, Row) else row
        texts = [inline_markdown(c.text if isinstance(c, Cell) else c) for c in cells]
        lines.append("| " + " | ".join(texts) + " |")
    return lines


def block_markdown(block):
    """One block's Markdown lines (none for charts)."""
    if isinstance(block, Heading):
        return ["#" * block.level + " " + inline_markdown(block.text)]
    if isinstance(block, Para):
        return [inline_markdown(block.text)]
    if isinstance(block, Bullets):
        return ["- " + inline_markdown(item) for item in block.items]
    if isinstance(block, Table):
        return table_markdown(block)
    if isinstance(block, Image):
        return [f"![{inline_markdown(block.alt)}]({block.file})"]
    if isinstance(block, Charts):
        return []
    raise TypeError(f"not a block of a page: {block!r}")


def markdown(blocks):
    """The blocks as Markdown, a blank line after each."""
    lines = []
    for block in blocks:
        got = block_markdown(block)
        if got:
            lines += [*got, ""]
    return "\n".join(lines)
