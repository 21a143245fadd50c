#!/usr/bin/env python3
"""Holds every #include of src/ against the layers that the build makes.

    check_includes.py TABLE [--print-table]

TABLE is the file that vessmark_include_table() (cmake/include_rules.cmake)
writes at configure time: each target of src/ with its folder, its sources,
its include directories and its links. From it and from what the include
roots hold on disk this program knows, for every file of src/, the target it
belongs to, and for every target the targets whose files it may include: its
own and those it links, publicly through them. An include is resolved to its
file the way the compiler resolves it, whatever its form ("session.h" from
the file's own folder, "../config/command_set.h", <main/page_bridge.h>, a
path through a symbolic link of an include root), and the file it reaches
must belong to one of those targets. Each include that does not is printed
as FILE:LINE: with what it reaches; the exit status is then 1.

Which target a file belongs to: a source belongs to the targets that list it,
and each of them must be allowed its includes; a header to the target whose
include directories hold it and whose folder is the nearest one above it (a
folder inside another target's folder is a layer of its own), and of the
targets of one folder to the lowest (the rules of a folder, whose include root
names only their headers, below its wiring); a header that two targets hold
alike (neither links the other) may include what either may.

--print-table prints each target with the targets it may include.
"""
import json
import os
import re
import sys

CPP_ENDINGS = ('.h', '.hpp', '.hh', '.c', '.cc', '.cpp', '.cxx', '.inc')
SOURCE_ENDINGS = ('.c', '.cc', '.cpp', '.cxx')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def is_below(path, folder):
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


class Layers:
    def __init__(self, table):
        self.source_root = os.path.realpath(table['source_root'])
        self.targets = table['targets']
        self.folder = {name: os.path.realpath(t['folder']) for name, t in self.targets.items()}
        self.dirs = {name: [d for d in t['include_dirs'] if os.path.isdir(d)] for name, t in self.targets.items()}
        self.sources = {}
        for name, t in self.targets.items():
            for source in t['sources']:
                self.sources.setdefault(os.path.realpath(source), set()).add(name)
        self.reach = {name: self._reach(name) for name in self.targets}
        self.exposed = self._exposed()
        self.resolved = {}

    def _public(self, name, seen):
        if name in seen:
            return
        seen.add(name)
        for link in self.targets[name]['public_links']:
            self._public(link, seen)

    def _reach(self, name):
        seen = set()
        self._public(name, seen)
        for link in self.targets[name]['links']:
            self._public(link, seen)
        return seen

    def identity(self, path, directory):
        """The file that `path`, found in the include directory `directory`,
        is: its source file when it is one, else itself."""
        real = os.path.realpath(path)
        if is_below(real, self.source_root):
            return real
        # A root that holds copies instead of links stands for the same files.
        relative = os.path.relpath(os.path.abspath(path), directory)
        beside = os.path.join(self.source_root, relative)
        if not relative.startswith('..') and os.path.isfile(beside):
            return os.path.realpath(beside)
        return real

    def _exposed(self):
        exposed = {}
        for name, dirs in self.dirs.items():
            for directory in dirs:
                for top, _, files in os.walk(directory, followlinks=True):
                    for file_name in files:
                        found = self.identity(os.path.join(top, file_name), directory)
                        exposed.setdefault(found, set()).add(name)
        return exposed

    def owners(self, path):
        """The targets the file `path` belongs to."""
        if path.endswith(SOURCE_ENDINGS) or path in self.sources:
            return set(self.sources.get(path, ()))
        candidates = set(self.exposed.get(path, ()))
        if is_below(path, self.source_root):
            nearest = [c for c in candidates if is_below(path, self.folder[c])]
            if nearest:
                depth = max(len(self.folder[c]) for c in nearest)
                candidates = {c for c in nearest if len(self.folder[c]) == depth}
        return {c for c in candidates if not any(o != c and o in self.reach[c] for o in candidates)}

    def resolve(self, including, quoted, written, target):
        """The file that `written` names from `including` compiled for
        `target`, and the directory it was found in; None when it is none of
        ours (a system or library header)."""
        key = (os.path.dirname(including) if quoted else None, written, target)
        if key not in self.resolved:
            self.resolved[key] = self._resolve(including, quoted, written, target)
        return self.resolved[key]

    def _resolve(self, including, quoted, written, target):
        places = [os.path.dirname(including)] if quoted else []
        order = [target] + sorted(self.reach[target] - {target}) + sorted(set(self.targets) - self.reach[target])
        for name in order:
            places += self.dirs[name]
        places.append(self.source_root)
        for directory in places:
            # The system, as for the compiler, takes ".." after a link from
            # where the link leads.
            candidate = os.path.join(directory, written)
            if os.path.isfile(candidate):
                return self.identity(candidate, directory)
        return None


def includes_of(path):
    """(line number, form, name) of each #include outside comments."""
    found = []
    in_comment = False
    with open(path, encoding='utf-8', errors='replace') as text:
        for number, line in enumerate(text, 1):
            if in_comment:
                if '*/' not in line:
                    continue
                line = line.split('*/', 1)[1]
                in_comment = False
            match = INCLUDE.match(line)
            if match:
                found.append((number, match.group(1) == '"', match.group(2)))
            code = line.split('//', 1)[0]
            if code.rfind('/*') > code.rfind('*/'):
                in_comment = True
    return found


def shown(layers, path):
    root = os.path.dirname(layers.source_root)
    return os.path.relpath(path, root) if is_below(path, root) else path


def check(layers):
    problems = []
    for top, folders, files in os.walk(layers.source_root):
        folders.sort()
        for file_name in sorted(files):
            if not file_name.endswith(CPP_ENDINGS):
                continue
            path = os.path.realpath(os.path.join(top, file_name))
            # A file of no target (of a folder this build leaves out, as it
            # can the GTK backend) is compiled by none: nothing to hold.
            owners = layers.owners(path)
            # A source is compiled by each target that lists it; a header by
            # whichever of its targets includes it.
            each = file_name.endswith(SOURCE_ENDINGS)
            for number, quoted, written in includes_of(path):
                refusals = []
                for target in sorted(owners):
                    reached = layers.resolve(path, quoted, written, target)
                    if reached is None or reached == path or layers.owners(reached) & layers.reach[target]:
                        continue
                    form = f'"{written}"' if quoted else f'<{written}>'
                    of = ', '.join(sorted(layers.owners(reached))) or 'no target'
                    refusals.append(f'{shown(layers, path)}:{number}: #include {form} reaches '
                                    f'{shown(layers, reached)} of {of}, which {target} does not link')
                if refusals and (each or len(refusals) == len(owners)):
                    problems += refusals
    return problems


def print_table(layers):
    for name in sorted(layers.targets):
        below = sorted(layers.reach[name] - {name})
        print(f'{name} ({shown(layers, layers.folder[name])}): {", ".join(below) or "nothing else"}')


def main(argv):
    if len(argv) < 2 or argv[1].startswith('-'):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(argv[1], encoding='utf-8') as table:
        layers = Layers(json.load(table))
    if '--print-table' in argv[2:]:
        print_table(layers)
        return 0
    problems = check(layers)
    for problem in problems:
        print(problem)
    if problems:
        print(f'{len(problems)} include(s) reach a file that their layer does not link (layers: {argv[1]})')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
