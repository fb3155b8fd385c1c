#!/usr/bin/env python3
"""Every state a power cut may leave a run's folders in, checked.

A run of quolt is recorded with strace: the calls that change files and
folders, the flushes, and the lines it prints, in order. From the record
the states a disk may hold after a cut at any moment are computed, under
a model that trusts nothing that was not flushed:

- a file's data is on disk only up to its last fsync or fdatasync;
- an entry of a folder (a create, a link, a rename, an unlink, a mkdir)
  is on disk only once that folder is flushed (a rename, both folders);
- anything not yet on disk may or may not be, in any order.

For a cut after each call, the states are the one where every call so
far reached the disk and, for each call not yet flushed, the one where
that call alone did not (a prefix with one omission: a file system may
reorder, and one missing step is what breaks an order). A data call that
did not reach the disk leaves its file torn. Each state is made in a
scratch folder from the files the run began with and checked against
what the program promises; the next run is started from it and checked
too.

  crash_states.py QUOLT CASE [--fat]   one case of the table below; with
                                       --fat recorded on a FAT image, where
                                       temporary files have names
  crash_states.py --list               the cases
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

TRACED = ("openat,openat2,open,creat,mkdir,mkdirat,rename,renameat,renameat2,"
          "link,linkat,unlink,unlinkat,rmdir,write,writev,pwrite64,pwritev,"
          "copy_file_range,sendfile,ftruncate,fallocate,fsync,fdatasync,"
          "sync,syncfs,close,close_range,dup,dup2,dup3,fcntl")

TORN = b"\0torn\0"


def old(n):
    return b"old backup %d\n" % n


SOURCE = b"the source, whole\n" * 64
OTHER = b"another source, whole\n" * 32


class Case:
    """A run to cut: the files it starts with, its arguments, and its
    rings, each a source, its slot names, its bound and the slots it holds
    at the start, newest first."""

    def __init__(self, args, files, rings, out=None):
        self.args, self.files, self.rings, self.out = args, files, rings, out


def ring(source, slot_format, bound, newest_first):
    return {"source": source, "slot": slot_format, "max": bound,
            "ages": newest_first}


def slots(fmt, numbers):
    return {fmt % n: old(n) for n in numbers}


CASES = {
    "FirstBackup": Case(["c.map"], {"c.map": SOURCE},
                        [ring("c.map", "c%04d.map", 1000, [])]),
    "RingWithAGap": Case(
        ["-max", "5", "c.map"],
        {"c.map": SOURCE, **slots("c%04d.map", [1, 2, 4, 5])},
        [ring("c.map", "c%04d.map", 5, [2, 1, 5, 4])]),
    "WrapOfTwoSlots": Case(
        ["-max", "2", "c.map"],
        {"c.map": SOURCE, **slots("c%04d.map", [1, 2])},
        [ring("c.map", "c%04d.map", 2, [2, 1])]),
    "WrapOfAFullRing": Case(
        ["-max", "3", "c.map"],
        {"c.map": SOURCE, **slots("c%04d.map", [1, 2, 3])},
        [ring("c.map", "c%04d.map", 3, [3, 2, 1])]),
    "DirMakesItsFolder": Case(["-dir", "c.map"], {"c.map": SOURCE},
                              [ring("c.map", "c/c%04d.map", 1000, [])]),
    "ForcedDestination": Case(["-out", "latest.map", "c.map"],
                              {"c.map": SOURCE, "latest.map": old(9)}, [],
                              out="latest.map"),
    "BatchOverTwoFolders": Case(
        ["-max", "3", "a/c.map", "b/d.map", "a/e.map"],
        {"a/c.map": SOURCE, "b/d.map": OTHER, "a/e.map": SOURCE + OTHER,
         **slots("a/c%04d.map", [1, 2]), **slots("b/d%04d.map", [1, 2, 3])},
        [ring("a/c.map", "a/c%04d.map", 3, [2, 1]),
         ring("b/d.map", "b/d%04d.map", 3, [3, 2, 1]),
         ring("a/e.map", "a/e%04d.map", 3, [])]),
    # A cut run's temporary file left where a killed run leaves it.
    "LeftoverOfAnEarlierCut": Case(
        ["-max", "3", "c.map"],
        {"c.map": SOURCE, ".quolt-71756f6cf8f6bb13": TORN,
         **slots("c%04d.map", [1])},
        [ring("c.map", "c%04d.map", 3, [1])]),
}


# ---------------------------------------------------------------- record


def snapshot(root):
    files, dirs = {}, set()
    for here, subdirs, names in os.walk(root):
        rel = os.path.relpath(here, root)
        if rel != ".":
            dirs.add(rel)
        for name in names:
            path = os.path.join(here, name)
            with open(path, "rb") as handle:
                files[os.path.normpath(os.path.join(rel, name))] = handle.read()
    return files, dirs


def record(quolt, case, work):
    for rel, data in case.files.items():
        os.makedirs(os.path.join(work, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(work, rel), "wb") as handle:
            handle.write(data)
    trace = os.path.join(os.path.dirname(work), "trace")
    # A sanitized build's leak check cannot run under a tracer.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    done = subprocess.run(
        ["strace", "-f", "-y", "-qq", "-s", "1048576", "-e", "trace=" + TRACED,
         "-o", trace, quolt] + case.args,
        cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if done.returncode != 0:
        sys.exit("the recorded run failed: " + done.stderr.decode())
    with open(trace, encoding="utf-8", errors="surrogateescape") as handle:
        return handle.read().splitlines(), done.stdout


CALL = re.compile(r"^(\d+) +(\w+)\((.*)\) += (.*)$")
FD = re.compile(r"(-?\d+|AT_FDCWD)<([^>]*)>")


def joined_calls(lines):
    """Each call whole, in the order the calls ended, with the place in
    that order where it began (a flush covers what ended before it began)."""
    pending, calls = {}, []
    for line in lines:
        m = re.match(r"^(\d+) +(.*) <unfinished \.\.\.>$", line)
        if m:
            pending[m.group(1)] = (m.group(2), len(calls))
            continue
        m = re.match(r"^(\d+) +<\.\.\. \w+ resumed>(.*)$", line)
        if m:
            head, began = pending.pop(m.group(1))
            line = m.group(1) + " " + head + m.group(2)
        else:
            began = len(calls)
        m = CALL.match(line)
        if m:
            calls.append((began, m.group(2), m.group(3), m.group(4)))
    return calls


def c_string(text):
    """The bytes of a string as strace prints it."""
    out, i = bytearray(), 0
    raw = text.encode("utf-8", "surrogateescape")
    while i < len(raw):
        c = raw[i]
        if c != 0x5C:
            out.append(c)
            i += 1
            continue
        e = chr(raw[i + 1])
        if e == "x":
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        elif e in "01234567":
            j = i + 1
            while j < i + 4 and j < len(raw) and chr(raw[j]) in "01234567":
                j += 1
            out.append(int(raw[i + 1:j], 8))
            i = j
        else:
            out.append({"n": 10, "t": 9, "r": 13, "v": 11, "f": 12}.get(
                e, ord(e)))
            i += 2
    return bytes(out)


def split_args(args):
    parts, depth, quote, cur = [], 0, False, ""
    i = 0
    while i < len(args):
        c = args[i]
        if quote:
            cur += c
            if c == "\\":
                cur += args[i + 1]
                i += 1
            elif c == '"':
                quote = False
        elif c == '"':
            quote, cur = True, cur + c
        elif c in "[{(<":
            depth, cur = depth + 1, cur + c
        elif c in "]})>":
            depth, cur = depth - 1, cur + c
        elif c == "," and depth == 0:
            parts.append(cur.strip())
            cur = ""
        else:
            cur += c
        i += 1
    if cur.strip():
        parts.append(cur.strip())
    return parts


class Namespace:
    """The run's folders as names leading to numbered files, played
    forward through the record."""

    def __init__(self, work, files, dirs):
        self.work = os.path.realpath(work)
        self.names = {}
        self.kind = {}
        self.start = {}
        self.fds = {}
        for rel in sorted(dirs):
            self.names[rel] = self.new("dir")
        for rel, data in files.items():
            self.names[rel] = self.new("file", data)
        self.names["."] = self.new("dir")

    def new(self, kind, data=None):
        number = len(self.kind)
        self.kind[number] = kind
        self.start[number] = data
        return number

    def rel(self, path):
        path = os.path.normpath(path)
        if path == self.work or path.startswith(self.work + "/"):
            return os.path.relpath(path, self.work)
        return None

    def at(self, dirfd, name):
        """The run's folder relative name of dirfd/name, or None outside."""
        name = c_string(name.strip('"')).decode("utf-8", "surrogateescape")
        if name.startswith("/"):
            return self.rel(name)
        m = FD.match(dirfd)
        return self.rel(os.path.join(m.group(2), name)) if m else None

    def inode_of_fd(self, arg):
        m = FD.match(arg)
        return self.fds.get(int(m.group(1))) if m and m.group(1) != "AT_FDCWD" \
            else None


