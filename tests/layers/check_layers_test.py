"""Tests of scripts/check_layers.py on small trees of its own."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_layers  # noqa: E402


def tree(files):
    """A temporary root with `files` ({path: text}) written under it."""
    root = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(root.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return root


def expect_one(test, problems, expected):
    """No problem when `expected` is None, else exactly one that says `expected`."""
    if expected is None:
        test.assertEqual(problems, [])
    else:
        test.assertEqual(len(problems), 1, problems)
        test.assertIn(expected, problems[0])


class IncludeTest(unittest.TestCase):
    CASES = [
        # (file, its include, the problem expected in the report or None)
        ("src/app/setup.cpp", "database/clips.hpp", None),
        ("src/app/windows/popup.cpp", "app/setup.hpp", None),
        ("src/compose/run.cpp", "notch/notch.hpp", None),
        ("src/notch/island.cpp", "config/app_context.hpp", None),
        ("config/app_context.cpp", "updates/minisign.hpp", None),
        ("src/shell/sim/sim_app.cpp", "platform/sim/failures.hpp", None),
        ("src/testhost/main.cpp", "shell/sim/sim_app.hpp", None),
        ("src/quorvel/desktop.cpp", "shell/gtk/gtk_app.hpp", None),
        ("src/app/setup.cpp", "app/setup_steps.hpp", None),
        ("src/app/setup.cpp", "notch/notch.hpp", "up a layer"),
        ("src/app/setup.cpp", "compose/run.hpp", "up a layer"),
        ("src/app/setup.cpp", "app/windows/popup.hpp", "up a layer"),
        ("src/database/clips.cpp", "clipboard/classify.hpp", "up a layer"),
        ("src/util/clock.cpp", "shell/shell.hpp", "up a layer"),
        ("src/shell/gtk/gtk_app.cpp", "app/setup.hpp", "up a layer"),
        ("config/app_context.cpp", "app/setup.hpp", "up a layer"),
        ("src/compose/run.cpp", "testhost/serve.hpp", "up a layer"),
        ("src/platform/sim/sim_platform.cpp", "shell/sim/sim_app.hpp", "up a layer"),
        ("src/shell/bridge.cpp", "platform/pasteboard.hpp", "sideways"),
        ("src/database/clips.cpp", "updates/semver.hpp", "sideways"),
        ("src/testhost/main.cpp", "quorvel/desktop.hpp", "sideways"),
        ("src/shell/gtk/tray.cpp", "platform/x11/keys.hpp", "sideways"),
        ("src/clipboard/watcher.cpp", "platform/x11/clipboard.hpp", "into an implementation"),
        ("src/compose/run.cpp", "shell/sim/sim_app.hpp", "into an implementation"),
        ("src/notch/island.cpp", "shell/gtk/gtk_app.hpp", "into an implementation"),
        ("src/app/newpart/thing.cpp", "app/setup.hpp", "folder has no layer"),
        ("src/app/setup.cpp", "app/newpart/thing.hpp", "folder has no layer"),
    ]

    def test_cases(self):
        for path, include, expected in self.CASES:
            with self.subTest(path=path, include=include):
                with tree({path: f'#include <vector>\n  #  include "{include}"  // why\n'}) as root:
                    problems = check_layers.include_problems(root)
                expect_one(self, problems, expected)

    def test_report_names_the_file_and_line(self):
        with tree({"src/app/setup.cpp": '// head\n\n#include "notch/notch.hpp"\n'}) as root:
            self.assertEqual(check_layers.include_problems(root),
                             ["src/app/setup.cpp:3: app includes notch/notch.hpp (notch): up a layer"])

    def test_headers_beside_the_file_and_foreign_ones_are_left_alone(self):
        files = {"src/platform/wayland/data_control.cpp":
                 '#include "ext-data-control-v1-client-protocol.h"\n#include "nlohmann/json.hpp"\n'}
        with tree(files) as root:
            self.assertEqual(check_layers.include_problems(root), [])

    def test_every_file_is_read(self):
        files = {"src/app/a.hpp": '#include "notch/x.hpp"\n', "src/util/deep.inc": '#include "app/a.hpp"\n',
                 "src/app/fine.cpp": '#include "util/clock.hpp"\n'}
        with tree(files) as root:
            problems = check_layers.include_problems(root)
        self.assertEqual(len(problems), 2, problems)


class GraphvizTest(unittest.TestCase):
    CASES = [
        # (edge comment as cmake --graphviz writes it, problem expected or None)
        ("quorvel_notch -> quorvel_app", None),
        ("quorvel-testhost -> quorvel_platform_sim", None),
        ("quorvel_desktop -> quorvel_shell_gtk", None),
        ("quorvel_database -> quorvel_sqlite", None),
        ("test_app -> quorvel_notch", None),
        ("quorvel_app -> Threads::Threads", None),
        ("quorvel_app -> quorvel_notch", "up a layer"),
        ("quorvel_config -> quorvel_compose", "up a layer"),
        ("quorvel_shell -> quorvel_platform", "sideways"),
        ("quorvel_compose -> quorvel_shell_gtk", "into an implementation"),
        ("quorvel_app -> quorvel_new_thing", "has no layer"),
    ]

    def test_cases(self):
        for edge, expected in self.CASES:
            with self.subTest(edge=edge):
                with tempfile.TemporaryDirectory() as folder:
                    dot = os.path.join(folder, "targets.dot")
                    with open(dot, "w", encoding="utf-8") as f:
                        f.write('digraph "x" {\n  "node0" [ label = "a", shape = box ];\n')
                        f.write(f'    "node0" -> "node1" [ style = dotted ] // {edge}\n}}\n')
                    problems = check_layers.graphviz_problems(dot)
                expect_one(self, problems, expected)


class DepsTest(unittest.TestCase):
    ROOT = "/r"
    BUILD = "/r/build"

    def deps(self, *entries):
        """`ninja -t deps` text: for each object, its source, then what it read."""
        out = []
        for source, *read in entries:
            out.append("src/CMakeFiles/x.dir/o.cpp.o: #deps 3, deps mtime 1 (VALID)")
            out += ["    " + p for p in (source, *read)]
            out.append("")
        return "\n".join(out)

    def test_cases(self):
        cases = [
            # (source, files it read, problem expected or None)
            ("../src/notch/island.cpp", ["include/quorvel_app/app/setup.hpp", "/usr/include/stdio.h"], None),
            ("../config/app_context.cpp", ["../src/updates/minisign.hpp"], None),
            ("../tests/app/app_test.cpp", ["include/quorvel_notch/notch/island.hpp"], None),
            ("../src/app/setup.cpp", ["generated/build_settings.hpp", "include/quorvel_notch/notch/island.hpp"],
             "app/setup.cpp reads notch/island.hpp (notch) in the build: up a layer"),
            ("/r/src/database/clips.cpp", ["/r/src/shell/sim/sim_app.hpp"], "into an implementation"),
        ]
        for source, read, expected in cases:
            with self.subTest(source=source, read=read):
                problems = check_layers.deps_problems(self.deps((source, *read)), self.ROOT, self.BUILD)
                expect_one(self, problems, expected)

    def test_each_object_is_judged_by_its_own_source(self):
        text = self.deps(("../src/notch/island.cpp", "include/quorvel_app/app/setup.hpp"),
                         ("../src/database/clips.cpp", "include/quorvel_app/app/setup.hpp"))
        self.assertEqual(check_layers.deps_problems(text, self.ROOT, self.BUILD),
                         ["database/clips.cpp reads app/setup.hpp (app) in the build: up a layer"])


class TreeTest(unittest.TestCase):
    def test_the_program_itself(self):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        self.assertEqual(check_layers.include_problems(root), [])

    def test_exit_status(self):
        with tree({"src/app/setup.cpp": '#include "notch/notch.hpp"\n'}) as root:
            self.assertEqual(check_layers.main(["--root", root]), 1)
        with tree({"src/notch/notch.cpp": '#include "app/setup.hpp"\n'}) as root:
            self.assertEqual(check_layers.main(["--root", root]), 0)


if __name__ == "__main__":
    unittest.main()
