#!/usr/bin/env python3
"""Snapshots of a Wine prefix and their comparison, for end-to-end tests.

    prefix_snapshot.py snapshot <wine state folder> <snapshot folder>
    prefix_snapshot.py compare [--all] <before folder> <after folder>
    prefix_snapshot.py revert <wine state folder> <before folder> <after folder>
    prefix_snapshot.py volatile

<wine state folder> is the folder that scripts/wine-prefix.sh started (the
prefix is its pfx/, its wineserver must be running). A snapshot folder holds
    files.txt  every entry of the prefix's drive_c, one a line, sorted:
               "d <path>", "l <path> -> <link target>" or
               "f <path> <size> <sha256 of the content>"
    hklm.txt   the `regedit /E` export of HKEY_LOCAL_MACHINE and
    hkcu.txt   of HKEY_CURRENT_USER, normalised: UTF-8, one line a key
               ("K <key>") and one a value ("V <key>\\<name>", a tab and the
               data as the export writes it; "@" names the default value), the
               export's wrapped hex lines joined, sorted.
Paths and keys are compared without regard to case, as Windows does.

compare prints each difference ("+ " added, "- " removed, "~ " changed, then
the entry) that the volatile list below does not cover, and ends with 0 when
there is none and 1 otherwise; with --all it prints the volatile ones too,
marked "(volatile)", to see what they cover. volatile prints the list.

revert takes back what <after folder> (a snapshot of the prefix as it is now)
added to <before folder>: the added files, links and folders are deleted and
the added keys and values removed (one `regedit /S` import of deletions). It
touches nothing and ends with 1 when a difference is a change or a removal,
which only a copy of the prefix can put back; 0 when it reverted.

Content hashes are remembered in <wine state folder>/snapshot-hashes.json
by path, size, modification and change time (in nanoseconds) and inode, so
that a later snapshot reads only the files that were written since.
"""

import hashlib
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What moves in a prefix without any setup doing it: found by taking a
# snapshot, running a setup that changes nothing (a silent engine run that
# only ends) and an NSIS installer with an empty section, and taking
# another. Each entry is (kind, regular expression over the entry, why);
# kind "file" is matched against the path in files.txt, "reg" against the
# "<key>\<name>" of a value or the key of a key line. Matching ignores case.
VOLATILE = [
    ("reg", r"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Video\\\{[0-9a-f-]{36}\}(\\.*)?",
     "Wine's X11 driver adds a display adapter key under a new GUID (with its GraphicsDriver value) each "
     "time a desktop starts, that is for the first program with a window after the wineserver started or "
     "after the last desktop ended"),
    ("reg", r"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
            r"\{4d36e968-e325-11ce-bfc1-08002be10318\}\\\d{4}\\DriverDate(Data)?",
     "the display adapter's driver date (a text and a FILETIME) is set to the current time whenever a "
     "wineserver starts for the prefix"),
]

def fail(message):
    print("prefix_snapshot: " + message, file=sys.stderr)
    sys.exit(2)


def windows_path(path):
    """The path under the prefix's drive Z:, which maps the Linux root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def hash_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def list_files(drive_c, cache):
    """The lines of files.txt, and the hash cache for the next snapshot."""
    lines, seen = [], {}
    for folder, dirs, files in os.walk(drive_c):
        dirs.sort()
        for name in sorted(dirs + files):
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, drive_c)
            if os.path.islink(full):
                lines.append("l %s -> %s" % (rel, os.readlink(full)))
                if name in dirs:
                    dirs.remove(name)  # never walk into a link's target (/root, /)
            elif name in dirs:
                lines.append("d " + rel)
            else:
                st = os.stat(full)
                stamp = [st.st_size, st.st_mtime_ns, st.st_ctime_ns, st.st_ino]
                known = cache.get(rel)
                digest = known[1] if known and known[0] == stamp else hash_file(full)
                seen[rel] = [stamp, digest]
                lines.append("f %s %d %s" % (rel, st.st_size, digest))
    return sorted(lines, key=str.lower), seen


def normalise_export(raw):
    """regedit's UTF-16 export as sorted "K"/"V" lines."""
    text = raw.decode("utf-16") if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else raw.decode("utf-8")
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    text = re.sub(r"\\\n\s*", "", text)  # wrapped hex data continues on the next line
    lines, key = [], None
    for line in text.split("\n"):
        if not line or line.startswith("REGEDIT4") or line.startswith("Windows Registry Editor"):
            continue
        if line.startswith("[") and line.endswith("]"):
            key = line[1:-1]
            lines.append("K " + key)
        elif key is not None:
            name, sep, data = split_value(line)
            if sep:
                lines.append("V %s\\%s\t%s" % (key, name, data))
    return sorted(set(lines), key=str.lower)