def parent(rel):
    return os.path.dirname(rel) or "."


def events_of(calls, ns):
    """The record as steps: ("entry", began, [(name, file or None)]),
    ("data", began, file), ("flush", began, file), ("line", began, bytes)."""
    events = []
    for began, name, args, result in calls:
        a = split_args(args)
        failed = result.startswith("-1")
        ret = FD.match(result)
        number = int(ret.group(1)) if ret else None
        if name in ("openat", "openat2", "open", "creat") and not failed:
            dirfd, path = (("AT_FDCWD<%s>" % os.getcwd(), a[0])
                           if name in ("open", "creat") else (a[0], a[1]))
            flags = {"creat": "O_CREAT|O_TRUNC",
                     "open": a[1] if len(a) > 1 else ""}.get(
                         name, a[2] if len(a) > 2 else "")
            rel = ns.at(dirfd, path)
            inode = None
            if rel is not None:
                if "O_TMPFILE" in flags:
                    inode = ns.new("file")
                elif rel not in ns.names and "O_CREAT" in flags:
                    inode = ns.new("file")
                    ns.names[rel] = inode
                    events.append(("entry", began, [(rel, inode)]))
                else:
                    inode = ns.names.get(rel)
                if "O_TRUNC" in flags and inode is not None:
                    events.append(("data", began, inode))
            if number is not None:
                ns.fds[number] = inode
        elif name in ("mkdir", "mkdirat") and not failed:
            rel = ns.at(*(a[0:2] if name == "mkdirat" else
                          ("AT_FDCWD<%s>" % os.getcwd(), a[0])))
            if rel is not None:
                inode = ns.new("dir")
                ns.names[rel] = inode
                events.append(("entry", began, [(rel, inode)]))
        elif name in ("link", "linkat") and not failed:
            if name == "link":
                a = ["AT_FDCWD<%s>" % os.getcwd(), a[0],
                     "AT_FDCWD<%s>" % os.getcwd(), a[1], "0"]
            m = re.match(r'"/proc/self/fd/(\d+)"', a[1])
            if m:
                inode = ns.fds.get(int(m.group(1)))
            elif a[1] == '""':
                inode = ns.inode_of_fd(a[0])
            else:
                inode = ns.names.get(ns.at(a[0], a[1]))
            rel = ns.at(a[2], a[3])
            if rel is not None and inode is not None:
                ns.names[rel] = inode
                events.append(("entry", began, [(rel, inode)]))
        elif name in ("rename", "renameat", "renameat2") and not failed:
            if name == "rename":
                a = ["AT_FDCWD<%s>" % os.getcwd(), a[0],
                     "AT_FDCWD<%s>" % os.getcwd(), a[1]]
            src, dst = ns.at(a[0], a[1]), ns.at(a[2], a[3])
            if "RENAME_EXCHANGE" in args:
                one, two = ns.names.get(src), ns.names.get(dst)
                ns.names[src], ns.names[dst] = two, one
                events.append(("entry", began, [(src, two), (dst, one)]))
            elif src is not None:
                inode = ns.names.pop(src)
                ns.names[dst] = inode
                events.append(("entry", began, [(src, None), (dst, inode)]))
        elif name in ("unlink", "unlinkat", "rmdir") and not failed:
            rel = (ns.at(a[0], a[1]) if name == "unlinkat" else
                   ns.at("AT_FDCWD<%s>" % os.getcwd(), a[0]))
            if rel is not None and rel in ns.names:
                ns.names.pop(rel)
                events.append(("entry", began, [(rel, None)]))
        elif name in ("write", "writev", "pwrite64", "pwritev", "ftruncate",
                      "fallocate", "copy_file_range", "sendfile") \
                and not failed:
            target = a[2] if name == "copy_file_range" else a[0]
            if target.startswith("1<") and name == "write":
                events.append(("line", began, c_string(a[1][1:-1])))
                continue
            inode = ns.inode_of_fd(target)
            if inode is not None:
                events.append(("data", began, inode))
        elif name in ("fsync", "fdatasync") and not failed:
            inode = ns.inode_of_fd(a[0])
            if inode is not None:
                events.append(("flush", began, inode))
        elif name in ("sync", "syncfs") and not failed:
            events.append(("flush", began, None))
        elif name == "close" and not failed:
            ns.fds.pop(int(FD.match(a[0]).group(1)), None)
        elif name == "close_range" and not failed:
            for fd in range(int(a[0]), min(int(a[1]), 4096) + 1):
                ns.fds.pop(fd, None)
        elif name in ("dup", "dup2", "dup3") or (
                name == "fcntl" and "F_DUPFD" in a[1]):
            if number is not None:
                ns.fds[number] = ns.inode_of_fd(a[0])
    return events


