#!/usr/bin/env python3
"""Whether the undo journals on disk name what a run changed so far.

    journal_coverage.py [--list <file>] <wine state folder> <product code> <target folder> [<registry item>...]

Looks at a prefix right after a setup was ended hard (the wineserver of
<wine state folder> must be running) and answers whether the product's undo
journals, as they stand on disk, name every change of the product that is
there: each file and folder under <target folder> (a Windows path such as
C:\\QivProduct) and each registry item that exists. A registry item is
"<key>|<value name>|<file>": the key (with its root, e.g.
HKLM\\Software\\QivProduct, read in the 32-bit view) holds the value (an
empty name: the key itself exists), and it counts as journaled when a
"Delete Registry" element names that key and value or, with a file, when an
element that unregisters that file names it (a class key that a library's
own registration wrote).

The journals are the four "<product code>.native.*.log" files found under
the prefix's drive C:; they are read as the engine reads them: UTF-8 with
or without a byte-order mark, CR LF lines, the four cut to the shortest.
With --list, the files and folders that the journals name are written to
<file>, one Windows path a line ("file <path>" or "folder <path>"), so that
what an uninstall leaves can be held against them. Prints one word:
    nothing             no change of the product and no journal on disk
    complete            journals on disk that name every change found
    partial:<n>/<m>     journals on disk that name n of the m changes
    none:0/<m>          m changes and no journal on disk
"""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SUFFIXES = ["elements", "data", "weight", "bitness"]
DELETES_FILE = {"Delete File", "Unshare File", "Unshare Self Registering File"}
UNREGISTERS_FILE = {"Unregister File", "Unshare Self Registering File"}


def comma_items(line):
    """The items of a comma text: quoted items keep their blanks and commas."""
    items, i, n = [], 0, len(line)
    while i <= n:
        while i < n and line[i] == " ":
            i += 1
        if i < n and line[i] == '"':
            i += 1
            item = []
            while i < n:
                if line[i] == '"':
                    if i + 1 < n and line[i + 1] == '"':
                        item.append('"')
                        i += 2
                        continue
                    i += 1
                    break
                item.append(line[i])
                i += 1
            items.append("".join(item))
            while i < n and line[i] not in ", ":
                i += 1
        else:
            start = i
            while i < n and line[i] not in ", ":
                i += 1
            items.append(line[start:i])
        if i >= n:
            break
        i += 1  # the delimiter; one at the very end yields a final empty item
        if i == n:
            items.append("")
            break
    return items


def data_items(element, line):
    """A path of one item keeps its blanks; a registry element's items may be
    nested, and are split again while they are one item."""
    items = comma_items(line)
    while element == "Delete Registry" and len(items) == 1 and comma_items(items[0]) != items:
        items = comma_items(items[0])
    return items


def read_lines(path):
    with open(path, "rb") as f:
        raw = f.read()
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    text = raw.decode("utf-8", errors="replace")
    lines = text.split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def find_journal(drive_c, product):
    """The four line lists of the product's journals, or None."""
    wanted = (product + ".native.elements.log").lower()
    for folder, dirs, files in os.walk(drive_c):
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(folder, d))]
        for name in files:
            if name.lower() == wanted:
                stem = os.path.join(folder, name[:-len("elements.log")])
                paths = [stem + s + ".log" for s in SUFFIXES]
                if not all(os.path.isfile(p) for p in paths):
                    return None
                lists = [read_lines(p) for p in paths]
                count = min(len(l) for l in lists)
                return [l[:count] for l in lists]
    return None


def windows_to_unix(drive_c, path):
    rel = path[3:] if path[1:3] == ":\\" else path
    return os.path.join(drive_c, *[p for p in rel.split("\\") if p])


def product_changes(drive_c, target):
    """("file"|"folder", Windows path) of everything under the target folder."""
    changes = []
    top = windows_to_unix(drive_c, target)
    if not os.path.isdir(top):
        return changes
    changes.append(("folder", target.rstrip("\\")))
    for folder, dirs, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        base = target.rstrip("\\") + ("" if rel == "." else "\\" + rel.replace("/", "\\"))
        changes += [("folder", base + "\\" + d) for d in dirs]
        changes += [("file", base + "\\" + f) for f in files]
    return changes


def registry_item_exists(state, key, name):
    run = os.path.join(ROOT, "scripts", "wine-run.sh")
    command = [run, state, "reg", "query", key, "/reg:32"]
    if name:
        command[5:5] = ["/v", name]
    return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def main(argv):
    listing = None
    if len(argv) > 2 and argv[1] == "--list":
        listing, argv = argv[2], argv[:1] + argv[3:]
    if len(argv) < 4:
        print(__doc__.strip().split("\n\n")[0], file=sys.stderr)
        return 2
    state, product, target = os.path.abspath(argv[1]), argv[2], argv[3]
    drive_c = os.path.join(state, "pfx", "drive_c")
    journal = find_journal(drive_c, product)

    files, folders, values, unregistered = set(), set(), set(), set()
    for element, line in zip(journal[0], journal[1]) if journal else []:
        items = data_items(element, line)
        if element in DELETES_FILE:
            files.add(items[0].lower())
        if element in UNREGISTERS_FILE:
            unregistered.add(items[0].lower())
        if element == "Delete Folder":
            folders.update(item.lower() for item in items)
        if element == "Delete Registry" and len(items) >= 3:
            values.add((items[1].lower(), items[2].lower()))

    if listing:
        with open(listing, "w", encoding="utf-8") as f:
            f.writelines("%s %s\n" % (kind, path) for kind, paths in (("file", files), ("folder", folders))
                         for path in sorted(paths))

    changes, covered = product_changes(drive_c, target), 0
    for kind, path in changes:
        covered += path.lower() in (files if kind == "file" else folders)
    for item in argv[4:]:
        key, name, owner = (item.split("|") + ["", ""])[:3]
        if not registry_item_exists(state, key, name):
            continue
        changes.append(("registry", item))
        path = key.split("\\", 1)[1] if "\\" in key else ""
        covered += (path.lower(), name.lower()) in values or (owner != "" and owner.lower() in unregistered)

    if journal is None:
        print("nothing" if not changes else "none:0/%d" % len(changes))
    elif covered == len(changes):
        print("complete")
    else:
        print("partial:%d/%d" % (covered, len(changes)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
