#!/usr/bin/python3
"""Static check of a built Windows program.

Usage: pe_check.py <exe> <subsystem> <execution level> <allowed DLLs>
                   [--machine i386|amd64] [--file-version A.B.C.D] [--description TEXT]

  subsystem        console | gui
  execution level  asInvoker | requireAdministrator | highestAvailable
  allowed DLLs     comma-separated names (any case); every imported DLL must be one of them

Checks the machine (default i386, a PE32 image), the subsystem, the embedded
manifest's requestedExecutionLevel, the imported DLLs and, when asked, the
version resource's file version and FileDescription. Prints every finding and
exits with 1 when anything differs.
"""
import argparse
import sys
import xml.etree.ElementTree as ET

import pefile

MACHINES = {"i386": (0x14C, pefile.OPTIONAL_HEADER_MAGIC_PE),
            "amd64": (0x8664, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)}
SUBSYSTEMS = {"console": 3, "gui": 2}
RT_MANIFEST = 24


def manifest_levels(pe):
    """The requestedExecutionLevel of every embedded manifest."""
    levels = []
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return levels
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                root = ET.fromstring(data.decode("utf-8-sig"))
                for node in root.iter():
                    if node.tag.endswith("}requestedExecutionLevel"):
                        levels.append(node.get("level"))
    return levels


def imported_dlls(pe):
    names = []
    for attr in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        for entry in getattr(pe, attr, []):
            names.append(entry.dll.decode("ascii").lower())
    return names


def version_info(pe):
    """(file version from the fixed part, FileDescription) or (None, None)."""
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        return None, None
    fixed = pe.VS_FIXEDFILEINFO[0]
    version = "%d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    description = None
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    if key.decode() == "FileDescription":
                        description = value.decode()
    return version, description


def check(args):
    problems = []
    pe = pefile.PE(args.exe)
    machine, magic = MACHINES[args.machine]
    if pe.FILE_HEADER.Machine != machine or pe.OPTIONAL_HEADER.Magic != magic:
        problems.append("machine 0x%X / magic 0x%X, expected %s"
                        % (pe.FILE_HEADER.Machine, pe.OPTIONAL_HEADER.Magic, args.machine))
    if pe.OPTIONAL_HEADER.Subsystem != SUBSYSTEMS[args.subsystem]:
        problems.append("subsystem %d, expected %s" % (pe.OPTIONAL_HEADER.Subsystem, args.subsystem))
    levels = manifest_levels(pe)
    if levels != [args.level]:
        problems.append("manifest execution levels %s, expected [%s]" % (levels, args.level))
    allowed = {name.strip().lower() for name in args.allowed.split(",") if name.strip()}
    dlls = imported_dlls(pe)
    if not dlls:
        problems.append("no imports found")
    for dll in dlls:
        if dll not in allowed:
            problems.append("imports %s, which is not allowed" % dll)
    if args.file_version or args.description:
        version, description = version_info(pe)
        if args.file_version and version != args.file_version:
            problems.append("file version %s, expected %s" % (version, args.file_version))
        if args.description and description != args.description:
            problems.append("FileDescription %r, expected %r" % (description, args.description))
    print("%s: %s, %s, level %s, imports %s" % (args.exe, args.machine, args.subsystem,
                                                 levels, ", ".join(sorted(set(dlls)))))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("exe")
    parser.add_argument("subsystem", choices=sorted(SUBSYSTEMS))
    parser.add_argument("level", choices=["asInvoker", "requireAdministrator", "highestAvailable"])
    parser.add_argument("allowed")
    parser.add_argument("--machine", choices=sorted(MACHINES), default="i386")
    parser.add_argument("--file-version")
    parser.add_argument("--description")
    args = parser.parse_args()
    problems = check(args)
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
