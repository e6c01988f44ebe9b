#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""What scripts/check-sizes reports, in a small repository made in a temporary folder: files and
functions at exactly their limits pass, one line more fails, and the exemptions hold."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-sizes')
BODY = '    x();\n'


def function(head, body_lines):
    """A function laid out as clang-format lays it out: head, brace, body, brace."""
    return head + '{\n' + BODY * body_lines + '}\n'


# Line 1: a function of exactly 80 lines; line 82: one of 81, its head on two lines; then a form
# builder and a struct, each of 103 lines.
FUNCTIONS = (function('int Exact()\n', 77) + '\n' +
             function('int Over(int a,\n         int b)\n', 77) + '\n' +
             '// Form builder: one page\n' + function('void Page()\n', 100) + '\n' +
             'struct Big\n{\n' + BODY * 100 + '};\n')


class CheckSizes(unittest.TestCase):
    def test_reports_what_passes_a_limit_and_nothing_at_it(self):
        with tempfile.TemporaryDirectory() as root:
            files = {
                'a/Exact.cpp': 'int y;\n' * 500,
                'a/Unended.h': 'int y;\n' * 499 + 'int y;',  # 500 lines, the last without newline
                'a/Over.h': 'int y;\n' * 501,
                'b/Functions.cpp': FUNCTIONS,
                'b/Notes.txt': 'n\n' * 900,  # not a source
            }
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), 'w') as f:
                    f.write(text)
            subprocess.run(['git', '-C', root, 'init', '-q'], check=True)
            subprocess.run(['git', '-C', root, 'add', '-A'], check=True)
            done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stderr.splitlines(), [
            'check-sizes: a/Over.h: 501 lines (at most 500)',
            'check-sizes: b/Functions.cpp:82: int Over(int a, int b): a function of 81 lines '
            '(at most 80)',
        ])


if __name__ == '__main__':
    unittest.main()
