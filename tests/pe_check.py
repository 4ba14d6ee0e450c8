#!/usr/bin/python3
"""Static check of a built Windows program.

Usage: pe_check.py <exe> <subsystem> <execution level> <allowed DLLs>
                   [--machine i386|amd64] [--file-version A.B.C.D] [--description TEXT]
                   [--release] [--max-size BYTES] [--xp] [--sums SHA256SUMS]
                   [--forbid TEXT ...]

  subsystem        console | gui
  execution level  asInvoker | requireAdministrator | highestAvailable
  allowed DLLs     comma-separated names (any case); every imported DLL must be one of them

Checks the machine (default i386, a PE32 image), the subsystem, the embedded
manifest's requestedExecutionLevel, the imported DLLs and, when asked, the
version resource's file version and FileDescription. With --release, also what
a user downloads must be: no debug information, no time stamp, address layout
randomisation and DEP on, and none of the --forbid texts (the build machine's
folders) anywhere in the file. --xp fails on an import that Windows XP lacks;
--sums checks the file's line in a SHA256SUMS file. Prints every finding and
exits with 1 when anything differs.
"""
import hashlib
import os
import argparse
import sys
import xml.etree.ElementTree as ET

import pefile

MACHINES = {"i386": (0x14C, pefile.OPTIONAL_HEADER_MAGIC_PE),
            "amd64": (0x8664, pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS)}
SUBSYSTEMS = {"console": 3, "gui": 2}
RT_MANIFEST = 24
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100

# Functions of Windows' own DLLs that Windows XP does not have (Vista and later),
# and DLLs that XP does not have at all.
VISTA_FUNCTIONS = {
    "kernel32.dll": {
        "GetTickCount64", "QueryFullProcessImageNameW", "QueryFullProcessImageNameA",
        "SetDefaultDllDirectories", "AddDllDirectory", "InitializeSRWLock",
        "AcquireSRWLockExclusive", "AcquireSRWLockShared", "ReleaseSRWLockExclusive",
        "ReleaseSRWLockShared", "InitializeConditionVariable", "SleepConditionVariableCS",
        "SleepConditionVariableSRW", "WakeConditionVariable", "WakeAllConditionVariable",
        "InitOnceExecuteOnce", "InitOnceBeginInitialize", "InitOnceComplete",
        "CreateSymbolicLinkW", "GetFinalPathNameByHandleW", "SetFileInformationByHandle",
        "GetFileInformationByHandleEx", "CancelIoEx", "CreateEventExW", "CreateMutexExW",
        "CreateSemaphoreExW", "CompareStringEx", "CompareStringOrdinal", "LCMapStringEx", "GetLocaleInfoEx",
        "GetUserDefaultLocaleName", "FlsAlloc", "FlsFree", "FlsGetValue", "FlsSetValue",
        "GetErrorMode", "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection",
        "GetProductInfo", "QueryProcessCycleTime", "GetThreadId", "GetProcessId",
    },
    "advapi32.dll": {
        "RegDeleteTreeW", "RegDeleteTreeA", "RegGetValueW", "RegGetValueA", "RegDeleteKeyExW",
        "RegDeleteKeyValueW", "RegSetKeyValueW", "RegCopyTreeW", "TreeResetNamedSecurityInfoW",
        "TreeSetNamedSecurityInfoW",
    },
    "shell32.dll": {"SHGetKnownFolderPath", "SHCreateItemFromParsingName", "SHGetStockIconInfo"},
    "user32.dll": {"ChangeWindowMessageFilter", "ShutdownBlockReasonCreate"},
}
VISTA_DLLS = {"bcrypt.dll", "ncrypt.dll", "ktmw32.dll", "taskschd.dll", "wevtapi.dll",
              "api-ms-win-core-synch-l1-2-0.dll"}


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


def imported_functions(pe):
    """(dll, function name) of every import by name."""
    found = []
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii").lower()
        for symbol in entry.imports:
            if symbol.name:
                found.append((dll, symbol.name.decode("ascii")))
    return found


def release_problems(pe, path, forbidden):
    problems = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith(".debug") or name.startswith("/"):
            problems.append("debug section %s" % name)
    if getattr(pe, "DIRECTORY_ENTRY_DEBUG", None):
        problems.append("debug directory present")
    if pe.FILE_HEADER.TimeDateStamp != 0:
        problems.append("time stamp 0x%X in the PE header" % pe.FILE_HEADER.TimeDateStamp)
    characteristics = pe.OPTIONAL_HEADER.DllCharacteristics
    for flag, label in ((DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT")):
        if not characteristics & flag:
            problems.append("%s not set" % label)
    with open(path, "rb") as f:
        data = f.read()
    for text in forbidden:
        for encoded in (text.encode("utf-8"), text.encode("utf-16-le")):
            if encoded in data:
                problems.append("holds the build machine's text %r" % text)
                break
    return problems


def xp_problems(pe):
    problems = []
    for dll in imported_dlls(pe):
        if dll in VISTA_DLLS:
            problems.append("imports %s, which Windows XP lacks" % dll)
    for dll, name in imported_functions(pe):
        if name in VISTA_FUNCTIONS.get(dll, ()):
            problems.append("imports %s!%s, which Windows XP lacks" % (dll, name))
    return problems


def sums_problems(path, sums):
    name = os.path.basename(path)
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    with open(sums) as f:
        lines = [line.split() for line in f if line.strip()]
    listed = [fields[0] for fields in lines if fields[-1].lstrip("*") == name]
    if listed != [digest]:
        return ["SHA256SUMS lists %s for %s, the file is %s" % (listed, name, digest)]
    return []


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
    if args.release:
        problems += release_problems(pe, args.exe, args.forbid or [])
    if args.max_size is not None:
        size = os.path.getsize(args.exe)
        if size > args.max_size:
            problems.append("%d bytes, more than %d" % (size, args.max_size))
    if args.xp:
        problems += xp_problems(pe)
    if args.sums:
        problems += sums_problems(args.exe, args.sums)
    print("%s: %s, %s, level %s, %d bytes, imports %s" % (
        args.exe, args.machine, args.subsystem, levels, os.path.getsize(args.exe),
        ", ".join(sorted(set(dlls)))))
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
    parser.add_argument("--release", action="store_true")
    parser.add_argument("--max-size", type=int)
    parser.add_argument("--xp", action="store_true")
    parser.add_argument("--sums")
    parser.add_argument("--forbid", action="append")
    args = parser.parse_args()
    problems = check(args)
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
