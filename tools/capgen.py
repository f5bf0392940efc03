#!/usr/bin/env python3
"""Generates drvcore's capability vocabulary from its data file.

Input: drivers/drvcore/capabilities.caps (the file's own comment describes
its lines) and the keyword dictionary's table (drivers/keydict/keywords.txt),
against which every "text=index" keyword of the data file is checked.

Output, into the folder given with --out:
  <header>       the capability names: SDKCapBitC constants for the named
                 bits, uint32_t word numbers for the named ranges
  captable.cpp   the lookup table of the reply handler, sorted by kind and
                 key, and FindCapabilityEntry (drvcore/capabilities.h)

Entries of one kind and key that set or clear bits of the same word are
merged into one table entry with all their bits; any other repeat of a key
is refused.

Usage: capgen.py --keywords <keywords.txt> --out <folder> --header <name> <data file>
Exits with status 1 and a "<file>:<line>: <reason>" message on bad input.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import keydict_table  # noqa: E402
from tagcat import write_if_changed  # noqa: E402

WORDS = 68
KINDS = ("value", "clear", "supported", "element", "range", "other")
RANGE_KEYWORDS = ("rangemin", "rangemax", "rangestep")
FORMS = ("word", "high", "low")
NAME = re.compile(r"k[A-Z][A-Za-z0-9]*")
# The kinds of the generated table (SDKCapKind) and the operations (SDKCapOp).
TABLE_KIND = {"value": "kValue", "clear": "kValue", "supported": "kSupported", "element": "kElement",
              "range": "kRange"}
KIND_ORDER = ["kValue", "kSupported", "kElement", "kRange"]


class CapError(Exception):
    pass


class Entry:
    def __init__(self, where, kind, id_key, keyword_key, word, place, name):
        self.where = where
        self.kind = kind
        self.id_key = id_key
        self.keyword_key = keyword_key
        self.word = word
        self.place = place  # bit number, or the range form
        self.name = name

    def table_key(self):
        """The key the handler looks up: (keyword << 16) | id for values and
        ranges, the id's own key for supported ids and elements."""
        if self.kind in ("value", "clear", "range"):
            return (self.keyword_key << 16) | (self.id_key & 0xFFFF)
        return self.id_key


def read_keywords(path):
    try:
        return {keyword: index for index, keyword in keydict_table.read_table(path)}
    except keydict_table.TableError as e:
        raise CapError(str(e))


def keyword(where, cell, keywords, what):
    """A "text=index" cell checked against the dictionary; answers the index."""
    text, sep, index = cell.partition("=")
    if not sep or not index.isdigit():
        raise CapError(f"{where}: {what} {cell!r} is not written text=index")
    if text not in keywords:
        raise CapError(f"{where}: {what} {text!r} is no keyword of the dictionary")
    if keywords[text] != int(index):
        raise CapError(f"{where}: {what} {text!r} has the index {keywords[text]}, not {index}")
    return int(index)


def read_caps(path, keywords):
    """Answers the entries of the data file, or raises CapError."""
    entries = []
    names = {}
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        fields = text.split()
        if len(fields) not in (5, 6):
            raise CapError(f"{where}: expected kind, id, keyword, word, bit or form and a name, got {line!r}")
        kind, id_cell, keyword_cell, word_cell, place_cell = fields[:5]
        name = fields[5] if len(fields) == 6 else None
        if kind not in KINDS:
            raise CapError(f"{where}: unknown kind {kind!r}")
        if not word_cell.isdigit() or int(word_cell) >= WORDS:
            raise CapError(f"{where}: word {word_cell!r} is not a word of the record (0 to {WORDS - 1})")
        word = int(word_cell)
        id_key = keyword_key = -1
        if kind == "other":
            if id_cell != "-" or keyword_cell != "-":
                raise CapError(f"{where}: an 'other' entry names no id and no keyword")
            if not name:
                raise CapError(f"{where}: an 'other' entry needs a name")
        else:
            id_key = keyword(where, id_cell, keywords, "id")
        if kind in ("value", "clear", "range"):
            keyword_key = keyword(where, keyword_cell, keywords, "keyword")
        elif keyword_cell != "-":
            raise CapError(f"{where}: a '{kind}' entry has no keyword ('-')")
        if kind == "range":
            if keyword_cell.partition("=")[0] not in RANGE_KEYWORDS:
                raise CapError(f"{where}: a range is read from {', '.join(RANGE_KEYWORDS)}, not {keyword_cell!r}")
            if place_cell not in FORMS:
                raise CapError(f"{where}: range form {place_cell!r} is not one of {', '.join(FORMS)}")
            place = place_cell
        else:
            if not place_cell.isdigit() or int(place_cell) > 31:
                raise CapError(f"{where}: bit {place_cell!r} is not a bit of a word (0 to 31)")
            place = int(place_cell)
        if name is not None:
            if not NAME.fullmatch(name):
                raise CapError(f"{where}: name {name!r} is not written kName")
            if name in names:
                raise CapError(f"{where}: name {name} is already given in line {names[name]}")
            names[name] = number
        entries.append(Entry(where, kind, id_key, keyword_key, word, place, name))
    return entries


