#!/usr/bin/env python3
"""qvProcessStartCheck.py on code compiled for each case: it names the library and the symbol of
every process start outside the system layer, however the source spells it, and passes the
system layer's own and names that only look like one.

    qvProcessStartCheckTest.py <c++ compiler> <ar> <nm>
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'qvProcessStartCheck.py')
CXX, AR, NM = 'c++', 'ar', 'nm'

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
    ('names that only look like it', 'mid',
     'struct NetworkSystem { static NetworkSystem* system(); NetworkSystem* clone() const; };\n'
     'int execute(int x);\nint f() { return NetworkSystem::system()->clone() != nullptr ? execute(1) : 0; }\n'
     'long g() { return syscall(39); }', None),
]


def build(root, folder, source, index):
    """Compiles the case into an object, archived as lib<folder>.a but for ui/app (a program's object)."""
    path = os.path.join(root, f'case{index}.cpp')
    with open(path, 'w') as f:
        f.write(HEADERS + source + '\n')
    obj = os.path.join(root, f'case{index}.o')
    subprocess.run([CXX, '-std=c++17', '-c', path, '-o', obj], check=True, capture_output=True)
    if folder == 'ui/app':
        return obj
    archive = os.path.join(root, 'libqv_' + folder.replace('/', '_') + f'{index}.a')
    subprocess.run([AR, 'rcs', archive, obj], check=True, capture_output=True)
    return archive


def check(root, lines):
    listing = os.path.join(root, 'product-code.txt')
    with open(listing, 'w') as f:
        f.write(''.join(f'{folder}\t{files}\n' for folder, files in lines))
    return subprocess.run([sys.executable, CHECK, '--nm', NM, '--home', 'components/system', listing],
                          capture_output=True, text=True)


class ProcessStartCheck(unittest.TestCase):
    def test_cases(self):
        for index, (name, folder, source, symbol) in enumerate(CASES):
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                built = build(root, folder, source, index)
                # A clean library beside it, so the report names the faulty one alone.
                clean = build(root, 'low', 'int g() { return 1; }', 99)
                run = check(root, [('low', clean), (folder, built)])
                if symbol is None:
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    self.assertIn('0 fault(s)', run.stdout)
                else:
                    self.assertEqual(run.returncode, 1,
                                     f'{symbol} is not taken for a process start\n' + run.stdout + run.stderr)
                    member = os.path.basename(built) if built.endswith('.o') else f'{os.path.basename(built)}[case{index}.o]'
                    faults = [line for line in run.stdout.splitlines() if 'calls' in line]
                    self.assertEqual(len(faults), 1, run.stdout)
                    self.assertIn(member, faults[0])
                    self.assertIn(f'({folder}) calls {symbol}', faults[0])

    def test_a_file_that_is_not_built_fails_the_check(self):
        with tempfile.TemporaryDirectory() as root:
            run = check(root, [('mid', os.path.join(root, 'libqv_missing.a'))])
            self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
            self.assertIn('libqv_missing.a', run.stderr)


if __name__ == '__main__':
    if len(sys.argv) >= 4:
        CXX, AR, NM = sys.argv[1:4]
        del sys.argv[1:4]
    unittest.main()
