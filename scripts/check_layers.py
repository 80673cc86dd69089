#!/usr/bin/env python3
"""Checks that every arrow between the program's modules goes down the layers.

Reads the #include "..." lines of src/ and config/; with --build, every header that each
object of the program was compiled with (`ninja -t deps`, transitive); with --graphviz, the
link edges of a `cmake --graphviz` file. An include or a link fails when it goes
  - up: into a module of a higher layer;
  - sideways: into another module of the same layer;
  - into an implementation (shell/sim, shell/gtk, platform/x11, ...) from anything but an
    implementation or a program: the core talks to the shell and platform interfaces only.
A folder of src/ or a quorvel_* library missing from the table below fails too, so a new
module is given its place.

usage: check_layers.py [--root DIR] [--build DIR] [--graphviz FILE.dot]
"""

import argparse
import os
import re
import subprocess
import sys
from dataclasses import dataclass


@dataclass(frozen=True)
class Module:
    name: str  # folder under src/ ("config" is the top-level config/)
    rank: int  # higher layers include lower ones
    kind: str  # "base", "interface", "implementation", "core" or "program"
    targets: tuple = ()


# The layers, lowest first (src/CMakeLists.txt builds them in this order).
MODULES = [
    Module("util", 0, "base", ("quorvel_util", "quorvel_sqlite", "quorvel_embed")),
    Module("shell", 10, "interface", ("quorvel_shell",)),
    Module("platform", 10, "interface", ("quorvel_platform",)),
    Module("shell/gtk", 12, "implementation", ("quorvel_shell_gtk",)),
    Module("shell/gtk/web_process", 12, "implementation", ("quorvel_web_process",)),
    Module("platform/x11", 12, "implementation", ("quorvel_platform_x11",)),
    Module("platform/wayland", 12, "implementation", ("quorvel_platform_wayland",)),
    Module("platform/portal", 12, "implementation", ("quorvel_platform_portal",)),
    Module("platform/sim", 12, "implementation", ("quorvel_platform_sim",)),
    Module("shell/sim", 14, "implementation", ("quorvel_shell_sim",)),
    Module("shell/gtk/automation", 14, "implementation",
           ("quorvel_shell_gtk_automation", "quorvel_gallery_assets")),
    Module("database", 20, "core", ("quorvel_database",)),
    Module("updates", 20, "core", ("quorvel_updates",)),
    Module("clipboard", 30, "core", ("quorvel_clipboard",)),
    Module("config", 30, "core", ("quorvel_config",)),
    Module("app", 40, "core", ("quorvel_app",)),
    Module("app/windows", 50, "core", ("quorvel_app_windows",)),
    Module("app/shortcuts", 60, "core", ("quorvel_app_shortcuts",)),
    Module("notch", 70, "core", ("quorvel_notch",)),
    Module("compose", 80, "core", ("quorvel_compose",)),
    Module("(core)", 85, "core", ("quorvel_core",)),
    Module("quorvel", 90, "program", ("quorvel", "quorvel_desktop", "quorvel-automation")),
    Module("testhost", 90, "program", ("quorvel-testhost",)),
]

BY_FOLDER = {m.name: m for m in MODULES}
BY_TARGET = {t: m for m in MODULES for t in m.targets}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".c", ".inc")
# The folders of the tree that hold modules, and how their files are included.
TREES = (("src", ""), ("config", "config/"))


def module_of(path):
    """The module of a file's path under src/ ("app/windows/popup.hpp"): its folder's."""
    return BY_FOLDER.get(os.path.dirname(path))


def ours(path):
    """Whether an include path names a folder of src/ or config/."""
    top = path.split("/")[0]
    return any(m.name.split("/")[0] == top for m in MODULES)


def arrow_problem(source, target):
    """Why an arrow from module `source` to module `target` is not allowed, or None."""
    if source is target:
        return None
    if target.kind == "implementation" and source.kind not in ("implementation", "program"):
        return "into an implementation"
    if target.rank > source.rank:
        return "up a layer"
    if target.rank == source.rank:
        return "sideways"
    return None