def split_value(line):
    """The name (without quotes, "@" for the default value), "=" and the data."""
    if line.startswith("@="):
        return "@", "=", line[2:]
    if not line.startswith('"'):
        return "", "", ""
    i = 1
    while i < len(line):
        if line[i] == "\\":
            i += 2
            continue
        if line[i] == '"':
            break
        i += 1
    if line[i + 1:i + 2] != "=":
        return "", "", ""
    return line[1:i], "=", line[i + 2:]


def export_root(state, root, out):
    run = os.path.join(ROOT, "scripts", "wine-run.sh")
    target = out + ".reg"
    if os.path.exists(target):
        os.remove(target)
    subprocess.run([run, state, "regedit", "/E", windows_path(target), root],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not os.path.exists(target):
        fail("regedit wrote no export of " + root)
    with open(target, "rb") as f:
        lines = normalise_export(f.read())
    os.remove(target)
    write_lines(out, lines)


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for line in lines:
            f.write(line + "\n")


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f]


def snapshot(state, out):
    drive_c = os.path.join(state, "pfx", "drive_c")
    if not os.path.isdir(drive_c):
        fail("no prefix at " + drive_c)
    os.makedirs(out, exist_ok=True)
    cache_path = os.path.join(state, "snapshot-hashes.json")
    cache = {}
    if os.path.exists(cache_path):
        with open(cache_path, encoding="utf-8") as f:
            cache = json.load(f)
    lines, seen = list_files(drive_c, cache)
    write_lines(os.path.join(out, "files.txt"), lines)
    with open(cache_path, "w", encoding="utf-8") as f:
        json.dump(seen, f)
    export_root(state, "HKEY_LOCAL_MACHINE", os.path.join(out, "hklm.txt"))
    export_root(state, "HKEY_CURRENT_USER", os.path.join(out, "hkcu.txt"))


def entry_of(line):
    """(identity, full line, what the volatile list matches) of a snapshot line."""
    kind, rest = line[0], line[2:]
    if kind in "fdl":
        path = entry_path(line)
        return (kind, path.lower()), line, ("file", path)
    if kind == "K":
        return ("K", rest.lower()), line, ("reg", rest)
    name = rest.split("\t", 1)[0]
    return ("V", name.lower()), line, ("reg", name)


def is_volatile(target, patterns):
    kind, text = target
    return any(k == kind and p.fullmatch(text) for k, p in patterns)


def differences(before_lines, after_lines, patterns, show_volatile):
    before = {}
    for line in before_lines:
        ident, full, target = entry_of(line)
        before[ident] = (full, target)
    after = {}
    for line in after_lines:
        ident, full, target = entry_of(line)
        after[ident] = (full, target)
    out = []
    for ident in sorted(set(before) | set(after)):
        old, new = before.get(ident), after.get(ident)
        if old is None:
            line = "+ " + new[0]
        elif new is None:
            line = "- " + old[0]
        elif old[0] != new[0]:
            line = "~ %s (was: %s)" % (new[0], old[0])
        else:
            continue
        if not is_volatile((new or old)[1], patterns):
            out.append(line)
        elif show_volatile:
            print(line + " (volatile)")
    return out


