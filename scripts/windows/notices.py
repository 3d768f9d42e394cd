#!/usr/bin/env python3
"""Writes the notices of the third-party code that a Qt source tree bundles, one text a component, from its
qt_attribution.json files: what it is, its version, licence and copyright, and its licence texts.

Usage: notices.py SOURCE OUTPUT FOLDER...   (each FOLDER relative to SOURCE, holding a qt_attribution.json)
"""
import json
import pathlib
import sys


def attributions(folder):
    # Qt's files break lines inside strings, which strict JSON forbids.
    text = (folder / "qt_attribution.json").read_text(encoding="utf-8")
    entries = json.loads(text, strict=False)
    return entries if isinstance(entries, list) else [entries]


def notice(folder, entry):
    # Code in the public domain comes with no licence file.
    files = entry.get("LicenseFiles") or ([entry["LicenseFile"]] if "LicenseFile" in entry else [])
    lines = [f"{entry['Name']}, version {entry.get('Version', 'unknown')}"]
    if entry.get("QtUsage"):
        lines.append(entry["QtUsage"])
    if entry.get("Homepage"):
        lines.append(f"Home page: {entry['Homepage']}")
    lines += [f"Licence: {entry['License']}", "", entry.get("Copyright", "").strip(), ""]
    for name in files:
        lines += ["-" * 78, (folder / name).read_text(encoding="utf-8", errors="replace").strip(), ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    output.mkdir(parents=True, exist_ok=True)
    for relative in sys.argv[3:]:
        folder = source / relative
        for entry in attributions(folder):
            (output / f"{entry['Id']}.txt").write_text(notice(folder, entry), encoding="utf-8")


if __name__ == "__main__":
    main()
