#!/usr/bin/env python3
"""Keeps the [English] section of data/Languages.ini in step with the code.

Every text of the GUI programs (and of the logic's messages) is looked up by id with its English default at
the call site: GetLangLine(<section>, <id>, "<default>"), LangText{<id>,
"<default>"} or lang(<id>, "<default>"). --check fails when an id of the code is missing from the file,
has another text there, or one id carries two defaults, and when a translated
section lacks an id of [English], has one [English] does not, or drops a
placeholder (%s, %d) of the English text; --write rewrites the [English]
section from the code and keeps every other section.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LANG_FILE = ROOT / "data" / "Languages.ini"
SOURCES = [ROOT / "src" / "launcher", ROOT / "src" / "common", ROOT / "src" / "updater", ROOT / "src" / "core"]
# Ids whose programs carry different English defaults (the updater has its own).
CALL = re.compile(
    r'(?:GetLangLine\s*\(\s*[A-Za-z_][\w:>.-]*\s*,|LangText\s*\{|\blang\s*\()\s*(\d+)\s*,\s*((?:"(?:[^"\\]|\\.)*"\s*)+)[)}]')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'"}


def unescape(text):
    return re.sub(r'\\(.)', lambda m: ESCAPES.get(m.group(1), m.group(1)), text)


def code_texts():
    found = {}
    problems = []
    for folder in SOURCES:
        for path in sorted(folder.rglob("*.cpp")) + sorted(folder.rglob("*.h")):
            source = path.read_text(encoding="utf-8")
            for m in CALL.finditer(source):
                ident = int(m.group(1))
                text = "".join(unescape(s) for s in LITERAL.findall(m.group(2)))
                where = f"{path.relative_to(ROOT)}:{source.count(chr(10), 0, m.start()) + 1}"
                if ident in found and found[ident][0] != text:
                    problems.append(f"id {ident} has two defaults: {found[ident][1]} and {where}")
                found.setdefault(ident, (text, where))
    return found, problems


def read_sections(path):
    sections, order, current = {}, [], None
    for raw in path.read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            order.append(current)
            sections[current] = []
        elif current is not None and line:
            sections[current].append(raw)
    return order, sections


def ini_value(line):
    key, _, value = line.partition("=")
    value = value.strip()
    if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
        value = value[1:-1]
    return key.strip(), value


PLACEHOLDER = re.compile(r'%[sd]')


def translation_problems(order, sections, english):
    problems = []
    for name in order:
        if name == "English":
            continue
        translated = dict(ini_value(line) for line in sections[name] if "=" in line)
        missing = [i for i in english if i.isdigit() and i not in translated]
        extra = [i for i in translated if i.isdigit() and i not in english]
        if missing:
            problems.append(f"[{name}] lacks ids of [English]: {', '.join(missing)}")
        if extra:
            problems.append(f"[{name}] has ids that [English] does not: {', '.join(extra)}")
        for ident, text in translated.items():
            if ident in english and sorted(PLACEHOLDER.findall(text)) != sorted(PLACEHOLDER.findall(english[ident])):
                problems.append(f"[{name}] id {ident} does not keep the placeholders of the English text")
    return problems


def line_breaks(text):
    """A line break is stored as #NL#, whichever order its CR and LF have in the code."""
    return re.sub(r"\r\n|\n\r", "\r\n", text)


def stored_form(text):
    text = line_breaks(text).replace("\r\n", "#NL#")
    return f'"{text}"' if text != text.strip() or text.startswith('"') else text


def main():
    found, problems = code_texts()
    order, sections = read_sections(LANG_FILE)
    if "--write" in sys.argv:
        sections["English"] = [f"{i}={stored_form(found[i][0])}" for i in sorted(found)]
        if "English" not in order:
            order.insert(0, "English")
        out = []
        for name in order:
            out.append(f"[{name}]")
            out.extend(sections[name])
            out.append("")
        LANG_FILE.write_text("\r\n".join(out), encoding="utf-8", newline="")
        return 0
    english = dict(ini_value(line) for line in sections.get("English", []) if "=" in line)
    for ident, (text, where) in sorted(found.items()):
        stored = english.get(str(ident))
        if stored is None:
            problems.append(f"id {ident} ({where}) is missing from the [English] section")
        elif stored.replace("#NL#", "\r\n") != line_breaks(text.replace("#NL#", "\r\n")):
            problems.append(f"id {ident} ({where}): code says {text!r}, file says {stored!r}")
    for ident in english:
        if ident.isdigit() and int(ident) not in found:
            problems.append(f"id {ident} of the [English] section is used nowhere in the code")
    problems.extend(translation_problems(order, sections, english))
    for p in problems:
        print(p)
    print(f"{len(found)} ids checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
