"""Structural checks of rendered PDF files, for tests.

`ua_problems` is a small PDF/UA-1 checker: it reads the catalog, the XMP
metadata, the structure tree, the parent tree, every content stream and every
annotation with pikepdf, and lists what a tagged, accessible file must have
but this one lacks. `qpdf_check` runs qpdf --check and fails on any warning.
"""
import html
import io
import re
import shutil
import subprocess
import tempfile

import pikepdf

UA_NS = "http://www.aiim.org/pdfua/ns/id/"

_SHOW_TEXT = {"Tj", "TJ", "'", '"'}
_PAINT = _SHOW_TEXT | {"Do", "f", "F", "f*", "S", "s", "B", "B*", "b", "b*", "sh"}


def qpdf_check(pdf: bytes, password: str = "") -> str:
    """qpdf --check output; raises AssertionError on errors or warnings."""
    if shutil.which("qpdf") is None:
        return ""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        args = ["qpdf", "--check"] + ([f"--password={password}"] if password else []) + [f.name]
        r = subprocess.run(args, capture_output=True, text=True)
    out = r.stdout + r.stderr
    assert r.returncode == 0 and "WARNING" not in out, out
    return out


def run_tool(args, pdf: bytes) -> str:
    """Runs a command-line reader on the file (its path appended, then any
    trailing arguments after a None placeholder) and returns its stdout."""
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        f.write(pdf)
        f.flush()
        cmd = [f.name if a is None else a for a in args]
        if None not in args:
            cmd.append(f.name)
        r = subprocess.run(cmd, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return r.stdout


def text_of(pdf: bytes) -> str:
    return run_tool(["pdftotext", "-layout", None, "-"], pdf)


def words_of(pdf: bytes) -> list:
    """(word, x_min, y_min, x_max, y_max) of every word pdftotext finds, in
    points from the top-left corner of its page."""
    out = run_tool(["pdftotext", "-bbox", None, "-"], pdf)
    words = []
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" '
                         r'yMax="([\d.]+)">([^<]*)</word>', out):
        words.append((html.unescape(m.group(5)),) + tuple(float(m.group(i)) for i in range(1, 5)))
    return words


def _marked_content(page):
    """(mcids, problems) of one page: every painting operator must sit inside
    a marked-content sequence with an MCID or inside an artifact."""
    mcids = []
    problems = []
    stack = []  # each entry: ("mcid", n) / ("artifact",) / ("other",)
    for operands, op in pikepdf.parse_content_stream(page):
        name = str(op)
        if name == "BDC":
            tag, props = operands
            if str(tag) == "/Artifact":
                stack.append(("artifact",))
            elif isinstance(props, pikepdf.Dictionary) and "/MCID" in props:
                mcid = int(props.MCID)
                mcids.append(mcid)
                stack.append(("mcid", mcid))
            else:
                stack.append(("other",))
        elif name == "BMC":
            stack.append(("artifact",) if str(operands[0]) == "/Artifact" else ("other",))
        elif name == "EMC":
            if not stack:
                problems.append("EMC without an open marked-content sequence")
            else:
                stack.pop()
        elif name in _PAINT:
            if not any(entry[0] in ("mcid", "artifact") for entry in stack):
                problems.append(f"{name} outside marked content and artifacts")
            if any(entry[0] == "mcid" for entry in stack) and sum(
                1 for entry in stack if entry[0] == "mcid"
            ) > 1:
                problems.append("nested MCID sequences")
    if stack:
        problems.append("unclosed marked-content sequence")
    return mcids, problems


