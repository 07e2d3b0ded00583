#!/usr/bin/env python3
"""Which of the product's built code starts a process or forks, as the linker sees it.

    qvProcessStartCheck.py [--nm <nm>] [--home <folder>] <list file>

Starting a process or forking is the system layer's alone (components/system, the one launcher
and the one forked call). A text search of the sources cannot be sure of it: a call through a
pointer (`auto* run = &::system; run("x")`), in brackets (`(system)("x")`) or by another
spelling (`::std::system`) still names the C library's function in the object the compiler
makes, as a symbol the object leaves to the linker. So this check reads the undefined symbols
(`nm --undefined-only`) of every product library and program object, and fails on one of
  fork, _Fork, vfork, forkpty, daemon, system, popen, clone, clone3, posix_spawn*, execl,
  execlp, execle, execv, execvp, execvpe, execve, execveat, fexecve, the C library's other
  names for the same functions (__fork, __libc_fork, __vfork, __clone, _IO_popen,
  __libc_system), wordexp (which runs a shell for a command substitution unless told not to),
  and any member of Qt's QProcess (its start, startDetached, execute, the object itself),
that is not components/system's, naming the library (and its object) and the symbol. What no
symbol shows, a system call made with syscall(SYS_clone, ...), is qvLayoutCheck.py's to find
in the text.

The list file (written by the build, tests/layout/CMakeLists.txt) has one line a target: the
source folder, a tab, and the target's built files (its static library, or the objects of a
program, a module or an object library) separated by ";". Exits 0 when only the home folder's
code starts processes, 1 when other code does, 2 when the list cannot be read or a file is not
built or not readable by nm.
"""
import argparse
import re
import subprocess
import sys

# The C library's ways to start a program or to fork (also through a shell, and the daemon()
# that forks), by their exact names: a C function keeps its name in the object. The library
# exports some under a second name as well (`nm -D` of libc.so.6), and wordexp starts a shell.
STARTS = re.compile(r'^(?:fork|_Fork|__fork|__libc_fork|vfork|__vfork|forkpty|daemon|system|__libc_system'
                    r'|popen|_IO_popen|clone3?|__clone|posix_spawn\w*'
                    r'|exec(?:l|lp|le|v|vp|vpe|ve|veat)|fexecve|wordexp)$')
# A member of QProcess, mangled: _ZN8QProcess... (and _ZNK8QProcess... for const members).
QPROCESS = re.compile(r'^_ZNK?8QProcess')
SYMBOL = re.compile(r'^(?P<where>.+?): (?P<name>\S+) [Uvw]\b')


def nm_undefined(nm, paths):
    """nm's run over the files: (its exit status, its error text, [(where, symbol)]), where is the
    file, or the archive with its member in brackets."""
    run = subprocess.run([nm, '--undefined-only', '--format=posix', '-A'] + paths, capture_output=True, text=True)
    found = []
    for line in run.stdout.splitlines():
        m = SYMBOL.match(line)
        if m:
            found.append((m.group('where'), m.group('name')))
    return run.returncode, run.stderr.strip(), found


def undefined(nm, paths):
    """{path: [(where, symbol)]} for every undefined symbol of the archives and objects, read by
    one nm run (a process for each of a tree's files costs more than the reading on a busy
    machine); {path: None} for each file nm cannot read, found by a run of its own."""
    status, _, found = nm_undefined(nm, paths)
    if status != 0:
        symbols = {}
        for path in paths:
            status, error, symbols[path] = nm_undefined(nm, [path])
            if status != 0:
                print(f'qvProcessStartCheck: {nm} cannot read {path}: {error}', file=sys.stderr)
                symbols[path] = None
        return symbols
    symbols = {path: [] for path in paths}
    for where, name in found:
        # An archive's member is named "<archive>[<member>]"; an object by its path alone.
        path = where if where in symbols else where[:where.rfind('[')]
        symbols[path].append((where, name))
    return symbols


def starts_a_process(symbol):
    return bool(STARTS.match(symbol) or QPROCESS.match(symbol))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--nm', default='nm')
    parser.add_argument('--home', default='components/system')
    parser.add_argument('list')
    args = parser.parse_args(argv)
    try:
        with open(args.list, encoding='utf-8') as f:
            lines = [line.rstrip('\n') for line in f if line.strip()]
    except OSError as error:
        print(f'qvProcessStartCheck: cannot read the list {args.list}: {error}', file=sys.stderr)
        return 2
    if not lines:
        print(f'qvProcessStartCheck: the list {args.list} names no built file', file=sys.stderr)
        return 2
    listed = []
    for line in lines:
        folder, _, built = line.partition('\t')
        listed += [(folder, path) for path in filter(None, built.split(';'))]
    symbols = undefined(args.nm, list(dict.fromkeys(path for _, path in listed)))
    faults, unreadable = [], False
    for folder, path in listed:
        if symbols[path] is None:
            unreadable = True
            continue
        if folder == args.home:
            continue
        for where, name in symbols[path]:
            if starts_a_process(name):
                faults.append(f'{where} ({folder}) calls {name}: starting a process or forking is '
                              f'{args.home}\'s alone')
    for fault in sorted(set(faults)):
        print(fault)
    print(f'{len(listed)} built files of {len(lines)} targets; {len(set(faults))} fault(s)')
    if unreadable:
        return 2
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
