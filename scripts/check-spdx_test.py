#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""What scripts/check-spdx --add writes into each kind of file, in a small repository made in a
temporary folder, and that the check then passes and a second run changes nothing."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-spdx')
LINE = 'SPDX-License-Identifier: BSD-3-Clause'

# path: (bytes before, bytes after --add, executable); None after: not a source, left alone.
FILES = {
    'a/Fit.h': (b'#pragma once\nint f();\n', b'// ' + LINE.encode() + b'\n#pragma once\nint f();\n',
                False),
    'a/Fit.cpp': (b'#include "Fit.h"\r\nint f() { return 1; }\r\n',
                  b'// ' + LINE.encode() + b'\r\n#include "Fit.h"\r\nint f() { return 1; }\r\n',
                  False),
    'CMakeLists.txt': (b'project(p)\n', b'# ' + LINE.encode() + b'\nproject(p)\n', False),
    'cmake/Check.cmake': (b'', b'# ' + LINE.encode() + b'\n', False),
    # The "#!" line stays first, and a Python encoding line stays within the first two.
    'scripts/run': (b'#!/usr/bin/env bash\necho\n',
                    b'#!/usr/bin/env bash\n# ' + LINE.encode() + b'\necho\n', True),
    'scripts/tool': (b'#!/usr/bin/env python3\n# -*- coding: latin-1 -*-\nprint(1)\n',
                     b'#!/usr/bin/env python3\n# -*- coding: latin-1 -*-\n# ' + LINE.encode() +
                     b'\nprint(1)\n', True),
    'scripts/only-shebang': (b'#!/bin/sh', b'#!/bin/sh\n# ' + LINE.encode() + b'\n', True),
    'scripts/lib.py': (b'x = 1\n', b'# ' + LINE.encode() + b'\nx = 1\n', False),
    'scripts/jobs.sh': (b'jobs=1\n', b'# ' + LINE.encode() + b'\njobs=1\n', False),
    # Data: a fixture without an extension, a document, a picture's bytes.
    'fuzz/seed': (b'#?RADIANCE\n', None, False),
    'README.md': (b'# Title\n', None, False),
    'samples/a.bmp': (b'BM\x00\x01', None, False),
}


def git(root, *args):
    subprocess.run(['git', '-C', root, *args], check=True, capture_output=True)


def run(root, *args):
    done = subprocess.run([sys.executable, SCRIPT, '--root', root, *args], capture_output=True,
                          text=True)
    return done.returncode, done.stdout, done.stderr


class CheckSpdx(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = self.folder.name
        git(self.root, 'init', '-q')
        for path, (before, _, executable) in FILES.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'wb') as f:
                f.write(before)
            os.chmod(full, 0o755 if executable else 0o644)
        git(self.root, 'add', '-A')

    def tearDown(self):
        self.folder.cleanup()

    def read(self, path):
        with open(os.path.join(self.root, path), 'rb') as f:
            return f.read()

    def test_check_names_every_source_without_the_line(self):
        code, _, err = run(self.root)
        self.assertEqual(code, 1)
        named = sorted(line.strip() for line in err.splitlines()[1:])
        self.assertEqual(named, sorted(p for p, (_, after, _) in FILES.items() if after))

    def test_add_writes_the_line_after_what_must_stay_first_and_only_once(self):
        code, _, _ = run(self.root, '--add')
        self.assertEqual(code, 0)
        for path, (before, after, executable) in FILES.items():
            with self.subTest(path=path):
                self.assertEqual(self.read(path), after if after is not None else before)
                mode = os.stat(os.path.join(self.root, path)).st_mode & 0o777
                self.assertEqual(mode, 0o755 if executable else 0o644)
        first = {path: self.read(path) for path in FILES}
        code, out, err = run(self.root, '--add')
        self.assertEqual((code, err), (0, ''))
        self.assertNotIn('added', out)
        self.assertEqual({path: self.read(path) for path in FILES}, first)
        self.assertEqual(run(self.root)[0], 0)

    def test_another_licence_is_reported_not_replaced(self):
        text = b'// SPDX-License-Identifier: MIT\nint g();\n'
        with open(os.path.join(self.root, 'a/Other.h'), 'wb') as f:
            f.write(text)
        git(self.root, 'add', '-A')
        code, _, err = run(self.root, '--add')
        self.assertEqual(code, 1)
        self.assertIn('a/Other.h: names MIT, not BSD-3-Clause', err)
        self.assertEqual(self.read('a/Other.h'), text)

    def test_a_tracked_link_is_left_a_link(self):
        # Listed before its target, so that the target has no line yet when the link comes.
        os.symlink('Fit.h', os.path.join(self.root, 'a/Alias.h'))
        git(self.root, 'add', '-A')
        run(self.root, '--add')
        self.assertEqual(os.readlink(os.path.join(self.root, 'a/Alias.h')), 'Fit.h')
        self.assertEqual(self.read('a/Fit.h'), FILES['a/Fit.h'][1])

    def test_untracked_files_are_not_touched(self):
        with open(os.path.join(self.root, 'a/New.cpp'), 'wb') as f:
            f.write(b'int h();\n')
        run(self.root, '--add')
        self.assertEqual(self.read('a/New.cpp'), b'int h();\n')


if __name__ == '__main__':
    unittest.main()