def build_table(entries):
    """Answers [(kind, key, word, op, mask)] sorted by kind and key."""
    table = {}
    for e in entries:
        if e.kind == "other":
            continue
        kind = TABLE_KIND[e.kind]
        if e.kind == "range":
            op, mask = {"word": "kWord", "high": "kHigh", "low": "kLow"}[e.place], 0
        else:
            op, mask = ("kClear" if e.kind == "clear" else "kSet"), 1 << e.place
        key = (kind, e.table_key())
        if key in table:
            _, word, had_op, had_mask, first = table[key]
            if word != e.word or had_op != op or op not in ("kSet", "kClear"):
                raise CapError(f"{e.where}: the same {e.kind} entry is already given in {first}")
            if had_mask & mask:
                raise CapError(f"{e.where}: repeats {first}")
            table[key] = (kind, word, op, had_mask | mask, first)
        else:
            table[key] = (kind, e.word, op, mask, e.where)
    rows = [(kind, key, word, op, mask) for (kind, key), (_, word, op, mask, _) in table.items()]
    rows.sort(key=lambda r: (KIND_ORDER.index(r[0]), r[1]))
    return rows


def header_text(entries, data_name):
    out = [f"// Generated by tools/capgen.py from {data_name}: do not edit.",
           "// The named capabilities of the capability record.",
           "#pragma once", "", "#include <cstdint>", "",
           "// A capability of the capability record: bit `bit` of word `word`.",
           "struct SDKCapBitC {", "  uint8_t word;", "  uint8_t bit;", "};", "",
           "namespace SDKCap {"]
    for e in entries:
        if not e.name:
            continue
        if e.kind == "range":
            out.append(f"inline constexpr uint32_t {e.name} = {e.word};")
        else:
            out.append(f"inline constexpr SDKCapBitC {e.name}{{{e.word}, {e.place}}};")
    out.append("}  // namespace SDKCap")
    return out


def table_text(rows, data_name):
    out = [f"// Generated by tools/capgen.py from {data_name}: do not edit.",
           '#include "drvcore/capabilities.h"', "", "#include <algorithm>", "#include <iterator>", "",
           "namespace {", "constexpr SDKCapEntryC kEntries[] = {"]
    for kind, key, word, op, mask in rows:
        out.append(f"    {{SDKCapKind::{kind}, 0x{key:08X}u, {word}, SDKCapOp::{op}, 0x{mask:08X}u}},")
    out += ["};", "}  // namespace", "",
            "const SDKCapEntryC* FindCapabilityEntry(SDKCapKind kind, uint32_t key) {",
            "  const auto less = [](const SDKCapEntryC& e, std::pair<SDKCapKind, uint32_t> k) {",
            "    return e.kind != k.first ? e.kind < k.first : e.key < k.second;",
            "  };",
            "  const auto* found = std::lower_bound(std::begin(kEntries), std::end(kEntries), std::pair(kind, key), less);",
            "  return found != std::end(kEntries) && found->kind == kind && found->key == key ? found : nullptr;",
            "}", "",
            "size_t CapabilityEntryCount() { return std::size(kEntries); }"]
    return out


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keywords", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("data")
    args = parser.parse_args(argv)
    try:
        entries = read_caps(args.data, read_keywords(args.keywords))
        rows = build_table(entries)
    except CapError as e:
        print(e, file=sys.stderr)
        return 1
    data_name = os.path.basename(args.data)
    header = os.path.join(args.out, args.header)
    os.makedirs(os.path.dirname(header), exist_ok=True)
    write_if_changed(header, header_text(entries, data_name))
    write_if_changed(os.path.join(args.out, "captable.cpp"), table_text(rows, data_name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