# ---------------------------------------------------------------- states



def durable(events, j, k, ns, dir_inode):
    """Whether step j is known to be on disk once steps up to k ended: a
    flush of each folder it changed (of its file, for data) began after
    it ended, and ended by k."""
    kind, _, what = events[j]
    if kind == "entry":
        needed = {dir_inode[parent(rel)] for rel, _ in what}
    elif kind == "data":
        needed = {what}
    else:
        return True
    for i in range(j + 1, k + 1):
        flush_kind, began, inode = events[i]
        if flush_kind == "flush" and began > j:
            if inode is None:
                return True
            needed.discard(inode)
    return not needed


def state_of(events, applied, start_names, ns, final_data):
    """The files of a state: names played forward through the applied
    entry steps, each file whole, torn or as it began by its data steps."""
    names = dict(start_names)
    steps, done = {}, {}
    for j, (kind, _, what) in enumerate(events):
        if kind == "data":
            steps[what] = steps.get(what, 0) + 1
            if j in applied:
                done[what] = done.get(what, 0) + 1
        elif kind == "entry" and j in applied:
            for rel, inode in what:
                if inode is None:
                    names.pop(rel, None)
                else:
                    names[rel] = inode
    files = {}
    for rel, inode in names.items():
        if ns.kind[inode] != "file" or not reachable(rel, names, ns):
            continue
        total, got = steps.get(inode, 0), done.get(inode, 0)
        if total == 0 or got == 0:
            data = ns.start[inode] if ns.start[inode] is not None else b""
        elif got == total:
            data = final_data.get(inode, TORN + b"unknown")
        else:
            data = TORN + final_data.get(inode, b"")[:1]
        files[rel] = data
    return files


