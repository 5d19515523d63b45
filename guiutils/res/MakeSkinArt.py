#!/usr/bin/python3
"""Turns the skin's role table (SkinTable.tsv) into what the program compiles in.

  MakeSkinArt.py table TSV OUT.cpp
      the table's rows as C++ (guiutils/SkinTable.h's kSkinRows), a build step;
  MakeSkinArt.py art TSV COUNTRIES OUTDIR
      at configure time: the icon theme's SVGs that the rows name, at 16, 22 and 32 px with links
      resolved, under OUTDIR/icons/breeze-dark/ with a theme index of those folders only; the flag of
      every ISO code of the country table (COUNTRIES, model/CountryTable.cpp) under OUTDIR/flags/; the
      fonts under OUTDIR/fonts/; and OUTDIR/skin_art.qrc listing all of them. Writes a file only when
      its bytes change, so that a second configure rebuilds nothing.
"""
import os
import re
import sys

THEME = "/usr/share/icons/breeze-dark"
FLAGS = "/usr/share/flags/countries/16x11"
FONTS = ["/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
         "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
         "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"]
SIZES = (16, 22, 32)
KINDS = {"gif": "SkinKind::Gif", "ico": "SkinKind::Icon"}
ROLES = {"glyph": "Glyph", "ink": "Ink", "picture": "Picture", "button": "Button", "plate": "Plate", "tile": "Tile", "panel": "Panel", "veil": "Veil",
         "check": "Check", "key": "Key", "badge": "Badge", "wordmark": "Wordmark", "silhouette": "Silhouette",
         "spinner": "Spinner", "recdot": "RecordDot", "ringing": "Ringing", "cells": "Cells", "header": "Header",
         "flags": "Flags"}


def Rows(path):
    rows = []
    with open(path, encoding="utf-8") as table:
        for n, line in enumerate(table, 1):
            if not line.strip() or line.startswith("#"):
                continue
            cols = line.rstrip("\n").split("\t")
            if len(cols) != 8 or cols[5] not in ROLES:
                sys.exit("%s:%d: expected number, kind, width, height, frames, role, icons, note" % (path, n))
            number, kind, width, height, frames, role, icons, note = cols
            rows.append((int(number), kind, int(width), int(height), int(frames), role, "" if icons == "-" else icons))
    return rows


def WriteIfChanged(path, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def Table(tsv, out):
    lines = ["// Made from guiutils/res/SkinTable.tsv by MakeSkinArt.py.", '#include "guiutils/SkinTable.h"', "",
             "const SkinRow kSkinRows[] = {"]
    for number, kind, width, height, frames, role, icons in Rows(tsv):
        lines.append('    {%d, %s, %d, %d, %d, SkinRole::%s, "%s"},' % (
            number, KINDS.get(kind, "SkinKind::Png"), width, height, frames, ROLES[role], icons))
    lines += ["};", "const size_t kSkinRowCount = sizeof(kSkinRows) / sizeof(kSkinRows[0]);", ""]
    WriteIfChanged(out, "\n".join(lines))


def IconFiles(rows):
    """(theme-relative path, real file) of every size of every name the rows use that the theme has."""
    names = set()
    for *_, role, icons in rows:
        if role in ("badge", "wordmark"):
            continue
        for cell in icons.split(","):
            names.update(n.rstrip("~") for n in cell.split("|") if n)
    found = []
    for context in sorted(os.listdir(THEME)):
        for size in SIZES:
            folder = os.path.join(THEME, context, str(size))
            for name in sorted(names):
                path = os.path.join(folder, name + ".svg")
                if os.path.exists(path):
                    found.append(("%s/%d/%s.svg" % (context, size, name), os.path.realpath(path)))
    return found


def Art(tsv, countries, outdir):
    rows = Rows(tsv)
    files = []
    icons = IconFiles(rows)
    folders = sorted({os.path.dirname(rel) for rel, _ in icons})
    for rel, real in icons:
        with open(real, "rb") as f:
            WriteIfChanged(os.path.join(outdir, "icons/breeze-dark", rel), f.read())
        files.append("icons/breeze-dark/" + rel)
    index = ["[Icon Theme]", "Name=Breeze Dark", "Comment=The icons Velmo ships (breeze-dark, LGPL-3+)",
             "Directories=" + ",".join(folders), ""]
    for folder in folders:
        context, size = folder.split("/")
        index += ["[%s]" % folder, "Size=%s" % size, "Type=Fixed", "Context=%s" % context.capitalize(), ""]
    WriteIfChanged(os.path.join(outdir, "icons/breeze-dark/index.theme"), "\n".join(index))
    files.append("icons/breeze-dark/index.theme")
    with open(countries, encoding="utf-8") as f:
        codes = sorted(set(re.findall(r'\{u"([A-Z]{2})", u"', f.read())))
    for code in codes:
        path = os.path.join(FLAGS, code.lower() + ".png")
        if os.path.exists(path):
            with open(path, "rb") as f:
                WriteIfChanged(os.path.join(outdir, "flags", code.lower() + ".png"), f.read())
            files.append("flags/" + code.lower() + ".png")
    for font in FONTS:
        with open(font, "rb") as f:
            WriteIfChanged(os.path.join(outdir, "fonts", os.path.basename(font)), f.read())
        files.append("fonts/" + os.path.basename(font))
    qrc = '<RCC><qresource prefix="/">\n' + "".join("<file>%s</file>\n" % f for f in files) + "</qresource></RCC>\n"
    WriteIfChanged(os.path.join(outdir, "skin_art.qrc"), qrc)


def Main():
    if len(sys.argv) == 4 and sys.argv[1] == "table":
        Table(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "art":
        Art(sys.argv[2], sys.argv[3], sys.argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    Main()
