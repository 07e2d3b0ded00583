#!/usr/bin/env python3
"""qvProcessStartCheck.py on code compiled for each case: it names the library and the symbol of
every process start outside the system layer, however the source spells it, and passes the
system layer's own and names that only look like one.

    qvProcessStartCheckTest.py --build <folder> <c++ compiler> <ar>
    qvProcessStartCheckTest.py [--cases <folder>] <c++ compiler> <ar> <nm>

The cases are compiled once, when the tree is built (--build, tests/layout/CMakeLists.txt), into
the folder the test then reads (--cases); where no folder is given, or it holds the cases of
another table, the test compiles them itself. Compiling them at every run cost most of its time
on a busy machine, as a program's start does there: the check too runs in this process.
"""
import contextlib
import hashlib
import importlib.util
import io
import json
import os
import subprocess
import sys
import tempfile
import types
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'qvProcessStartCheck.py')
CXX, AR, NM = 'c++', 'ar', 'nm'
CASES_FOLDER = None  # where the build compiled the cases (--cases)

HEADERS = '#include <cstdio>\n#include <cstdlib>\n#include <sched.h>\n#include <spawn.h>\n#include <unistd.h>\n'
# Qt's QProcess as its users' objects name it (the same mangled names, without Qt's headers).
QPROCESS = 'class QObject;\nclass QProcess { public: explicit QProcess(QObject* parent = nullptr); ' \
           'static int execute(const char* program); };\n'

# (case, folder, source, symbol the report names or None for a clean build)
CASES = [
    ('std::system spelled from the global scope', 'mid', 'int f() { return ::std::system("true"); }', 'system'),
    ('system in brackets', 'mid', 'int f() { return (system)("true"); }', 'system'),
    ('system through a pointer', 'mid', 'int f() { auto* run = &::system; return run("true"); }', 'system'),
    ('a fork', 'ui/app', 'int f() { return ::fork(); }', 'fork'),
    ('a vfork', 'mid', 'int f() { return vfork(); }', 'vfork'),
    ('an exec', 'mid', 'int f(char** a) { return execvp(a[0], a); }', 'execvp'),
    ('a spawn', 'mid', 'int f(pid_t* p, char** a, char** e) { return posix_spawnp(p, a[0], nullptr, nullptr, a, e); }',
     'posix_spawnp'),
    ('a shell through popen', 'mid', 'void f() { pclose(popen("true", "r")); }', 'popen'),
    ('a clone', 'mid', 'int child(void*) { return 0; }\nint f(char* s) { return clone(child, s, 0, nullptr); }',
     'clone'),
    # The C library's second names for the same calls, declared as its headers do not, and a
    # shell started by a word expansion with a command substitution.
    ('a fork by its internal name', 'mid', 'extern "C" pid_t __fork();\nint f() { return __fork(); }', '__fork'),
    ('a fork by the library\'s own name', 'mid', 'extern "C" pid_t __libc_fork();\nint f() { return __libc_fork(); }',
     '__libc_fork'),
    ('a vfork by its internal name', 'mid', 'extern "C" pid_t __vfork();\nint f() { return __vfork(); }', '__vfork'),
    ('a clone by its internal name', 'mid',
     'extern "C" int __clone(int (*)(void*), void*, int, void*, ...);\n'
     'int child(void*) { return 0; }\nint f(char* s) { return __clone(child, s, 0, nullptr); }', '__clone'),
    ('a shell through _IO_popen', 'mid', 'extern "C" FILE* _IO_popen(const char*, const char*);\n'
     'void f() { pclose(_IO_popen("true", "r")); }', '_IO_popen'),
    ('a shell through __libc_system', 'mid', 'extern "C" int __libc_system(const char*);\n'
     'int f() { return __libc_system("true"); }', '__libc_system'),
    ('a shell through wordexp', 'mid', '#include <wordexp.h>\n'
     'int f(wordexp_t* w) { return wordexp("$(true)", w, 0); }', 'wordexp'),
    ('QProcess made', 'ui/app', QPROCESS + 'void f() { QProcess process; }', '_ZN8QProcessC1EP7QObject'),
    ('QProcess run at once', 'ui/app', QPROCESS + 'int f() { return QProcess::execute("true"); }', '_ZN8QProcess7execute'),
    ('the system layer itself', 'components/system',
     'int f(char** a) { if (::fork() == 0) execvp(a[0], a); return std::system("true"); }', None),
    ('names that only look like it', 'low',
     'struct NetworkSystem { static NetworkSystem* system(); NetworkSystem* clone() const; };\n'
     'int execute(int x);\nint f() { return NetworkSystem::system()->clone() != nullptr ? execute(1) : 0; }\n'
     'long g() { return syscall(39); }', None),
]
# Every case, and a clean library among them that no report names: what is compiled.
BUILT_CASES = CASES + [('a clean library', 'low', 'int g() { return 1; }', None)]
# What the cases compiled from this table are known by.
TABLE = hashlib.sha256(repr((HEADERS, BUILT_CASES)).encode()).hexdigest()


