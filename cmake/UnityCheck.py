#!/usr/bin/env python3
"""Finds library sources that must not share a unit with a neighbour.

Files of one folder are compiled together (UnityLibraries.cmake). Two files
that give one file-local name (an anonymous-namespace or static helper, a
file-scope alias or using-declaration) different meanings either fail to
build together or, worse, build and let a call in one choose the other's
overload. This lists every such name per folder and the fewest files to
compile alone so that no two clashing files remain; it also lists the files
that open a namespace ("using namespace") for the files after them.

Run from the repository root: python3 cmake/UnityCheck.py
Needs universal-ctags (Debian: universal-ctags).
"""
import collections, itertools, os, re, subprocess, sys

ROOTS = ["base", "core", "physics", "platform", "Ravelmoss"]


def sources():
    found = []
    for root in ROOTS:
        for folder, _, files in os.walk(root):
            if re.search(r"(^|/)tests(/|$)", folder):
                continue
            found += [os.path.join(folder, f) for f in files if f.endswith(".cpp")]
    return sorted(found)


def local_names(files):
    """(folder, name) -> {(file, meaning)}; a file's own definition means itself."""
    names = collections.defaultdict(set)
    tags = subprocess.run(["ctags", "-f", "-", "--fields=+Zsn", "--c++-kinds=+fvtsgecud", "--extras=-q"] + files,
                          capture_output=True, text=True, check=True).stdout
    for line in tags.splitlines():
        parts = line.split("\t")
        name, f, kind = parts[0], parts[1], parts[3] if len(parts) > 3 else ""
        fields = dict(p.split(":", 1) for p in parts[4:] if ":" in p)
        scope = fields.get("scope", "")
        if name.startswith("__anon") or kind == "n" or (scope and not scope.startswith("namespace:")):
            continue
        inner = scope[len("namespace:"):].split("::")[-1] if scope else ""
        static = re.search(r"/\^\s*(static|constexpr|const)\b", line) is not None
        if inner.startswith("__anon") or static or kind == "t":
            names[(os.path.dirname(f), name)].add((f, f))
    for f in files:
        depth = 0
        for line in open(f, errors="replace"):
            m = re.match(r"^\s*using\s+(?!namespace)([\w:]+)::(\w+)\s*;", line)
            if m and depth == 0:
                meaning = re.sub(r"^(::)?(ravelmoss::)?", "", m.group(1) + "::" + m.group(2))
                names[(os.path.dirname(f), m.group(2))].add((f, meaning))
            if not re.match(r"^\s*(namespace\b|extern \"C\")", line):
                depth = max(depth + line.count("{") - line.count("}"), 0)
    return names


def main():
    files = sources()
    clashes = collections.defaultdict(set)
    for (folder, name), uses in sorted(local_names(files).items()):
        for (a, ma), (b, mb) in itertools.combinations(sorted(uses), 2):
            if a != b and ma != mb:
                clashes[a].add(b)
                clashes[b].add(a)
                print(f"{name}: {a} {b}")
    alone = []
    while any(clashes.values()):
        worst = max(sorted(clashes), key=lambda f: len(clashes[f]))
        alone.append(worst)
        for other in clashes.pop(worst):
            clashes[other].discard(worst)
    opening = [f for f in files if re.search(r"^using namespace \w[\w:]*;", open(f, errors="replace").read(), re.M)]
    print("\nCompile alone:")
    for f in sorted(set(alone + opening)):
        print("  " + f)


if __name__ == "__main__":
    sys.exit(main())
