#!/usr/bin/env python3
"""Fails when two sources that may share a unity unit clash.

Library and test files of one folder are compiled a few at a time as one
translation unit (UnityLibraries.cmake, UnityTests.cmake), so what one file
declares for itself is seen by the files after it. Two files clash when they
give one file-local name (an anonymous-namespace or static helper, a
namespace-scope const, a file-scope alias or using-declaration) different
meanings in the same namespace: the unit either fails to build ("redefinition
of"), or builds and lets a call in one file choose the other's overload. A
file-local name also clashes with a namespace-scope function of the same name
that another file of the folder defines, for the same reason.

Each file keeps its helpers in a namespace named for the file, around its
anonymous namespace (namespace ravelmoss::rainfall { namespace { ... } }),
so its names meet no other file's. A macro a source defines and does not
#undef, and a file-scope "using namespace" in a library source, reach the
files after it and are reported too.

Run from the repository root: python3 cmake/UnityCheck.py [path of ctags]
Needs universal-ctags (Debian: universal-ctags). CTest runs it as UnityClashes.
"""
import collections, os, re, subprocess, sys

ROOTS = ["base", "core", "physics", "platform", "Ravelmoss"]
LISTS = {"cmake/UnityLibraries.cmake": "RAVELMOSS_SOURCES_COMPILED_ALONE",
         "cmake/UnityTests.cmake": "RAVELMOSS_TESTS_COMPILED_ALONE"}
KINDS = set("fvtscgu")  # functions, variables, typedefs, structs, classes, enums, unions


def compiled_alone():
    alone = set()
    for path, name in LISTS.items():
        text = open(path).read()
        m = re.search(r"set\(" + name + r"\b(.*?)\)", text, re.S)
        if m:
            alone |= {w for w in m.group(1).split() if w.endswith(".cpp")}
    return alone


def units():
    """Folder -> the sources that may share a unit (a folder's library files, or its tests)."""
    alone = compiled_alone()
    groups = collections.defaultdict(list)
    for root in ROOTS:
        for folder, _, files in os.walk(root):
            for f in files:
                path = os.path.join(folder, f)
                if f.endswith(".cpp") and path not in alone:
                    groups[folder].append(path)
    return {k: sorted(v) for k, v in groups.items() if len(v) > 1}


def stripped(scope):
    """A namespace scope without its anonymous parts: where the name is found."""
    return "::".join(p for p in scope.split("::") if not p.startswith("__anon"))


def declarations(files, ctags):
    """(folder, scope, name) -> {(file, meaning, local)} for every namespace-scope declaration."""
    found = collections.defaultdict(set)
    tags = subprocess.run([ctags, "-f", "-", "--fields=+Zsn", "--c++-kinds=+fvtscgu", "--extras=-q"] + files,
                          capture_output=True, text=True, check=True).stdout
    for line in tags.splitlines():
        parts = line.split("\t")
        if len(parts) < 4:
            continue
        name, path, kind = parts[0], parts[1], parts[3]
        fields = dict(p.split(":", 1) for p in parts[4:] if ":" in p)
        scope = fields.get("scope", "")
        if kind not in KINDS or name.startswith("__anon") or name.startswith("TEST") or name == "operator":
            continue
        if scope and not scope.startswith("namespace:"):
            continue
        scope = scope[len("namespace:"):]
        local = "file" in fields or "__anon" in scope
        # An alias may be declared again as the same type; anything else is
        # a definition of the file's own.
        meaning = "= " + fields["typeref"] if kind == "t" and "typeref" in fields else path
        found[(os.path.dirname(path), stripped(scope), name)].add((path, meaning, local))
    for f in files:
        scope = []
        depth = 0
        for line in open(f, errors="replace"):
            opened = re.match(r"^\s*(?:inline\s+)?namespace\s*([\w:]*)\s*\{", line)
            if opened:
                scope.append((opened.group(1) or "__anon", depth))
                depth += 1
                continue
            m = re.match(r"^\s*using\s+(?!namespace)([\w:]+)::(\w+)\s*;", line)
            if m and depth == len(scope):
                at = stripped("::".join(s for s, _ in scope))
                meaning = re.sub(r"^(::)?(ravelmoss::)?", "", m.group(1) + "::" + m.group(2))
                found[(os.path.dirname(f), at, m.group(2))].add((f, meaning, True))
            depth += line.count("{") - line.count("}")
            while scope and depth <= scope[-1][1]:
                scope.pop()
            depth = max(depth, 0)
    return found


def leaks(files):
    """Macros left defined, and file-scope using-directives of library sources."""
    found = []
    for f in files:
        text = open(f, errors="replace").read()
        for name in re.findall(r"^\s*#\s*define\s+(\w+)", text, re.M):
            if not re.search(r"^\s*#\s*undef\s+" + name + r"\b", text, re.M):
                found.append(f"{f}: #define {name} without #undef reaches the files after it")
        if "/tests/" not in f:
            for directive in re.findall(r"^using namespace [\w:]+;", text, re.M):
                found.append(f"{f}: a file-scope \"{directive}\" reaches the files after it")
    return found


def main():
    ctags = sys.argv[1] if len(sys.argv) > 1 else "ctags"
    groups = units()
    files = [f for fs in groups.values() for f in fs]
    problems = []
    for (folder, scope, name), uses in sorted(declarations(files, ctags).items()):
        if folder not in groups:
            continue
        meanings = collections.defaultdict(set)
        for path, meaning, local in uses:
            meanings[meaning].add((path, local))
        if len({p for p, _, _ in uses}) < 2 or len(meanings) < 2 or not any(l for _, _, l in uses):
            continue
        where = sorted({p for p, _, _ in uses})
        problems.append(f"{scope + '::' if scope else ''}{name}: " + " ".join(where))
    problems += leaks(files)
    for p in problems:
        print(p)
    if problems:
        print(f"\n{len(problems)} clashes between files that may share a unity unit. Keep a file's helpers in a\n"
              "namespace named for the file, around its anonymous namespace, or share one definition.")
        return 1
    print(f"No clashes among {len(files)} sources in {len(groups)} folders.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
