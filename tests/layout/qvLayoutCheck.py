#!/usr/bin/env python3
"""The direction of the source tree's includes.

    qvLayoutCheck.py <source folder>

The top CMakeLists.txt names the component folders in dependency order (QV_COMPONENT_DIRS); a
folder that holds folders of its own in the same way names them in a `set(QV_<X>_DIRS ...)` list
of its CMakeLists.txt (ui/ does: its feature folders), and they take its place in the order,
before the folder itself. Headers are included by bare file name in quotes, unique in these
folders, so each `#include "name.h"` of a file names the folder it comes from. Every include
line is read, whatever its form (quotes or angle brackets, with or without a path): a header of
these folders named in another form would slip past the direction checks, so that form is a
fault of its own. The check fails, with one line a fault, when a file
  - includes what the check cannot read (a macro),
  - includes a file by a path in quotes ("../services/x.h", "ui/x.h", "./x.h"),
  - includes a header of these folders in angle brackets (<x.h>, <ui/x.h>),
  - includes a header of a folder later in that order (an upward include), whatever the form,
  - includes a header of a folder its own folder's libraries do not link, directly or through
    others (the target_link_libraries and DEPS of its CMakeLists.txt, and the headers a library
    borrows with $<TARGET_PROPERTY:<target>,INTERFACE_INCLUDE_DIRECTORIES>),
and when the folders' includes or links form a cycle. It also fails on a file outside the
system layer (components/system, PROCESS_HOME) that makes the clone, fork or execve system calls
itself, with syscall() (comments and string literals do not count): the built code names only
syscall, whatever call it makes. Every other way to start a process or fork (the C library's
functions, Qt's QProcess, however the source spells the call) is read from the built code by
qvProcessStartCheck.py. Only the direct files of each folder count; tests/ and bench/ are not
checked. Exits 0 when the tree keeps its direction, 1 when it does not, 2 when the order cannot
be read.
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.cpp', '.inc', '.def')
# Every include line, and what it names in either form: its opening delimiter and the name.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\b[ \t]*([^\n]*)', re.M)
NAMED = re.compile(r'([<"])([^">]*)[">]')
COMMAND = re.compile(r'\b(qv_component|qv_ui_library|qv_library|add_library|add_executable|target_link_libraries'
                     r'|target_include_directories|target_compile_definitions)\s*\(([^()]*)\)')
DEFINES = {'qv_component', 'qv_ui_library', 'qv_library', 'add_library', 'add_executable'}
BORROWED = re.compile(r'\$<TARGET_PROPERTY:([A-Za-z0-9_:]+),INTERFACE_[A-Z_]+>')
# Starting a process or forking is the system layer's alone (qvSYSChildProcess.h,
# qvSYSForkedCall.h). The system calls behind it, made directly, show in the built code only as
# syscall (qvProcessStartCheck.py reads the rest there).
PROCESS_HOME = 'components/system'
PROCESS_SYSCALLS = re.compile(r'\bsyscall\s*\(\s*((?:SYS|__NR)_(?:clone3?|fork|vfork|execveat|execve))\b')
COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
KEYWORDS = {'DEPS', 'SOURCES', 'PUBLIC', 'PRIVATE', 'INTERFACE', 'STATIC', 'SHARED', 'MODULE', 'OBJECT'}


def cmake_text(folder):
    path = os.path.join(folder, 'CMakeLists.txt')
    if not os.path.isfile(path):
        return ''
    with open(path, encoding='utf-8') as f:
        return re.sub(r'#[^\n]*', '', f.read())


def folder_list(text, name):
    m = re.search(r'\bset\(\s*' + name + r'\b([^)]*)\)', text)
    return m.group(1).split() if m else None


def ordered_folders(top):
    folders = folder_list(cmake_text(top), 'QV_COMPONENT_DIRS')
    if not folders:
        print('qvLayoutCheck: no QV_COMPONENT_DIRS list in ' + os.path.join(top, 'CMakeLists.txt'), file=sys.stderr)
        sys.exit(2)
    order = []
    for folder in folders:
        text = cmake_text(os.path.join(top, folder))
        for sub_list in re.findall(r'\bset\(\s*(QV_\w+_DIRS)\b', text):
            order += [folder + '/' + sub for sub in folder_list(text, sub_list)]
        order.append(folder)
    return order


def targets_and_links(top, order):
    """Which folder defines each target, and which targets each folder's targets use."""
    defined, uses = {}, {folder: set() for folder in order}
    for folder in order:
        for command, args in COMMAND.findall(cmake_text(os.path.join(top, folder))):
            words = args.split()
            if not words:
                continue
            if command in DEFINES:
                defined[words[0]] = folder
            deps = words[1:] if command in ('target_link_libraries', 'add_library', 'add_executable') else []
            if command in ('qv_component', 'qv_ui_library', 'qv_library'):
                deps = words[words.index('DEPS') + 1:] if 'DEPS' in words else []
            uses[folder].update(w for w in deps if w not in KEYWORDS)
            uses[folder].update(BORROWED.findall(args))
    links = {}
    for folder in order:
        links[folder] = {defined[t] for t in uses[folder] if t in defined and defined[t] != folder}
    return links


