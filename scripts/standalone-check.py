#!/usr/bin/env python3
"""Checks that every source a unity build compiles as part of a larger unit
also compiles on its own, as a plain build compiles it: one source of a unit
may use what an earlier one included, which hides a missing include until a
plain build stops at it.

Usage: standalone-check.py BUILD_DIR [JOBS]

BUILD_DIR is a unity build that has been built: the window libraries'
sources include what moc made of their headers.

Each source of each unit in BUILD_DIR/compile_commands.json but the unit's
first (which the unit's own compile sees before anything else) is compiled
with -fsyntax-only and its unit's own command (its defines, include folders,
standard, warnings and -Werror). A whole pass costs about a quarter of an
hour of CPU time, so a source is checked only when it changed: the text of
the source and of every header of the project it includes (directly or
through other headers) and its command are kept, for each source that
passed, in BUILD_DIR/standalone-check.json. A build folder without that
record takes the sources as they were at a base as passed (checked when
that was tested) and checks those whose own text differs from it: the base is
ORVANTA_STANDALONE_BASE (a commit) when set, else the first parent of HEAD
(for a merge, all that the merged branch brought). Without git, or with
ORVANTA_STANDALONE_BASE=all, every source is checked.
The exit status is 1 when a source does not compile on its own (each is
shown with the compiler's messages), else 0.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

UNIT = re.compile(r"/CMakeFiles/([^/]+)\.dir/Unity/unity_\d+_cxx\.cxx$")
INCLUDED = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def own_command(command):
    """The unit's command without its output and its input."""
    kept, skip = [], False
    for arg in shlex.split(command):
        if skip:
            skip = False
        elif arg in ("-o", "-c"):
            skip = True
        else:
            kept.append(arg)
    return kept


def include_folders(command):
    folders = []
    for i, arg in enumerate(command):
        if arg in ("-I", "-isystem", "-iquote") and i + 1 < len(command):
            folders.append(command[i + 1])
        elif arg.startswith("-I") and len(arg) > 2:
            folders.append(arg[2:])
    return folders


class Project:
    """The project's files a source includes, by the quoted includes."""

    def __init__(self, root):
        self.root = root
        self.includes = {}  # file: the quoted names it includes
        self.texts = {}

    def text(self, path):
        if path not in self.texts:
            try:
                with open(path, "rb") as f:
                    self.texts[path] = f.read()
            except OSError:
                self.texts[path] = None
        return self.texts[path]

    def closure(self, source, folders):
        """The source and the project's headers it includes, in a stable order."""
        seen, todo = {source}, [source]
        while todo:
            path = todo.pop()
            text = self.text(path)
            if text is None:
                continue
            if path not in self.includes:
                self.includes[path] = INCLUDED.findall(text.decode("utf-8", "replace"))
            for name in self.includes[path]:
                for folder in [os.path.dirname(path)] + folders:
                    found = os.path.normpath(os.path.join(folder, name))
                    if os.path.isfile(found):
                        if found.startswith(self.root + os.sep) and found not in seen:
                            seen.add(found)
                            todo.append(found)
                        break
        return sorted(seen)

    def key(self, command, files):
        h = hashlib.sha256(shlex.join(command).encode())
        for path in files:
            h.update(b"\0" + path.encode() + b"\0" + (self.text(path) or b""))
        return h.hexdigest()


def changed_since_base(root):
    """The project's files that differ from the base, or None: all count as changed."""
    base = os.environ.get("ORVANTA_STANDALONE_BASE", "HEAD^")
    if base == "all":
        return None

    def git(*args):
        return subprocess.run(["git", "-C", root, *args], capture_output=True, text=True, check=True).stdout

    try:
        names = git("diff", "--name-only", base, "--").splitlines()
        names += git("ls-files", "--others", "--exclude-standard").splitlines()
    except (OSError, subprocess.CalledProcessError):
        return None
    return {os.path.normpath(os.path.join(root, n)) for n in names}


def check(job):
    _, command, directory, source = job
    run = subprocess.run(command + ["-fsyntax-only", source], cwd=directory, capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    record_path = os.path.join(build, "standalone-check.json")
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    project = Project(root)
    sources = []  # (name, key, job)
    for entry in entries:
        unit = UNIT.search(entry["file"])
        if not unit:
            continue
        with open(entry["file"]) as f:
            included = INCLUDED.findall(f.read())
        command = own_command(entry["command"])
        folders = include_folders(command)
        # The first source of a unit comes before anything else the unit
        # includes: the build compiles it as on its own already.
        for source in included[1:]:
            files = project.closure(source, folders)
            name = unit.group(1) + ": " + os.path.relpath(source, root)
            sources.append((name, project.key(command, files), (unit.group(1), command, entry["directory"], source), files))

    try:
        with open(record_path) as f:
            passed = json.load(f)
        how = "since the last check"
    except (OSError, ValueError):
        changed = changed_since_base(root)
        if changed is None:
            passed = {}
            how = "(no earlier check, no base: every source)"
        else:
            # What the base holds passed when it was tested. Against a base
            # only the sources that changed themselves are checked: a change
            # of a widely included header would otherwise check nearly every
            # source, past what the test command's minutes allow; the record
            # then follows every header from the next check on.
            passed = {name: key for name, key, job, _ in sources if job[3] not in changed}
            how = "against the base " + os.environ.get("ORVANTA_STANDALONE_BASE", "HEAD^")
    todo = [(name, key, job) for name, key, job, _ in sources if passed.get(name) != key]
    print("%d sources of unity units after their first; %d changed %s, each checked on its own" % (len(sources), len(todo), how),
          flush=True)
    record = {name: key for name, key, _, _ in sources if passed.get(name) == key}
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for (name, key, _), (status, output) in zip(todo, pool.map(check, [job for _, _, job in todo])):
            if status == 0:
                record[name] = key
                if output:
                    print(output, end="", flush=True)
            else:
                failed.append(name)
                print("Does not compile on its own: %s\n%s" % (name, output), end="", flush=True)
    with open(record_path + ".part", "w") as f:
        json.dump(record, f, indent=0, sort_keys=True)
    os.replace(record_path + ".part", record_path)
    if failed:
        print("%d source(s) do not compile on their own:\n  %s" % (len(failed), "\n  ".join(failed)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