def source_files(root):
    """(path relative to src/, absolute path) of every source file of src/ and config/."""
    for tree, prefix in TREES:
        top = os.path.join(root, tree)
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(folder, name)
                    yield prefix + os.path.relpath(full, top).replace(os.sep, "/"), full


def include_problems(root):
    problems = []
    unplaced = set()
    for rel, full in source_files(root):
        source = module_of(rel)
        if source is None:
            unplaced.add(os.path.dirname(rel))
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match or "/" not in match.group(1):
                    continue  # a header beside the file (generated protocol code)
                included = match.group(1)
                target = module_of(included)
                if target is None:
                    if ours(included):
                        unplaced.add(os.path.dirname(included))
                    continue  # otherwise not one of ours
                why = arrow_problem(source, target)
                if why:
                    where = os.path.relpath(full, root).replace(os.sep, "/")
                    problems.append(f"{where}:{number}: {source.name} includes {included} ({target.name}): {why}")
    for folder in sorted(unplaced):
        problems.append(f"{folder or 'src'}/: folder has no layer (add it to MODULES in scripts/check_layers.py)")
    return problems


def tree_path(path, root, build):
    """A dependency path of the build as it is included ("app/setup.hpp"), or None."""
    full = os.path.normpath(os.path.join(build, path))
    include = os.path.join(os.path.normpath(build), "include") + os.sep
    if full.startswith(include):  # include/<target>/<folder>/<name>: a module's exported header
        return full[len(include):].split(os.sep, 1)[-1].replace(os.sep, "/")
    for tree, prefix in TREES:
        top = os.path.normpath(os.path.join(root, tree)) + os.sep
        if full.startswith(top):
            return prefix + full[len(top):].replace(os.sep, "/")
    return None


def deps_problems(deps_text, root, build):
    """Problems in `ninja -t deps` output: each object's source, then every file it read."""
    problems = set()
    source = None
    expect_source = False
    for line in deps_text.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            expect_source, source = True, None
            continue
        path = tree_path(line.strip(), root, build)
        if expect_source:
            expect_source = False
            source = module_of(path) if path else None
            name = path
            continue
        target = module_of(path) if source and path else None
        why = arrow_problem(source, target) if target else None
        if why:
            problems.add(f"{name} reads {path} ({target.name}) in the build: {why}")
    return sorted(problems)


EDGE = re.compile(r'//\s*(\S+)\s*->\s*(\S+)\s*$')


def graphviz_problems(dot_path):
    problems = []
    with open(dot_path, encoding="utf-8") as f:
        for line in f:
            match = EDGE.search(line)
            if not match:
                continue
            a, b = match.groups()
            for name in (a, b):
                if name.startswith("quorvel_") and name not in BY_TARGET:
                    problems.append(f"target {name} has no layer (add it to MODULES in scripts/check_layers.py)")
            source, target = BY_TARGET.get(a), BY_TARGET.get(b)
            if source is None or target is None:
                continue  # tests, tools and system libraries
            why = arrow_problem(source, target)
            if why:
                problems.append(f"target {a} links {b}: {why}")
    return sorted(set(problems))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--build", help="a Ninja build folder of the tree, built")
    parser.add_argument("--graphviz", help="a file written by cmake --graphviz")
    args = parser.parse_args(argv)
    problems = include_problems(args.root)
    if args.build:
        deps = subprocess.run(["ninja", "-C", args.build, "-t", "deps"], check=True, capture_output=True, text=True)
        problems += deps_problems(deps.stdout, os.path.abspath(args.root), os.path.abspath(args.build))
    if args.graphviz:
        problems += graphviz_problems(args.graphviz)
    for p in problems:
        print(p)
    checked = "includes" + (", the build's headers" if args.build else "") + (
        " and target links" if args.graphviz else "")
    if problems:
        print(f"check_layers: {len(problems)} arrow(s) against the layers in the {checked}")
        return 1
    print(f"check_layers: the {checked} of src/ all go down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