def ua_problems(pdf: bytes, password: str = "") -> list:
    """What keeps the file from being a well-formed PDF/UA-1 document."""
    problems = []
    doc = pikepdf.open(io.BytesIO(pdf), password=password)
    root = doc.Root
    if root.get("/MarkInfo") is None or not bool(root.MarkInfo.get("/Marked", False)):
        problems.append("catalog: /MarkInfo /Marked is not true")
    if "/Lang" not in root:
        problems.append("catalog: no /Lang")
    prefs = root.get("/ViewerPreferences")
    if prefs is None or not bool(prefs.get("/DisplayDocTitle", False)):
        problems.append("catalog: /DisplayDocTitle is not true")
    meta = doc.open_metadata()
    if str(meta.get("{%s}part" % UA_NS, "")) != "1":
        problems.append("metadata: no pdfuaid:part 1")
    if not meta.get("dc:title"):
        problems.append("metadata: no dc:title")
    if "/StructTreeRoot" not in root:
        problems.append("catalog: no /StructTreeRoot")
        return problems
    tree = root.StructTreeRoot

    # Structure elements: walk from the root, collect (page objgen, mcid)
    # and the annotations their object references name.
    claimed = {}
    referenced = {}  # annotation objgen -> (element objgen, its /S, /Pg objgen)
    note_ids = {}
    seen = set()
    stack = [(tree.K, tree)]
    while stack:
        elem, parent = stack.pop()
        if isinstance(elem, pikepdf.Array):
            stack.extend((e, parent) for e in elem)
            continue
        if not isinstance(elem, pikepdf.Dictionary):
            continue
        if elem.objgen in seen:
            problems.append("structure element reached twice")
            continue
        seen.add(elem.objgen)
        if elem.get("/Type") != "/StructElem" or "/S" not in elem:
            problems.append("structure element without /Type /StructElem and /S")
        if elem.get("/P") is None or elem.P.objgen != parent.objgen:
            problems.append(f"{elem.get('/S')}: /P does not point at its parent")
        problems.extend(_element_problems(elem, parent, note_ids))
        kids = elem.get("/K")
        if kids is None:
            continue
        for kid in kids if isinstance(kids, pikepdf.Array) else [kids]:
            if isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/OBJR":
                if kid.get("/Obj") is None:
                    problems.append(f"{elem.get('/S')}: object reference without /Obj")
                    continue
                page = kid.get("/Pg", elem.get("/Pg"))
                referenced[kid.Obj.objgen] = (elem.objgen, str(elem.get("/S")),
                                              None if page is None else page.objgen)
            elif isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/MCR":
                # A marked-content reference names its page, or its element's
                # (ISO 32000-1 §14.7.4.3).
                page = kid.get("/Pg", elem.get("/Pg"))
                if page is None or "/MCID" not in kid:
                    problems.append(f"{elem.S}: marked-content reference without /Pg or /MCID")
                    continue
                problems.extend(_claim(claimed, (page.objgen, int(kid.MCID)), elem))
            elif isinstance(kid, pikepdf.Dictionary):
                stack.append((kid, elem))
            else:
                page = elem.get("/Pg")
                if page is None:
                    problems.append(f"{elem.S}: MCID without /Pg")
                    continue
                problems.extend(_claim(claimed, (page.objgen, int(kid)), elem))
    problems.extend(_id_tree_problems(tree, note_ids))

    # Every MCID of every page is claimed by one element, which the parent
    # tree names for that page.
    nums = tree.ParentTree.Nums
    parent_tree = {int(nums[i]): nums[i + 1] for i in range(0, len(nums), 2)}
    painted = set()
    for index, page in enumerate(doc.pages):
        if "/StructParents" not in page.obj:
            problems.append(f"page {index + 1}: no /StructParents")
            continue
        mcids, page_problems = _marked_content(page)
        problems.extend(f"page {index + 1}: {p}" for p in page_problems)
        array = parent_tree.get(int(page.obj.StructParents))
        if array is None:
            problems.append(f"page {index + 1}: no parent-tree entry")
            continue
        if len(set(mcids)) != len(mcids):
            problems.append(f"page {index + 1}: an MCID is used twice")
        painted.update((page.obj.objgen, m) for m in mcids)
        for mcid in mcids:
            owner = claimed.get((page.obj.objgen, mcid))
            if owner is None:
                problems.append(f"page {index + 1}: MCID {mcid} belongs to no element")
            elif mcid >= len(array) or array[mcid].objgen != owner:
                problems.append(f"page {index + 1}: parent tree disagrees on MCID {mcid}")
        problems.extend(_annotation_problems(index, page, parent_tree, referenced))
    # And the other way: every MCID an element claims is on its page.
    pages = {p.obj.objgen: i + 1 for i, p in enumerate(doc.pages)}
    for (page, mcid) in claimed:
        if (page, mcid) not in painted:
            problems.append(f"page {pages.get(page, '?')}: MCID {mcid} is claimed but not painted")
    return problems