def compare(before, after, show_volatile=False):
    patterns = [(kind, re.compile(expr, re.IGNORECASE)) for kind, expr, _ in VOLATILE]
    found = []
    for name in ("files.txt", "hklm.txt", "hkcu.txt"):
        found += differences(read_lines(os.path.join(before, name)),
                             read_lines(os.path.join(after, name)), patterns, show_volatile)
    for line in found:
        print(line)
    return 1 if found else 0


def revert(state, before, after):
    patterns = [(kind, re.compile(expr, re.IGNORECASE)) for kind, expr, _ in VOLATILE]
    found = {}
    for name in ("files.txt", "hklm.txt", "hkcu.txt"):
        found[name] = differences(read_lines(os.path.join(before, name)),
                                  read_lines(os.path.join(after, name)), patterns, False)
    if any(not line.startswith("+ ") for lines in found.values() for line in lines):
        return 1
    drive_c = os.path.join(state, "pfx", "drive_c")
    entries = [line[2:] for line in found["files.txt"]]
    # Deepest first, so that each folder is empty when its turn comes.
    for entry in sorted(entries, key=lambda e: -entry_path(e).count("/")):
        path = os.path.join(drive_c, entry_path(entry))
        if entry.startswith("d ") and not os.path.islink(path):
            os.rmdir(path)
        elif os.path.lexists(path):
            os.remove(path)
    keys = [line[4:] for name in ("hklm.txt", "hkcu.txt") for line in found[name] if line.startswith("+ K ")]
    known = set(line[2:].lower() for name in ("hklm.txt", "hkcu.txt")
                for line in read_lines(os.path.join(after, name)) if line.startswith("K "))
    removals = ["[-%s]" % key for key in keys]
    for name in ("hklm.txt", "hkcu.txt"):
        for line in found[name]:
            if not line.startswith("+ V "):
                continue
            full = line[4:].split("\t", 1)[0]
            # The value's key is the longest known key before its name, as a
            # name may hold backslashes itself.
            cut = max(i for i in range(len(full)) if full[i] == "\\" and full[:i].lower() in known)
            key, value = full[:cut], full[cut + 1:]
            if any(key.lower() == k.lower() or key.lower().startswith(k.lower() + "\\") for k in keys):
                continue
            removals += ["[%s]" % key, "@=-" if value == "@" else '"%s"=-' % value]
    if removals:
        target = os.path.join(state, "revert.reg")
        with open(target, "w", encoding="utf-16", newline="\r\n") as f:
            f.write("Windows Registry Editor Version 5.00\n\n" + "\n".join(removals) + "\n")
        run = os.path.join(ROOT, "scripts", "wine-run.sh")
        subprocess.run([run, state, "regedit", "/S", windows_path(target)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(target)
    return 0


def entry_path(entry):
    """The path of a files.txt entry ("d <path>", "l <path> -> ...", "f <path> <size> <hash>")."""
    if entry.startswith("f "):
        return entry[2:].rsplit(" ", 2)[0]
    if entry.startswith("l "):
        return entry[2:].split(" -> ", 1)[0]
    return entry[2:]


def main(argv):
    if len(argv) == 4 and argv[1] == "snapshot":
        snapshot(os.path.abspath(argv[2]), os.path.abspath(argv[3]))
        return 0
    if len(argv) == 4 and argv[1] == "compare":
        return compare(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "compare" and argv[2] == "--all":
        return compare(argv[3], argv[4], True)
    if len(argv) == 5 and argv[1] == "revert":
        return revert(os.path.abspath(argv[2]), argv[3], argv[4])
    if len(argv) == 2 and argv[1] == "volatile":
        for kind, expr, why in VOLATILE:
            print("%s %s\n    %s" % (kind, expr, why))
        return 0
    print(__doc__.strip().split("\n\n")[0], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
