#!/usr/bin/env python3
"""Reads the application manifest and the version information back out of
a built savefile-extractor.exe and checks them field by field.

The PE file is read here, not through the toolchain that wrote it: the
resource directory of the .rsrc section (type, then name, then language),
the manifest as XML, and VS_VERSIONINFO as the tree of length-prefixed nodes
Windows' version API reads.

Usage: check_resources.py --version X.Y.Z --description TEXT [--product NAME] EXE...
(--product: the program's name, savefile-extractor unless given)
Prints what is wrong with each file; exits 1 if anything is.
"""

import argparse
import struct
import sys
import xml.etree.ElementTree as ET

RT_VERSION = 16
RT_MANIFEST = 24
PRODUCT_NAME = "savefile-extractor"

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT_V1 = "urn:schemas-microsoft-com:compatibility.v1"
WINDOWS_SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}


class BadFile(Exception):
    pass


def unpack(fmt, data, offset):
    try:
        return struct.unpack_from(fmt, data, offset)
    except struct.error:
        raise BadFile(f"truncated at offset {offset:#x}") from None


def resources(pe):
    """Every resource of a PE file as (type, name, language, bytes); type and
    name are numbers, or strings for named entries."""
    if pe[:2] != b"MZ":
        raise BadFile("no MZ header")
    (pe_offset,) = unpack("<I", pe, 0x3C)
    if pe[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise BadFile("no PE signature")
    coff = pe_offset + 4
    _, sections, _, _, _, optional_size, _ = unpack("<HHIIIHH", pe, coff)
    optional = coff + 20
    (magic,) = unpack("<H", pe, optional)
    if magic == 0x20B:    # PE32+
        directories = optional + 112
    elif magic == 0x10B:  # PE32
        directories = optional + 96
    else:
        raise BadFile(f"unknown optional header magic {magic:#x}")
    (count,) = unpack("<I", pe, directories - 4)
    if count <= 2:
        return []
    rsrc_rva, rsrc_size = unpack("<II", pe, directories + 2 * 8)
    if rsrc_rva == 0:
        return []

    table = optional + optional_size
    spans = []
    for i in range(sections):
        _, vsize, vaddr, raw_size, raw_ptr = unpack("<8sIIII", pe, table + 40 * i)
        spans.append((vaddr, max(vsize, raw_size), raw_ptr))

    def at(rva):
        for vaddr, size, raw_ptr in spans:
            if vaddr <= rva < vaddr + size:
                return raw_ptr + rva - vaddr
        raise BadFile(f"RVA {rva:#x} is in no section")

    base = at(rsrc_rva)

    def label(word):
        if word & 0x80000000:
            offset = base + (word & 0x7FFFFFFF)
            (length,) = unpack("<H", pe, offset)
            return pe[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")
        return word

    def directory(offset, depth):
        if depth > 3:
            raise BadFile("resource directory deeper than type/name/language")
        _, _, _, _, named, ids = unpack("<IIHHHH", pe, base + offset)
        for i in range(named + ids):
            word, target = unpack("<II", pe, base + offset + 16 + 8 * i)
            if target & 0x80000000:
                for path, data in directory(target & 0x7FFFFFFF, depth + 1):
                    yield (label(word),) + path, data
            else:
                data_rva, size, _, _ = unpack("<IIII", pe, base + target)
                start = at(data_rva)
                if start + size > len(pe):
                    raise BadFile("resource data past the end of the file")
                yield (label(word),), pe[start:start + size]

    found = []
    for path, data in directory(0, 1):
        if len(path) != 3:
            raise BadFile(f"resource {path} is not at type/name/language depth")
        found.append(path + (data,))
    return found


def manifest_problems(text):
    problems = []
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return [f"manifest is not well-formed XML: {e}"]
    if root.tag != f"{{{ASM_V1}}}assembly" or root.get("manifestVersion") != "1.0":
        problems.append(f"manifest root is {root.tag} version {root.get('manifestVersion')}, "
                        "not an asm.v1 assembly of version 1.0")

    levels = root.findall(f"{{{ASM_V3}}}trustInfo/{{{ASM_V3}}}security/"
                          f"{{{ASM_V3}}}requestedPrivileges/{{{ASM_V3}}}requestedExecutionLevel")
    if len(levels) != 1:
        problems.append(f"{len(levels)} requestedExecutionLevel elements in trustInfo, not 1")
    for level in levels:
        if level.get("level") != "asInvoker":
            problems.append(f"requestedExecutionLevel is {level.get('level')!r}, not 'asInvoker'")
        if level.get("uiAccess", "false") != "false":
            problems.append(f"requestedExecutionLevel uiAccess is {level.get('uiAccess')!r}")

    ids = {entry.get("Id", "").lower()
           for entry in root.findall(f"{{{COMPAT_V1}}}compatibility/{{{COMPAT_V1}}}application/"
                                  f"{{{COMPAT_V1}}}supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        if guid not in ids:
            problems.append(f"no supportedOS for {name} {guid}")

    long_paths = root.findall(f"{{{ASM_V3}}}application/{{{ASM_V3}}}windowsSettings/"
                              f"{{{WINDOWS_SETTINGS_2016}}}longPathAware")
    if [e.text.strip() if e.text else "" for e in long_paths] != ["true"]:
        problems.append("longPathAware is not set once to true in the 2016 WindowsSettings "
                        f"namespace: {[e.text for e in long_paths]}")

    # The program reads and writes narrow text in the system ANSI code page:
    # a code page set here, in whatever namespace, would change it.
    for element in root.iter():
        if element.tag.rsplit("}", 1)[-1].lower() == "activecodepage":
            problems.append(f"manifest sets activeCodePage to {element.text!r}")
    return problems


def version_nodes(data, offset, end):
    """The VS_VERSIONINFO nodes between offset and end, each as
    (key, type, value bytes, children)."""
    nodes = []
    while offset + 6 <= end:
        length, value_length, kind = unpack("<HHH", data, offset)
        if length == 0:
            break
        node_end = offset + length
        if node_end > end:
            raise BadFile("version node runs past its parent")
        key_end = offset + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
            if key_end >= node_end:
                raise BadFile("version node key has no terminator")
        key = data[offset + 6:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        value = data[value_start:value_start + value_size]
        children_start = (value_start + value_size + 3) & ~3
        nodes.append((key, kind, value, version_nodes(data, children_start, node_end)))
        offset = (node_end + 3) & ~3
    return nodes


def text(value):
    return value.decode("utf-16-le").rstrip("\0")


def version_problems(data, version, description, product=PRODUCT_NAME):
    problems = []
    nodes = version_nodes(data, 0, len(data))
    if len(nodes) != 1 or nodes[0][0] != "VS_VERSION_INFO":
        return [f"version resource holds {[n[0] for n in nodes]}, not one VS_VERSION_INFO"]
    _, _, fixed, children = nodes[0]
    if len(fixed) != 52 or unpack("<I", fixed, 0)[0] != 0xFEEF04BD:
        problems.append("no VS_FIXEDFILEINFO in the version resource")
    else:
        major, minor, patch = (int(part) for part in version.split("."))
        want = ((major << 16) | minor, patch << 16)
        file_ms, file_ls, product_ms, product_ls = unpack("<IIII", fixed, 8)
        for what, got in (("fixed file version", (file_ms, file_ls)),
                          ("fixed product version", (product_ms, product_ls))):
            if got != want:
                shown = f"{got[0] >> 16}.{got[0] & 0xFFFF}.{got[1] >> 16}.{got[1] & 0xFFFF}"
                problems.append(f"{what} is {shown}, not {version}.0")

    by_key = {key: (value, grandchildren) for key, _, value, grandchildren in children}
    tables = by_key.get("StringFileInfo", (b"", []))[1]
    translations = [var[2] for var in by_key.get("VarFileInfo", (b"", []))[1]
                    if var[0] == "Translation"]
    if len(tables) != 1:
        return problems + [f"{len(tables)} string tables in StringFileInfo, not 1"]
    table_key, _, _, strings = tables[0]
    if len(translations) != 1 or len(translations[0]) != 4:
        problems.append("VarFileInfo has no single Translation")
    else:
        language, codepage = unpack("<HH", translations[0], 0)
        # Explorer shows the strings of the table that Translation names.
        if table_key.upper() != f"{language:04X}{codepage:04X}":
            problems.append(f"string table {table_key} is not the Translation "
                            f"{language:04X}{codepage:04X}")

    values = {key: text(value) for key, _, value, _ in strings}
    expected = {
        "ProductName": product,
        "FileDescription": description,
        "FileVersion": version,
        "ProductVersion": version,
        "InternalName": product,
        "OriginalFilename": f"{product}.exe",
    }
    for key, want in expected.items():
        if values.get(key) != want:
            problems.append(f"{key} is {values.get(key)!r}, not {want!r}")
    return problems


def problems_of(pe, version, description, product=PRODUCT_NAME):
    try:
        found = resources(pe)
    except BadFile as e:
        return [f"cannot read the resources: {e}"]
    problems = []
    manifests = [r for r in found if r[0] == RT_MANIFEST]
    if [r[1] for r in manifests] != [1]:
        # ID 1 is the manifest the loader reads for a process; a second one
        # would be a conflict (say, a toolchain's default manifest).
        problems.append(f"manifest resources have IDs {[r[1] for r in manifests]}, not only ID 1")
    for manifest in manifests:
        problems += manifest_problems(manifest[3])
    versions = [r for r in found if r[0] == RT_VERSION]
    if [r[1] for r in versions] != [1]:
        problems.append(f"version resources have IDs {[r[1] for r in versions]}, not only ID 1")
    for resource in versions:
        try:
            problems += version_problems(resource[3], version, description, product)
        except BadFile as e:
            problems.append(f"cannot read the version resource: {e}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--product", default=PRODUCT_NAME)
    parser.add_argument("exe", nargs="+")
    args = parser.parse_args()
    failed = False
    for exe in args.exe:
        with open(exe, "rb") as f:
            problems = problems_of(f.read(), args.version, args.description, args.product)
        for problem in problems:
            print(f"{exe}: {problem}")
        if problems:
            failed = True
        else:
            print(f"{exe}: manifest and version information as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