# Where the standard structure types of tables and lists stand (ISO 32000-1
# §14.8.4.3): a row in a table (or its row groups), a cell in a row, an item
# in a list, a label or body in an item.
_PARENTS = {
    "/TR": {"/Table", "/THead", "/TBody", "/TFoot"},
    "/TH": {"/TR"}, "/TD": {"/TR"},
    "/LI": {"/L"},
    "/Lbl": {"/LI"}, "/LBody": {"/LI"},
}


def _claim(claimed, key, elem):
    if key in claimed and claimed[key] != elem.objgen:
        return [f"{elem.S}: MCID {key[1]} is claimed by two elements"]
    claimed[key] = elem.objgen
    return []


def _element_problems(elem, parent, note_ids):
    """Where the element stands, and the attributes PDF/UA-1 asks of it: a
    Scope on every TH (§7.5) and a unique ID on every Note (§7.9)."""
    problems = []
    kind = str(elem.get("/S"))
    parent_kind = str(parent.get("/S")) if parent.get("/Type") == "/StructElem" else None
    if kind in _PARENTS and parent_kind not in _PARENTS[kind]:
        problems.append(f"{kind} stands in {parent_kind}")
    if kind == "/TH":
        attrs = elem.get("/A")
        attrs = attrs if isinstance(attrs, pikepdf.Array) else [attrs] if attrs else []
        if not any(isinstance(a, pikepdf.Dictionary) and a.get("/O") == "/Table"
                   and a.get("/Scope") in ("/Row", "/Column", "/Both") for a in attrs):
            problems.append("TH without a Scope")
    if kind == "/Note":
        ident = elem.get("/ID")
        if ident is None:
            problems.append("Note without an ID")
        elif bytes(ident) in note_ids:
            problems.append(f"Note ID {bytes(ident)!r} used twice")
        else:
            note_ids[bytes(ident)] = elem.objgen
    return problems


def _id_tree_problems(tree, note_ids):
    """Every element identifier is found through the structure tree's ID
    tree (ISO 32000-1 §14.7.2), a name tree: here a single node."""
    if not note_ids:
        return []
    id_tree = tree.get("/IDTree")
    if id_tree is None or "/Names" not in id_tree:
        return ["element identifiers but no /IDTree"]
    names = id_tree.Names
    keys = [bytes(names[i]) for i in range(0, len(names), 2)]
    found = {bytes(names[i]): names[i + 1].objgen for i in range(0, len(names), 2)}
    problems = [] if keys == sorted(keys) else ["/IDTree keys out of order"]
    if found != note_ids:
        problems.append("/IDTree does not map each identifier to its element")
    return problems


def _annotation_problems(index, page, parent_tree, referenced):
    """Every annotation of a page is tagged: its /StructParent resolves, in
    the parent tree, to a Link element whose object reference names it on
    this page; it has a /Contents text; the page's tab order is /S."""
    problems = []
    annots = page.obj.get("/Annots")
    if not annots:
        return problems
    where = f"page {index + 1}"
    if page.obj.get("/Tabs") != "/S":
        problems.append(f"{where}: annotations but no /Tabs /S")
    for annot in annots:
        what = f"{where}: {annot.get('/Subtype')} annotation"
        if not str(annot.get("/Contents", "")).strip():
            problems.append(f"{what} without /Contents")
        if "/StructParent" not in annot:
            problems.append(f"{what} without /StructParent")
            continue
        elem = parent_tree.get(int(annot.StructParent))
        if not isinstance(elem, pikepdf.Dictionary):
            problems.append(f"{what}: /StructParent not in the parent tree")
            continue
        ref = referenced.get(annot.objgen)
        if ref is None:
            problems.append(f"{what}: no structure element refers to it")
        elif ref[0] != elem.objgen:
            problems.append(f"{what}: parent tree disagrees with its object reference")
        elif annot.get("/Subtype") == "/Link" and ref[1] != "/Link":
            problems.append(f"{what} belongs to {ref[1]}, not a Link element")
        elif ref[2] != page.obj.objgen:
            problems.append(f"{what}: object reference names another page")
    return problems


