#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The faults scripts/check-includes finds, each in a small tree made in a temporary folder."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check-includes')


def run(files):
    """The exit status and standard error of the script on a tree of files (path: text)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckIncludes(unittest.TestCase):
    def test_faults(self):
        code = {
            'platform/Text.h': '#pragma once\n',
            'vistrel/geometry/Fit.h': '#include "platform/Text.h"\n',
            'vistrel/geometry/Fit.cpp': '#include "Fit.h"\n',
        }
        cases = [
            ('a clean tree', {}, []),
            # Test support includes the code, the code's tests include the support: no cycle.
            ('tests through their support',
             {'testing/Scene.h': '#include "vistrel/geometry/Fit.h"\n',
              'vistrel/geometry/Fit_test.cpp': '#include "Fit.h"\n#include "testing/Scene.h"\n',
              'vistrel/geometry/Fit_bench.cpp': '#include "testing/Scene.h"\n'}, []),
            ('a cycle through a third folder',
             {'platform/Text.cpp': '#include <vector>\n#include "../vistrel/export/Json.h"\n',
              'vistrel/export/Json.h': '#include "vistrel/geometry/Fit.h"\n'},
             ['the folders include each other: platform -> vistrel/export -> vistrel/geometry '
              '-> platform',
              'platform/Text.cpp:2: #include "../vistrel/export/Json.h"',
              'vistrel/geometry/Fit.h:1: #include "platform/Text.h"']),
            ('a cycle through the tests is one',
             {'testing/Scene.h': '#include "vistrel/geometry/Fit.h"\n',
              'vistrel/geometry/Fit.cpp': '#include "testing/Scene.h"\n'},
             ['the folders include each other: testing -> vistrel/geometry -> testing']),
            ('one product reaching into the other',
             {'merivon/Count_test.cpp': '#include "vistrel/geometry/Fit.h"\n'},
             ['merivon/Count_test.cpp:1: #include "vistrel/geometry/Fit.h": a file of merivon/ '
              'includes one of vistrel/']),
            ('the command line used as a library',
             {'vistrel/cli/Command.h': '#include "vistrel/geometry/Fit.h"\n',
              'vistrel/shell/Window.cpp': '#include "vistrel/cli/Command.h"\n',
              'vistrel/shell/CMakeLists.txt': 'target_link_libraries(shell vistrel_cli_core)\n'
                                              '# not vistrel_cli_core in a comment\n'},
             ['vistrel/shell/Window.cpp:1: #include "vistrel/cli/Command.h": only vistrel/cli/',
              'vistrel/shell/CMakeLists.txt:1: target_link_libraries(shell vistrel_cli_core): '
              'only vistrel/cli/ may link its library']),
            ('a product namespace under platform/ and one product naming the other',
             {'platform/Files.h': 'namespace vistrel\n{\n// not vistrel::Text in a comment\n}\n',
              'platform/Lines.cpp': 'auto s = "vistrel::"; // a string is no name\n',
              'merivon/measure/main.cpp': 'int main() { vistrel::Run(); }\n',
              'vistrel/geometry/Use.cpp': 'namespace merivon::test {}\n',
              'vistrel/geometry/Own.cpp': 'namespace vistrel { platform::Text t; }\n'},
             ['platform/Files.h:1: namespace vistrel: the namespace vistrel under platform/',
              'merivon/measure/main.cpp:1: int main() { vistrel::Run(); }: the namespace vistrel '
              'under merivon/',
              'vistrel/geometry/Use.cpp:1: namespace merivon::test {}: the namespace merivon '
              'under vistrel/']),
        ]
        for name, files, faults in cases:
            with self.subTest(name):
                status, errors = run({**code, **files})
                self.assertEqual(status, 1 if faults else 0, errors)
                for fault in faults:
                    self.assertIn(fault, errors)
                # One report a fault: a cycle's include lines are part of its report.
                reports = [f for f in faults if 'include each other' in f or ': a file of' in f
                           or ': only ' in f or ': the namespace ' in f]
                self.assertEqual(errors.count('check-includes: '), len(reports), errors)

if __name__ == '__main__':
    unittest.main()
