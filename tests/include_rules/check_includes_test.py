#!/usr/bin/env python3
"""The include checker on a small tree of layers (fake_tree/), configured with
the application's cmake/layers.cmake: each case adds one include to one file
of a fresh copy and expects the checker to name that file and line, or to
stay quiet.

    check_includes_test.py --checker C --cmake CMAKE --generator G --layers CMAKE_DIR --tree FAKE_TREE
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# (name, file below src/, the line added at its end, what the report says;
# None: the checker stays quiet)
CASES = [
    # Compiled today: each reaches its own folder's file or goes up the tree.
    ('records reach a command from their own folder', 'launcher/mod/settings.cpp', '#include "session.h"',
     '#include "session.h" reaches src/launcher/mod/session.h of vessmark_launcher_mod, '
     'which vessmark_launcher_records does not link'),
    ('a rule reaches the wiring from its own folder', 'main/window_control_rules.cpp', '#include "page_bridge.h"',
     '#include "page_bridge.h" reaches src/main/page_bridge.h of vessmark_main, '
     'which vessmark_main_rules does not link'),
    ('the framework goes up to the configuration', 'framework/state.cpp', '#include "../config/command_set.h"',
     '#include "../config/command_set.h" reaches src/config/command_set.h of vessmark_config, '
     'which vessmark_framework does not link'),
    ('the framework reaches its services through its own root', 'framework/app.h',
     '#include "framework/services/deep_link.h"',
     'reaches src/framework/services/deep_link.h of vessmark_framework_services, '
     'which vessmark_framework does not link'),
    ('a path through a root\'s link and up', 'framework/state.cpp', '#include "framework/../config/command_set.h"',
     'reaches src/config/command_set.h of vessmark_config, which vessmark_framework does not link'),
    # The compiler refuses these too; the checker names the layer.
    ('a rule header includes the wiring', 'main/window_control_rules.h', '#include "main/page_bridge.h"',
     'reaches src/main/page_bridge.h of vessmark_main, which vessmark_main_rules does not link'),
    ('angle brackets of our own', 'main/window_control_rules.cpp', '#include <main/page_bridge.h>',
     '#include <main/page_bridge.h> reaches src/main/page_bridge.h of vessmark_main'),
    ('a layer below includes one above', 'base/result.h', '#include "framework/app.h"',
     'reaches src/framework/app.h of vessmark_framework, which vessmark_base does not link'),
    # What the layers allow.
    ('the wiring includes the rules from its own folder', 'main/page_bridge.cpp', '#include "window_control_rules.h"',
     None),
    ('the commands include the records from their folder', 'launcher/mod/session.cpp', '#include "settings.h"', None),
    ('a file made in the records\' root', 'launcher/mod/settings.cpp', '#include "launcher/mod/settings_limits.h"',
     None),
    ('a link further down, through the layer between', 'launcher/mod/session.cpp', '#include "framework/app.h"',
     None),
    ('a system header', 'base/result.h', '#include <vector>', None),
    ('a header none of ours', 'base/result.h', '#include "nlohmann/json.hpp"', None),
    ('an include inside a comment', 'base/result.h', '/* Not so:\n#include "framework/app.h"\n*/', None),
]


class CheckerCases(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix='vm-include-rules-')
        cls.tree = os.path.join(cls.work, 'tree')
        shutil.copytree(ARGS.tree, cls.tree)
        build = os.path.join(cls.work, 'build')
        configured = subprocess.run(
            [ARGS.cmake, '-S', cls.tree, '-B', build, '-G', ARGS.generator, f'-DVESSMARK_CMAKE_DIR={ARGS.layers}'],
            capture_output=True, text=True)
        if configured.returncode != 0:
            raise RuntimeError('the fake tree does not configure:\n' + configured.stdout + configured.stderr)
        cls.table = os.path.join(build, 'include_table.json')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def check(self):
        run = subprocess.run([sys.executable, ARGS.checker, self.table], capture_output=True, text=True)
        return run.returncode, run.stdout + run.stderr

    def test_the_tree_as_it_stands_passes(self):
        code, output = self.check()
        self.assertEqual(code, 0, output)
        self.assertEqual(output, '')

    def test_each_added_include(self):
        for name, file, line, expected in CASES:
            with self.subTest(name):
                path = os.path.join(self.tree, 'src', file)
                with open(path, encoding='utf-8') as original:
                    before = original.read()
                number = before.count('\n') + 1
                try:
                    with open(path, 'w', encoding='utf-8') as changed:
                        changed.write(before + line + '\n')
                    code, output = self.check()
                finally:
                    with open(path, 'w', encoding='utf-8') as restored:
                        restored.write(before)
                if expected is None:
                    self.assertEqual(code, 0, output)
                    continue
                self.assertEqual(code, 1, output)
                reports = [l for l in output.splitlines() if l.startswith('src/')]
                self.assertEqual(len(reports), 1, output)
                self.assertTrue(reports[0].startswith(f'src/{file}:{number}: '), output)
                self.assertIn(expected, reports[0])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ('--checker', '--cmake', '--generator', '--layers', '--tree'):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