def closure(graph, start):
    seen, stack = set(), list(graph[start])
    while stack:
        node = stack.pop()
        if node not in seen:
            seen.add(node)
            stack.extend(graph[node])
    return seen


def cycle(graph):
    """One cycle of the graph as a list of nodes, or None."""
    state, path = {}, []

    def visit(node):
        state[node] = 'open'
        path.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == 'open':
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        state[node] = 'done'
        path.pop()
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    top = os.path.abspath(sys.argv[1])
    order = ordered_folders(top)
    rank = {folder: i for i, folder in enumerate(order)}
    links = targets_and_links(top, order)
    faults = []

    home, files = {}, []
    for folder in order:
        path = os.path.join(top, folder)
        for name in sorted(os.listdir(path)):
            if name.endswith(SOURCE_SUFFIXES) and os.path.isfile(os.path.join(path, name)):
                files.append((folder, name))
                if name.endswith(('.h', '.def', '.inc')):
                    if name in home:
                        faults.append(f'{name}: in {home[name]} and in {folder}; an include could not tell them apart')
                    home[name] = folder

    for folder, name in files:
        if folder == PROCESS_HOME:
            continue
        with open(os.path.join(top, folder, name), encoding='utf-8', errors='replace') as f:
            code = COMMENT_OR_STRING.sub(' ', f.read())
        for found in sorted(set(PROCESS_SYSCALLS.findall(code))):
            faults.append(f'{folder}/{name} starts a process or forks ({found}): that is {PROCESS_HOME}\'s alone')

    reach = {folder: closure(links, folder) for folder in order}
    includes = {folder: set() for folder in order}
    for folder, name in files:
        with open(os.path.join(top, folder, name), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for line in INCLUDE.findall(text):
            form = NAMED.match(line)
            if not form:
                faults.append(f'{folder}/{name} includes {line.strip()}, which names no file the check can read')
                continue
            delimiter, named = form.groups()
            header = re.split(r'[/\\]', named)[-1]
            target = home.get(header)
            shown = f'"{named}"' if delimiter == '"' else f'<{named}>'
            if delimiter == '"' and header != named:
                faults.append(f'{folder}/{name} includes {shown} by a path: a header is included by its bare name')
            elif delimiter == '<' and target is not None:
                faults.append(f'{folder}/{name} includes {shown} of {target} in angle brackets: a header of this tree '
                              f'is included by its bare name in quotes')
            if target is None or target == folder:
                continue
            includes[folder].add(target)
            where = f'{folder}/{name} includes {shown} of {target}'
            if rank[target] > rank[folder]:
                faults.append(f'{where}: upward ({target} comes after {folder} in the order)')
            elif target not in reach[folder]:
                faults.append(f'{where}, which {folder} does not link')

    for what, graph in (('includes', includes), ('links', links)):
        found = cycle(graph)
        if found:
            faults.append(f'the folders\' {what} form a cycle: ' + ' -> '.join(found))

    for fault in faults:
        print(fault)
    print(f'{len(files)} files in {len(order)} folders; {len(faults)} fault(s)')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