def build(root):
    """Compiles every case in one compiler run, each into its own object (case<index>.o); the
    objects of a folder are members of its library, lib<folder>.a, but for ui/app's (a program's
    objects). Writes cases.json: the table's digest and, for each case in its order, the built
    file and the object as a report names it (nm's name of it)."""
    sources = []
    for index, (_, _, source, _) in enumerate(BUILT_CASES):
        sources.append(f'case{index}.cpp')
        with open(os.path.join(root, sources[-1]), 'w') as f:
            f.write(HEADERS + source + '\n')
    compiled = subprocess.run([CXX, '-std=c++17', '-c'] + sources, cwd=root, capture_output=True, text=True)
    if compiled.returncode != 0:
        raise RuntimeError('the cases do not compile:\n' + compiled.stderr)
    built, members = [], {}
    for index, (_, folder, _, _) in enumerate(BUILT_CASES):
        obj = os.path.join(root, f'case{index}.o')
        if folder == 'ui/app':
            built.append((obj, obj))
            continue
        archive = os.path.join(root, 'libqv_' + folder.replace('/', '_') + '.a')
        members.setdefault(archive, []).append(obj)
        built.append((archive, f'{archive}[case{index}.o]'))
    for archive, objects in members.items():
        if os.path.exists(archive):
            os.remove(archive)
        subprocess.run([AR, 'rcs', archive] + objects, check=True, capture_output=True)
    with open(os.path.join(root, 'cases.json'), 'w') as f:
        json.dump({'table': TABLE, 'built': built}, f)


def built_cases(root):
    """The built file and the report's name of each case compiled in the folder from this table;
    None when the folder holds no such build."""
    try:
        with open(os.path.join(root, 'cases.json')) as f:
            made = json.load(f)
    except (OSError, ValueError):
        return None
    return [tuple(case) for case in made['built']] if made.get('table') == TABLE else None


def check(root, lines):
    """The check's run over a listing of the lines: its exit status, output and errors. It runs in
    this process (a program's start costs more than the check on a busy machine)."""
    listing = os.path.join(root, 'product-code.txt')
    with open(listing, 'w') as f:
        f.write(''.join(f'{folder}\t{files}\n' for folder, files in lines))
    found = importlib.util.spec_from_file_location('qvProcessStartCheck', CHECK)
    checker = importlib.util.module_from_spec(found)
    found.loader.exec_module(checker)
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        status = checker.main(['--nm', NM, '--home', 'components/system', listing])
    return types.SimpleNamespace(returncode=status, stdout=out.getvalue(), stderr=err.getvalue())


class ProcessStartCheck(unittest.TestCase):
    """The cases are compiled once, and checked together: every case is a library (or object) of
    its own, so the report still names each one by its own member."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.root = cls.temp.name
        cls.cases = BUILT_CASES
        cls.built = built_cases(CASES_FOLDER) if CASES_FOLDER else None
        if cls.built is None:
            build(cls.root)
            cls.built = built_cases(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    # The listing of the cases kept: a line for each library (once) and each object.
    def lines(self, keep):
        listed = []
        for case, (built, _) in zip(self.cases, self.built):
            if keep(case) and (case[1], built) not in listed:
                listed.append((case[1], built))
        return listed

    def test_every_start_is_named_by_its_library_and_symbol(self):
        run = check(self.root, self.lines(lambda case: True))
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        faults = [line for line in run.stdout.splitlines() if 'calls' in line]
        for (name, folder, _, symbol), (_, where) in zip(self.cases, self.built):
            with self.subTest(name):
                own = [line for line in faults if line.startswith(where + ' (')]
                if symbol is None:
                    self.assertEqual(own, [], f'{name} is taken for a process start\n' + run.stdout)
                else:
                    self.assertEqual(len(own), 1, f'{symbol} is not taken for a process start\n' + run.stdout)
                    self.assertIn(f'({folder}) calls {symbol}', own[0])
        self.assertEqual(len(faults), sum(1 for case in self.cases if case[3] is not None), run.stdout)

    def test_code_without_a_start_passes(self):
        run = check(self.root, self.lines(lambda case: case[3] is None))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn('0 fault(s)', run.stdout)

    def test_a_file_that_is_not_built_fails_the_check(self):
        with tempfile.TemporaryDirectory() as root:
            missing = os.path.join(root, 'libqv_missing.a')
            for name, lines in [('alone', []), ('among built ones', self.lines(lambda case: case[3] is None))]:
                with self.subTest(name):
                    run = check(root, lines + [('mid', missing)])
                    self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
                    # The file nm cannot read, alone: not the built ones read in the same run.
                    errors = [line for line in run.stderr.splitlines() if 'cannot read' in line]
                    self.assertEqual(len(errors), 1, run.stderr)
                    self.assertIn(f'cannot read {missing}: ', errors[0])


if __name__ == '__main__':
    if sys.argv[1:2] == ['--build']:
        CXX, AR = sys.argv[3:5]
        os.makedirs(sys.argv[2], exist_ok=True)
        build(sys.argv[2])
        sys.exit(0)
    if sys.argv[1:2] == ['--cases']:
        CASES_FOLDER = sys.argv[2]
        del sys.argv[1:3]
    if len(sys.argv) >= 4:
        CXX, AR, NM = sys.argv[1:4]
        del sys.argv[1:4]
    unittest.main()