def reachable(rel, names, ns):
    up = parent(rel)
    while up != ".":
        if up not in names or ns.kind[names[up]] != "dir":
            return False
        up = parent(up)
    return True


def crash_states(events, ns, start_names, final_data):
    dir_inode = {}
    for rel, inode in list(start_names.items()) + [
            (rel, inode) for kind, _, what in events if kind == "entry"
            for rel, inode in what if inode is not None]:
        if ns.kind[inode] == "dir":
            dir_inode[rel] = inode
    seen = {}
    for k in range(-1, len(events)):
        upto = set(range(k + 1))
        lines = b"".join(what for kind, _, what in events[:k + 1]
                         if kind == "line")
        choices = [upto] + [upto - {j} for j in range(k + 1)
                            if events[j][0] in ("entry", "data")
                            and not durable(events, j, k, ns, dir_inode)]
        for applied in choices:
            files = state_of(events, applied, start_names, ns, final_data)
            key = (tuple(sorted(files.items())), lines)
            seen.setdefault(key, (files, lines, k))
    return list(seen.values())


# ---------------------------------------------------------------- promises


BACKED_UP = re.compile(rb"^(.*) backed up to (.*)$")


def said_copies(lines):
    return [m.groups() for m in map(BACKED_UP.match, lines.split(b"\n")) if m]