def fonts_problems(pdf: bytes) -> list:
    """Every font embedded, subset and with a ToUnicode map (pdffonts)."""
    out = run_tool(["pdffonts"], pdf)
    problems = []
    for line in out.splitlines()[2:]:
        fields = line.split()
        # name type... emb sub uni object-id
        emb, sub, uni = fields[-5], fields[-4], fields[-3]
        if (emb, sub, uni) != ("yes", "yes", "yes"):
            problems.append(line)
        if not re.match(r"[A-Z]{6}\+", fields[0]):
            problems.append("no subset tag: " + fields[0])
    return problems


def _to_unicode(font) -> dict:
    """A font's ToUnicode map: glyph id -> text."""
    cmap = font.ToUnicode.read_bytes().decode("ascii")
    entries = {}
    for block in re.findall(r"beginbfchar\n(.*?)endbfchar", cmap, re.S):
        for src, dst in re.findall(r"<([0-9A-F]{4})> <([0-9A-F]+)>", block):
            entries[int(src, 16)] = bytes.fromhex(dst).decode("utf-16-be")
    return entries


def to_unicode_maps(pdf: bytes) -> dict:
    """Per embedded font (its BaseFont name), its ToUnicode map read with
    pikepdf: glyph id -> text."""
    doc = pikepdf.open(io.BytesIO(pdf))
    maps = {}
    for obj in doc.objects:
        if not isinstance(obj, pikepdf.Dictionary) or obj.get("/Subtype") != "/Type0":
            continue
        maps[str(obj.BaseFont)[1:]] = _to_unicode(obj)
    return maps


def shown_codes(pdf: bytes, password: str = "") -> list:
    """Per page, the two-byte glyph codes its text operators show, in order,
    each with the MCID of the marked-content sequence around it (None
    outside one), read with pikepdf: [(font resource name, code, mcid)]."""
    doc = pikepdf.open(io.BytesIO(pdf), password=password)
    pages = []
    for page in doc.pages:
        shown = []
        font = None
        stack = []
        for operands, op in pikepdf.parse_content_stream(page):
            name = str(op)
            if name == "Tf":
                font = str(operands[0])
            elif name == "BDC":
                props = operands[1]
                mcid = int(props.MCID) if isinstance(props, pikepdf.Dictionary) and "/MCID" in props else None
                stack.append(mcid)
            elif name == "BMC":
                stack.append(None)
            elif name == "EMC":
                stack.pop()
            elif name in ("Tj", "TJ"):
                items = operands[0] if name == "TJ" else [operands[0]]
                mcid = next((m for m in reversed(stack) if m is not None), None)
                for item in items:
                    if isinstance(item, pikepdf.String):
                        data = bytes(item)
                        for i in range(0, len(data) - 1, 2):
                            shown.append((font, data[i] << 8 | data[i + 1], mcid))
        pages.append(shown)
    return pages


def tagged_text(pdf: bytes) -> list:
    """(structure type, text) of every structure element that owns marked
    content, in tree order: the text a reader of the tagged structure gets,
    the glyphs of its MCIDs decoded with their fonts' ToUnicode maps."""
    doc = pikepdf.open(io.BytesIO(pdf))
    maps = {}
    for page in doc.pages:
        for name, font in page.Resources.Font.items():
            if name not in maps:
                maps[name] = _to_unicode(font)
    pages = shown_codes(pdf)
    page_index = {page.objgen: k for k, page in enumerate(doc.pages)}
    texts = []

    def visit(elem):
        own = ""
        for kid in (elem.K if isinstance(elem.K, pikepdf.Array) else [elem.K]):
            if isinstance(kid, pikepdf.Dictionary) and "/S" in kid:
                visit(kid)
                continue
            page, mcid = elem.get("/Pg"), kid
            if isinstance(kid, pikepdf.Dictionary) and "/MCID" in kid:  # a marked-content reference
                page, mcid = kid.get("/Pg", page), int(kid.MCID)
            if isinstance(mcid, int) and page is not None:
                own += "".join(maps[f].get(c, "") for f, c, m in pages[page_index[page.objgen]]
                               if m == mcid)
        if own:
            texts.append((str(elem.S)[1:], own))

    visit(doc.Root.StructTreeRoot.K)
    return texts
