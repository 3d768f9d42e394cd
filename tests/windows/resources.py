#!/usr/bin/env python3
"""Reads the Windows resources of a built program back and checks its identity.

Usage: resources.py PROGRAM.exe VERSION

Fails unless the program carries an icon group with the sizes Windows picks from (16 to 256 pixels),
version information whose fixed file and product versions and strings name VERSION and verdane.exe, and
a manifest that declares per-monitor DPI awareness, Windows 10 and 11, and version 6 of the common
controls.
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_SIZES = {16, 24, 32, 48, 64, 256}
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"


class PortableExecutable:
    """The resource tree of a PE file: {type: {name: bytes}}, first language of each."""

    def __init__(self, data):
        self.data = data
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header : header + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
        optional = header + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        for index in range(sections):
            virtual_size, address, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, optional + optional_size + index * 40 + 8
            )
            self.sections.append((address, max(virtual_size, raw_size), raw_offset))
        self.base = self.offset(self.resource_rva) if self.resource_rva else None

    def offset(self, rva):
        for address, size, raw_offset in self.sections:
            if address <= rva < address + size:
                return raw_offset + rva - address
        raise ValueError(f"address {rva:#x} is in no section")

    def entries(self, directory):
        named, numbered = struct.unpack_from("<HH", self.data, self.base + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, self.base + directory + 16 + 8 * index)
            if name & 0x80000000:
                at = self.base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                name = self.data[at + 2 : at + 2 + 2 * length].decode("utf-16-le")
            yield name, target & 0x7FFFFFFF

    def resources(self):
        found = {}
        if self.base is None:
            return found
        for kind, names in self.entries(0):
            for name, languages in self.entries(names):
                _, leaf = next(self.entries(languages))
                rva, size = struct.unpack_from("<II", self.data, self.base + leaf)
                at = self.offset(rva)
                found.setdefault(kind, {})[name] = self.data[at : at + size]
        return found


def version_nodes(data, at=0):
    """The VS_VERSIONINFO tree as (key, value bytes, children) from the node at `at`."""
    length, value_length, text = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6 : key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if text else value_length
    value = data[value_at : value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        node = version_nodes(data, child)
        children.append(node)
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return key, value, children


def check_icon(resources):
    groups = resources.get(RT_GROUP_ICON, {})
    if not groups:
        return ["no icon group"]
    group = next(iter(groups.values()))
    count = struct.unpack_from("<H", group, 4)[0]
    sizes, missing = set(), []
    for index in range(count):
        width, _, _, _, _, _, _, icon = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
        sizes.add(width or 256)
        if icon not in resources.get(RT_ICON, {}):
            missing.append(f"icon image {icon} of the group is missing")
    if not ICON_SIZES <= sizes:
        missing.append(f"icon sizes {sorted(sizes)} lack {sorted(ICON_SIZES - sizes)}")
    print(f"icon: {count} images, sizes {sorted(sizes)}")
    return missing


def check_version(resources, version):
    blocks = resources.get(RT_VERSION, {})
    if not blocks:
        return ["no version information"]
    key, fixed, children = version_nodes(next(iter(blocks.values())))
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if key != "VS_VERSION_INFO" or signature != 0xFEEF04BD:
        return ["version information without its fixed part"]
    parts = [int(part) for part in version.split(".")] + [0] * (4 - len(version.split(".")))
    expected = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    missing = [
        f"{name} version {high >> 16}.{high & 0xFFFF}.{low >> 16}.{low & 0xFFFF}, not {version}"
        for name, high, low in (("file", file_ms, file_ls), ("product", product_ms, product_ls))
        if (high, low) != expected
    ]
    strings = {}
    for name, _, tables in children:
        if name == "StringFileInfo":
            for _, _, values in tables:
                for value_key, value, _ in values:
                    strings[value_key] = value.decode("utf-16-le").rstrip("\0")
    wanted = {"OriginalFilename": "verdane.exe", "FileVersion": version, "ProductVersion": version}
    for name, value in wanted.items():
        if strings.get(name) != value:
            missing.append(f"version string {name} is {strings.get(name)!r}, not {value!r}")
    for name in ("ProductName", "FileDescription"):
        if not strings.get(name):
            missing.append(f"no version string {name}")
    print(f"version information: {strings}")
    return missing


def check_manifest(resources):
    manifests = resources.get(RT_MANIFEST, {})
    if 1 not in manifests:
        return ["no manifest"]
    root = ElementTree.fromstring(manifests[1])
    missing = []
    dpi = root.find(f"{ASM_V3}application/{ASM_V3}windowsSettings/{WINDOWS_SETTINGS}dpiAware")
    if dpi is None or dpi.text.strip() != "true/pm":
        missing.append("the manifest does not declare per-monitor DPI awareness")
    systems = [node.get("Id") for node in root.iter(f"{COMPATIBILITY}supportedOS")]
    if WINDOWS_10 not in systems:
        missing.append("the manifest does not declare Windows 10 and 11")
    controls = [
        node
        for node in root.iter(f"{ASM_V1}assemblyIdentity")
        if node.get("name") == "Microsoft.Windows.Common-Controls" and node.get("version") == "6.0.0.0"
    ]
    if not controls:
        missing.append("the manifest does not depend on version 6 of the common controls")
    print(f"manifest: dpiAware {dpi.text.strip() if dpi is not None else None}, supportedOS {systems}")
    return missing


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, version = sys.argv[1:]
    with open(program, "rb") as file:
        resources = PortableExecutable(file.read()).resources()
    problems = check_icon(resources) + check_version(resources, version) + check_manifest(resources)
    for problem in problems:
        print(f"FAIL: {problem}", file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