def newest_slot(state, r, case):
    """Where the newest backup of a ring stands in a state: the new copy
    if it is there, else the newest of those it began with that is left."""
    source = case.files[r["source"]]
    for n in range(1, r["max"] + 1):
        if state.get(r["slot"] % n) == source:
            return n
    for n in r["ages"]:
        if state.get(r["slot"] % n) == old(n):
            return n
    return 0


def broken_promises(case, state, lines):
    """Each promise a state breaks, in words."""
    broken = []
    for r in case.rings:
        source = case.files[r["source"]]
        if state.get(r["source"]) != source:
            broken.append("the source %s is not whole" % r["source"])
        for n in range(1, r["max"] + 2):
            slot = r["slot"] % n
            if slot in state and state[slot] not in (case.files.get(slot),
                                                     source):
                broken.append("slot %s holds a part" % slot)
        # A backup replaces the slot after the newest and clears the one
        # after that: the two oldest, or the oldest and a gap.
        written = (r["ages"][0] if r["ages"] else 0) % r["max"] + 1
        lost = {n for n in r["ages"] if state.get(r["slot"] % n) != old(n)}
        if not lost <= {written, written + 1}:
            broken.append("backups %s of %s lost, which the run keeps" %
                          (sorted(lost - {written, written + 1}), r["source"]))
    if case.out is not None:
        if state.get(case.out) not in (case.files.get(case.out),
                                       case.files[case.args[-1]]):
            broken.append("the destination %s is torn" % case.out)
    for source, slot in said_copies(lines):
        key = os.path.normpath(slot.decode())
        if state.get(key) != case.files[os.path.normpath(source.decode())]:
            broken.append("%s was said backed up and is not there whole" %
                          slot.decode())
    return broken


