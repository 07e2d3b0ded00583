#!/usr/bin/env python3
"""qvLayoutCheck.py on small trees made for each case: it passes a tree that keeps its
direction and names each fault of one that does not."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'qvLayoutCheck.py')

# The tree every case starts from: low <- mid <- top in the top list, and the folder `ui`
# whose own list puts ui/a before ui/b. Each folder has one header and one source.
BASE = {
    'CMakeLists.txt': 'set(QV_COMPONENT_DIRS\n  low\n  mid  # the middle\n  ui\n  top\n)\n',
    'low/CMakeLists.txt': 'qv_component(qv_low DEPS Boost::system)\n',
    'mid/CMakeLists.txt': 'qv_component(qv_mid DEPS qv_low)\n',
    'ui/CMakeLists.txt': 'set(QV_UI_DIRS a b)\nadd_library(qv_ui INTERFACE)\ntarget_link_libraries(qv_ui INTERFACE qv_ui_b)\n',
    'ui/a/CMakeLists.txt': 'qv_ui_library(qv_ui_a FORMS formA DEPS qv_mid Qt5::Widgets)\n',
    'ui/b/CMakeLists.txt': 'qv_ui_library(qv_ui_b DEPS qv_ui_a)\n',
    'top/CMakeLists.txt': 'add_executable(qv_top main.cpp)\ntarget_link_libraries(qv_top PRIVATE qv_ui)\n',
    'low/qvLOW.h': '#pragma once\n#include <string>\n',
    'low/qvLOW.cpp': '#include "qvLOW.h"\n#include <sys/stat.h>\n',
    'mid/qvMID.h': '#pragma once\n#include "qvLOW.h"\n',
    'mid/qvMID.cpp': '#include "qvMID.h"\n#include "ui_form.h"\n',
    'ui/a/qvUIA.h': '#pragma once\n#include "qvMID.h"\n',
    'ui/a/qvUIA.cpp': '#include "qvUIA.h"\n#include "qvLOW.h"\n',
    'ui/b/qvUIB.h': '#pragma once\n#include "qvUIA.h"\n',
    'ui/b/qvUIB.cpp': '#include "qvUIB.h"\n',
    'top/main.cpp': '#include "qvUIB.h"\n#include "qvMID.h"\n',
    'tests/qvLOWTest.cpp': '#include "qvUIB.h"\n',
}

# (case, changes to the tree, text expected in the report or None for a clean tree)
CASES = [
    ('the tree as it is', {}, None),
    ('a use through a library that links it', {'top/main.cpp': '#include "qvLOW.h"\n'}, None),
    ('an upward include between components', {'low/qvLOW.cpp': '#include "qvMID.h"\n'},
     'low/qvLOW.cpp includes "qvMID.h" of mid: upward'),
    ('an upward include in a header', {'mid/qvMID.h': '#pragma once\n#include "qvUIA.h"\n'},
     'mid/qvMID.h includes "qvUIA.h" of ui/a: upward'),
    ('an upward include between the folders of one list', {'ui/a/qvUIA.cpp': '#include "qvUIB.h"\n'},
     'ui/a/qvUIA.cpp includes "qvUIB.h" of ui/b: upward'),
    ('a folder the includer does not link', {'mid/CMakeLists.txt': 'qv_component(qv_mid DEPS Boost::system)\n'},
     'mid/qvMID.h includes "qvLOW.h" of low, which mid does not link'),
    ('a link that closes a cycle', {'low/CMakeLists.txt': 'qv_component(qv_low DEPS qv_ui_b)\n'},
     "the folders' links form a cycle"),
    ('one header name in two folders', {'ui/b/qvLOW.h': '#pragma once\n'},
     'qvLOW.h: in low and in ui/b'),
    # The include's form: a header of the tree by its bare name in quotes, nothing else.
    ('a relative include of a header that may be used', {'ui/b/qvUIB.cpp': '#include "../a/qvUIA.h"\n'},
     'ui/b/qvUIB.cpp includes "../a/qvUIA.h" by a path'),
    ('an upward include by a relative path', {'low/qvLOW.cpp': '#include "../mid/qvMID.h"\n'},
     'low/qvLOW.cpp includes "../mid/qvMID.h" of mid: upward'),
    ('a path in quotes to a file outside the folders', {'mid/qvMID.cpp': '#include "extra/qvEXTRA.h"\n'},
     'mid/qvMID.cpp includes "extra/qvEXTRA.h" by a path'),
    ('an angle-bracket include of a header that may be used', {'ui/b/qvUIB.cpp': '#include <qvUIA.h>\n'},
     'ui/b/qvUIB.cpp includes <qvUIA.h> of ui/a in angle brackets'),
    ('an upward include in angle brackets with a path', {'low/qvLOW.cpp': '#include <ui/a/qvUIA.h>\n'},
     'low/qvLOW.cpp includes <ui/a/qvUIA.h> of ui/a: upward'),
    ('an upward include without a space', {'low/qvLOW.cpp': '#include"qvMID.h"\n'},
     'low/qvLOW.cpp includes "qvMID.h" of mid: upward'),
    # Processes are started (and forks made) by the system layer alone: what the built code shows
    # is qvProcessStartCheck.py's, the system calls made directly are this check's.
    ('a clone system call', {'mid/qvMID.cpp': 'long f() { return syscall(SYS_clone, SIGCHLD, 0); }\n'},
     'mid/qvMID.cpp starts a process or forks (SYS_clone)'),
    ('a clone3 system call by number', {'mid/qvMID.cpp': 'long f() { return ::syscall( __NR_clone3, &a, n); }\n'},
     'mid/qvMID.cpp starts a process or forks (__NR_clone3)'),
    ('a fork system call', {'mid/qvMID.cpp': 'long f() { return syscall(SYS_fork); }\n'},
     'mid/qvMID.cpp starts a process or forks (SYS_fork)'),
    ('other system calls, and process starts the built code shows',
     {'mid/qvMID.cpp': '#include "qvMID.h"\n// syscall(SYS_clone, 0)\nconst char* v = "syscall(SYS_fork)";\n'
                       'long q = syscall(SYS_pidfd_open, pid, 0) + syscall(SYS_clonefile);\n'
                       'int f() { return ::fork() + std::system("x"); }\nQProcess process;\n'},
     None),
    ('the system layer itself',
     {'CMakeLists.txt': 'set(QV_COMPONENT_DIRS\n  components/system\n  low\n  mid\n  ui\n  top\n)\n',
      'components/system/CMakeLists.txt': 'qv_component(qv_system)\n',
      'components/system/qvSYSChild.cpp': 'long f() { return syscall(SYS_clone, SIGCHLD, 0); }\n'},
     None),
    ('an include through a macro', {'mid/qvMID.cpp': '#define HEADER "qvLOW.h"\n#  include HEADER\n'},
     'mid/qvMID.cpp includes HEADER, which names no file the check can read'),
]


def make_tree(root, changes):
    files = dict(BASE)
    files.update(changes)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)


class LayoutCheck(unittest.TestCase):
    def test_cases(self):
        for name, changes, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, changes)
                run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
                if expected is None:
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    self.assertIn('0 fault(s)', run.stdout)
                else:
                    self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                    self.assertIn(expected, run.stdout)

    def test_a_tree_without_its_order_is_refused(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {'CMakeLists.txt': 'project(x)\n'})
            run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
            self.assertEqual(run.returncode, 2)
            self.assertIn('no QV_COMPONENT_DIRS', run.stderr)


if __name__ == '__main__':
    unittest.main()
