#!/usr/bin/env python3
"""The precompiled headers of each folder's library and test binary.

pch_headers.py <source root> <output .cmake file>

A folder's files reach most of the standard-library, Qt and GoogleTest headers they parse through the
project's own headers (a dialog's test includes the main window's header, which brings Qt Widgets).
For each folder this follows the project's includes from every source file of its library (*.cpp)
and of its test binary (tests/*.cpp) and keeps the outside headers that at least SHARE of those files
reach: those a precompiled header can parse once for the whole target. Every file still includes what
it uses, and a build without precompiled headers (-DVELMO_PCH=OFF) parses the same headers.

The output sets VELMO_PCH_<folder path with / as _>_lib and ..._tests for cmake/Velmo.cmake; it is
written only when its text changes, so that configuring again rebuilds nothing.
"""
import os
import re
import sys

SHARE = 0.8
# Standard headers, Qt class headers (<QWidget>, <QtCore/QString>) and GoogleTest's: headers whose
# parse is dear and whose meaning does not depend on what a file defines before them. C headers
# (<cstdio> and the like) are cheap and left to each file.
STD = {
    "algorithm", "any", "array", "atomic", "chrono", "concepts", "condition_variable", "deque",
    "exception", "filesystem", "fstream", "functional", "iomanip", "iostream", "istream", "iterator",
    "limits", "list", "map", "memory", "mutex", "numeric", "optional", "ostream", "queue", "random",
    "regex", "set", "shared_mutex", "span", "sstream", "stdexcept", "string", "string_view", "thread",
    "tuple", "type_traits", "typeinfo", "unordered_map", "unordered_set", "utility", "variant", "vector",
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def wanted(name):
    if name in STD or name in ("gtest/gtest.h", "gmock/gmock.h"):
        return True
    return re.fullmatch(r"(Qt\w+/)?Q[A-Z]\w*", name) is not None


def main():
    root, out = sys.argv[1], sys.argv[2]
    files = []
    for top, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith((".", "build")))
        rel = os.path.relpath(top, root)
        for n in names:
            if n.endswith((".cpp", ".h", ".hpp")):
                files.append(os.path.normpath(os.path.join(rel, n)))
    headers = {f for f in files if not f.endswith(".cpp")}
    direct = {}
    for f in files:
        with open(os.path.join(root, f), errors="replace") as fh:
            direct[f] = INCLUDE.findall(fh.read())

    reach = {}

    def closure(f, stack):
        if f in reach:
            return reach[f]
        found = set()
        for kind, name in direct.get(f, []):
            local = os.path.normpath(os.path.join(os.path.dirname(f), name))
            project = local if local in headers else name if name in headers else None
            if project and kind == '"':
                if project not in stack:
                    found |= closure(project, stack | {f})
            elif wanted(name):
                found.add(name)
        reach[f] = found
        return found

    groups = {}
    for f in files:
        if not f.endswith(".cpp"):
            continue
        folder = os.path.dirname(f)
        if os.path.basename(folder) == "tests":
            groups.setdefault((os.path.dirname(folder), "tests"), []).append(f)
        else:
            groups.setdefault((folder, "lib"), []).append(f)

    lines = ["# Written by tools/pch_headers.py at configure time.\n"]
    for (folder, kind), srcs in sorted(groups.items()):
        counts = {}
        for f in srcs:
            for h in closure(f, frozenset()):
                counts[h] = counts.get(h, 0) + 1
        shared = sorted(h for h, n in counts.items() if n >= SHARE * len(srcs))
        key = re.sub(r"\W", "_", folder or "root")
        lines.append("set(VELMO_PCH_%s_%s %s)\n" % (key, kind, " ".join("<%s>" % h for h in shared)))
    text = "".join(lines)
    try:
        with open(out) as fh:
            if fh.read() == text:
                return
    except OSError:
        pass
    with open(out, "w") as fh:
        fh.write(text)


if __name__ == "__main__":
    main()