def next_run_breaks(quolt, case, state, scratch):
    """The run after the cut: for each ring it writes the slot after the
    newest backup, says so truly, and leaves no temporary file behind."""
    if os.path.exists(scratch):
        shutil.rmtree(scratch)
    os.makedirs(scratch)
    for rel, data in state.items():
        os.makedirs(os.path.join(scratch, os.path.dirname(rel)), exist_ok=True)
        with open(os.path.join(scratch, rel), "wb") as handle:
            handle.write(data)
    done = subprocess.run([quolt] + case.args, cwd=scratch,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    after, _ = snapshot(scratch)
    broken = []
    said = {os.path.normpath(s.decode()): os.path.normpath(d.decode())
            for s, d in said_copies(done.stdout)}
    for r in case.rings:
        newest = newest_slot(state, r, case)
        expected = r["slot"] % (newest % r["max"] + 1)
        if said.get(r["source"]) != expected:
            broken.append("the next run put %s in %s, not %s" %
                          (r["source"], said.get(r["source"]), expected))
    for source, slot in said.items():
        if after.get(slot) != case.files[source]:
            broken.append("the next run said %s and it is not whole" % slot)
    left = [rel for rel in after if os.path.basename(rel).startswith(".quolt-")]
    if left:
        broken.append("the next run left %s" % left)
    return broken


# ---------------------------------------------------------------- main


class FatMount:
    """A FAT image mounted through FUSE for the recorded run."""

    def __init__(self, top):
        self.image = os.path.join(top, "fat.img")
        self.dir = os.path.join(top, "fat")
        self.mounted = False

    def __enter__(self):
        for tool in ("mkfs.vfat", "fusefat"):
            if shutil.which(tool) is None:
                return "needs %s (apt-get install dosfstools fusefat)" % tool
        os.makedirs(self.dir)
        with open(self.image, "wb") as handle:
            handle.truncate(8 << 20)
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        if (subprocess.run(["mkfs.vfat", self.image], **quiet).returncode or
                subprocess.run(["fusefat", "-o", "rw+", self.image, self.dir],
                               **quiet).returncode):
            return "cannot mount a FAT image with fusefat here (needs " \
                   "/dev/fuse and the right to mount)"
        self.mounted = True
        return self

    def __exit__(self, *_):
        if self.mounted:
            subprocess.run(["umount", "-l", self.dir])


def check(quolt, name, fat):
    case = CASES[name]
    top = tempfile.mkdtemp(prefix="crash-")
    try:
        if fat:
            with FatMount(top) as mount:
                if isinstance(mount, str):
                    print("skipped: " + mount)
                    return True
                return check_in(quolt, name, case, mount.dir)
        return check_in(quolt, name, case, top)
    finally:
        shutil.rmtree(top, ignore_errors=True)


def check_in(quolt, name, case, top):
    """Records the case in top/run and starts each next run in top/next,
    on the same file system."""
    work = os.path.join(top, "run")
    os.makedirs(work)
    start_files, start_dirs = snapshot_of(case)
    ns = Namespace(work, start_files, start_dirs)
    start_names = dict(ns.names)
    lines, _ = record(quolt, case, work)
    events = events_of(joined_calls(lines), ns)
    finished, finished_dirs = snapshot(work)
    played = {rel for rel, inode in ns.names.items()
              if ns.kind[inode] == "file"}
    if played != set(finished):
        sys.exit("the record does not play back to the run's end: %s "
                 "against %s" % (sorted(played), sorted(finished)))
    final_data = {ns.names[rel]: data for rel, data in finished.items()}
    states = crash_states(events, ns, start_names, final_data)
    failures = []
    scratch = os.path.join(top, "next")
    for files, printed, k in states:
        why = broken_promises(case, files, printed)
        why += next_run_breaks(quolt, case, files, scratch)
        if why:
            failures.append((k, sorted(files), why))
    steps = sum(1 for e in events if e[0] != "line")
    print("%s: %d steps recorded, %d crash states checked" %
          (name, steps, len(states)))
    for k, files, why in failures[:20]:
        print("  cut after step %d, files %s:\n    %s" %
              (k, files, "\n    ".join(why)))
    if failures:
        print("%d of %d states break a promise" % (len(failures),
                                                   len(states)))
    return not failures


def snapshot_of(case):
    files = dict(case.files)
    dirs = set()
    for rel in files:
        up = parent(rel)
        while up != ".":
            dirs.add(up)
            up = parent(up)
    return files, dirs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("quolt", nargs="?")
    parser.add_argument("case", nargs="?")
    parser.add_argument("--fat", action="store_true",
                        help="record the run on a FAT image")
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if shutil.which("strace") is None:
        print("skipped: needs strace (apt-get install strace)")
        return 0
    return 0 if check(os.path.abspath(args.quolt), args.case, args.fat) else 1


if __name__ == "__main__":
    sys.exit(main())
