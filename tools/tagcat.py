#!/usr/bin/env python3
"""Generates the tag classes of a driver from its tag catalogue.

A catalogue (drivers/drvcore/catalogue.tags, drivers/drvbase/catalogue.tags,
drivers/drvfilters/catalogue.tags) has one line per tag in construction
order; see the comment at the top of drvcore's for the columns. Three files are written into the output folder:

  catalogue_classes.inc  the class pairs <Tag>C / <Tag>SuperC, included inside
                         the body of the driver class
  catalogue_members.inc  the tag members of the driver class, in catalogue
                         order (so the tag table is filled in that order)
  catalogue_tags1.cpp .. catalogue_tags<N>.cpp
                         the generated answers of every class (N = --parts,
                         4 by default)

Usage: tagcat.py --driver SDK_DRIVERC --header drvcore/driver.h --out DIR [--parts N]
                 [--groups A,B,...] FILE

--groups names the builder groups of the catalogue's own generated choice
builders (own:<group>); drvcore's six are the default.
"""

import argparse
import os
import re
import sys

KINDS = {
    'long': ('SDKTagLongC', 'int32_t'),
    'text': ('SDKTagAsciiC', 'const char*'),
    'rat': ('SDKTagRatC', 'SDKRatC'),
    # A long tag (type 4) whose value is an address: pointer-sized elements,
    # never saved, no disabled value or generated choice builder of its own.
    'address': ('SDKTagAddressC', 'intptr_t'),
}

# The capability gates of tag numbers (SDKCatalogueGate in catalogue.h).
GATES = {
    'barcodes': 'kBarcodes',
    'flatbed': 'kFlatbed',
    'flatbedmudl': 'kFlatbedMudl',
    'gentlefeed': 'kGentleFeed',
    'imageaddress': 'kImageAddress',
    'lowpower': 'kLowPower',
    'multifeedsorting': 'kMultifeedSorting',
    'patchsorting': 'kPatchSorting',
    'patchtoggle': 'kPatchToggle',
    'poweroff': 'kPowerOff',
    'print': 'kPrint',
    'printorstamp': 'kPrintOrStamp',
    'separation': 'kSeparation',
    'sizesorting': 'kSizeSorting',
    'sleevedocuments': 'kSleeveDocuments',
    'sleevelocate': 'kSleeveLocate',
    'snaptosize': 'kSnapToSize',
    'sorting': 'kSorting',
    'splitdocuments': 'kSplitDocuments',
    'stamp': 'kStamp',
    'textenhancement': 'kTextEnhancement',
}

# The number of source files the generated answers are split into.
PARTS = 4

COLUMNS = ['name', 'kind', 'class', 'number', 'gate', 'disabled', 'index', 'linked', 'help', 'colour', 'hand',
           'choice', 'set', 'values', 'default', 'length', 'restrict', 'saved', 'sticky',
           'applies', 'shown', 'disabled-rule', 'texts']
# The rule columns and the text map close a row; a row that overrides none
# of the three rules may end before them, and a row without a text map
# before that.
RULE_COLUMNS = {'applies': 'IsApplicable', 'shown': 'IsVisible', 'disabled-rule': 'IsDisabled'}
OPTIONAL_COLUMNS = len(RULE_COLUMNS) + 1
COLUMN_SEPARATOR = re.compile(r'(?<!\|)\|(?!\|)')

# What IsSaved answers (the saved column): always, never, the kit's answer
# (saved while GetTagId gives a number), or a rule of the tag's own: "rule"
# while it is not written yet (the kit's answer until then), "rule:hand" once
# its body is hand-written. "class" keeps the standard class's answer and
# "base" the value class's (no IsSaved is generated for either).
SAVED = {'true', 'false', 'kit', 'rule', 'rule:hand', 'class', 'base'}
# What IsSticky answers (the sticky column): whether a value that comes back
# in a tag message from the scan side is stored; "class" keeps the standard
# class's answer, "base" the value class's.
STICKY = {'true', 'false', 'class', 'base'}

# The sources of a tag's choice set (the choice column) besides own:<group>.
# "hand": a hand-written GetChoice of the tag class (the hand column names it).
CHOICE_SOURCES = {'std', 'text', 'long', 'kit', 'hand', 'hand12', 'hand13', 'config', 'iplist'}
# The builder groups that hold the generated builders (drvcore's; another
# catalogue names its own with --groups).
CHOICE_GROUPS = {'ACDAmount', 'ColorBrightness', 'IACheckDigit', 'JpegQuantization', 'SamplesPerPixel',
                 'USMXSensorCenterRight'}
# The kinds of the generated builders, and the tag kinds each may serve.
SET_KINDS = {
    'list': ('long',),
    'range': ('long', 'rat'),
    'anylong': ('long',),
    'anyrat': ('rat',),
    'anytext': ('text',),
    'textlist': ('text',),
}

# The slots that a tag may give a hand-written body (the hand column). The
# raw value operations written here are what the gate's user-level members
# reach.
HAND_SLOTS = {
    'GetChoice': 'SDKChoiceBaseC* GetChoice() override;',
    'IsApplicable': 'bool IsApplicable() override;',
    'IsVisible': 'bool IsVisible() override;',
    'IsDisabled': 'bool IsDisabled() override;',
    'GetLong': 'int32_t GetLong(int32_t element) override;',
    'SetLong': 'void SetLong(int32_t element, int32_t value) override;',
    'GetAscii': 'const char* GetAscii() override;',
    'SetAscii': 'void SetAscii(const char* text) override;',
    'GetRational': 'SDKRatC GetRational(int32_t element) override;',
    'SetRational': 'void SetRational(int32_t element, int32_t num, int32_t den) override;',
    'SetDefaultOne': 'void SetDefaultOne() override;',
    'GetValueText': 'const char* GetValueText(int32_t element, uint32_t mask) override;',
    'GetChoiceText': 'const char* GetChoiceText(int32_t position, uint32_t mask) override;',
    'SetValueTextAt': 'void SetValueTextAt(int32_t element, const char* text, uint32_t mask) override;',
    'UpdateDialog': 'void UpdateDialog(HWND dialog) override;',
    'SetDefault': 'void SetDefault() override;',
    'GetLengthDefault': 'int32_t GetLengthDefault() override;',
    'SetValueText': 'void SetValueText(const char* text, uint32_t mask) override;',
    'GetDisabledChoice': 'SDKChoiceBaseC* GetDisabledChoice() override;',
    # Not hand-written: the value cache may keep the tag's value for a page
    # on the scan thread (a tag read many times for each page whose value
    # follows from other tags and the device's capabilities alone).
    'IsCacheable': 'bool IsCacheable() override {{ return true; }}',
    # A hand-written step of the tag class's constructor, run by the
    # generated constructor once the members are built.
    'Construct': 'void Construct();',
    # Operations of one tag class that other code of the driver calls.
    'SetDialogState': 'uint8_t SetDialogState(uint8_t state);',
    'IsIndexingActive': 'bool IsIndexingActive();',
    'IsOn': 'bool IsOn();',
    'IsOff': 'bool IsOff();',
    'UsesLevel1': 'bool UsesLevel1();',
    'UsesLevel2': 'bool UsesLevel2();',
    'UsesLevel3': 'bool UsesLevel3();',
    'ScanLevels': 'void ScanLevels(const char* text);',
    'GetIndexMask': 'int32_t GetIndexMask(int32_t ordinal);',
    'Contains': 'bool Contains(int32_t code);',
    'Add': 'void Add(int32_t code);',
    'Remove': 'void Remove(int32_t code);',
    'RemoveBarcodes': 'void RemoveBarcodes();',
    'AddDefaultBarcodes': 'void AddDefaultBarcodes();',
    'HasPatchCode': 'bool HasPatchCode();',
    # The tag's own assignment of a long (long tags) or a rational (rational
    # tags); the generic assignments of the kit stay for the other value
    # types. The class declares it; "{c}" is the tag class.
    'operator=': '{c}& operator=({vtype} value);',
}
# The kinds whose value an own assignment takes.
ASSIGN_KINDS = {'long', 'rat'}
# A hand item "include:<header>" brings declarations of the tag class's own
# (operations and members too many for single items) from a header of the
# driver, included inside the class body.
INCLUDE = re.compile(r'[A-Za-z_][\w.-]*(?:/[A-Za-z_][\w.-]*)*\.inc')
# A hand item "iface:<Interface>" makes the tag class implement one of the
# kit's tag-side control interfaces (sdklib/controlifaces.h), which the
# control bound to the tag finds by a run-time cast: the class derives from
# it too and declares its operations, written by hand in src/.
IFACES = {
    'IDrawItem': [
        'void OnCreate(HWND list, const CREATESTRUCTA* create) override;',
        'void OnDestroy() override;',
        'int32_t MeasureItem(HWND list, WPARAM wParam, MEASUREITEMSTRUCT* item) override;',
        'int32_t DrawItem(HWND list, WPARAM wParam, DRAWITEMSTRUCT* item) override;',
    ],
    'IChooseColor': [
        'void BeforeChoose(CHOOSECOLORA* record) override;',
        'void OnChosen(CHOOSECOLORA* record) override;',
        'void OnCancelled(CHOOSECOLORA* record) override;',
    ],
    'IDateTimePicker': [
        'bool GetTime(SYSTEMTIME* time) override;',
        'bool GetFormat(char* buffer, int32_t capacity) override;',
        'LRESULT OnDateTimeChange(NMDATETIMECHANGE* change) override;',
        'LRESULT OnDropDown(NMHDR* header) override;',
        'LRESULT OnCloseUp(NMHDR* header) override;',
    ],
}


def interfaces(row):
    """The control interfaces a row's class implements, in hand-column order."""
    return [slot[len('iface:'):] for slot in hand_slots(row) if slot.startswith('iface:')]


class CatalogueError(Exception):
    pass


def parse(path, groups=None):
    """The tag rows of a catalogue file, as dicts of the columns. groups: the
    builder groups the rows may name (drvcore's when None)."""
    groups = CHOICE_GROUPS if groups is None else set(groups)
    rows = []
    names = set()
    with open(path, encoding='utf-8') as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if line.startswith('['):
                break  # the standard-class section follows the tags
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            # A lone "|" separates the columns; "||" belongs to a rule.
            cells = [c.strip() for c in COLUMN_SEPARATOR.split(line)]
            if len(cells) in (len(COLUMNS) - OPTIONAL_COLUMNS, len(COLUMNS) - 1):
                cells += ['-'] * (len(COLUMNS) - len(cells))
            if len(cells) != len(COLUMNS):
                raise CatalogueError(f'{path}:{lineno}: {len(cells)} columns, expected {len(COLUMNS)}')
            row = dict(zip(COLUMNS, cells))
            row['line'] = lineno
            check(row, path, groups)
            if row['name'].lower() in names:
                raise CatalogueError(f'{path}:{lineno}: tag {row["name"]} given twice')
            names.add(row['name'].lower())
            rows.append(row)
    return rows


def check(row, path, groups=None):
    where = f'{path}:{row["line"]}'
    if not re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', row['name']):
        raise CatalogueError(f'{where}: bad tag name {row["name"]!r}')
    if row['kind'] not in KINDS:
        raise CatalogueError(f'{where}: bad kind {row["kind"]!r}')
    if row['class'] != '-' and not re.fullmatch(r'SDKTag\w+C', row['class']):
        raise CatalogueError(f'{where}: bad standard class {row["class"]!r}')
    if not re.fullmatch(r'\d+', row['number']) or int(row['number']) > 0xFFFF:
        raise CatalogueError(f'{where}: bad number {row["number"]!r}')
    gate = row['gate']
    if gate == 'class':
        if row['class'] == '-':
            raise CatalogueError(f'{where}: gate "class" without a standard class')
    elif gate != '-' and gate not in GATES:
        raise CatalogueError(f'{where}: unknown gate {gate!r}')
    if row['class'] != '-' and gate != 'class':
        raise CatalogueError(f'{where}: a tag on a standard class takes its number from the class')
    disabled_expr(row, where)
    for name in index_names(row):
        if not re.fullmatch(r'[A-Za-z_]\w*', name):
            raise CatalogueError(f'{where}: bad index tag {name!r}')
    linked_ids(row, where)
    h = row['help']
    if not (h == '-' or h.startswith('class:') or re.fullmatch(r'=[A-Za-z_]\w*', h) or is_number(h)):
        raise CatalogueError(f'{where}: bad help id {h!r}')
    c = row['colour']
    if not (c in ('-', 'hand') or is_number(c)):
        raise CatalogueError(f'{where}: bad colour {c!r}')
    members = set()
    for slot in hand_slots(row):
        if slot == 'operator=' and row['kind'] not in ASSIGN_KINDS:
            raise CatalogueError(f'{where}: an own operator= of a {row["kind"]} tag')
        if slot in HAND_SLOTS:
            continue
        if slot.startswith('include:'):
            if not INCLUDE.fullmatch(slot[len('include:'):]):
                raise CatalogueError(f'{where}: bad member declarations file {slot!r}')
            continue
        if slot.startswith('iface:'):
            if slot[len('iface:'):] not in IFACES:
                raise CatalogueError(f'{where}: no control interface {slot[len("iface:"):]!r}')
            if interfaces(row).count(slot[len('iface:'):]) > 1:
                raise CatalogueError(f'{where}: interface {slot[len("iface:"):]} given twice')
            continue
        if not MEMBER.fullmatch(slot):
            raise CatalogueError(f'{where}: no hand-written slot {slot!r}')
        name = member_declaration(slot, where)[0]
        if name in members:
            raise CatalogueError(f'{where}: member {name} given twice')
        members.add(name)
    check_choice(row, where, CHOICE_GROUPS if groups is None else groups)
    if row['saved'] not in SAVED:
        raise CatalogueError(f'{where}: bad saved answer {row["saved"]!r}')
    if row['sticky'] not in STICKY:
        raise CatalogueError(f'{where}: bad sticky answer {row["sticky"]!r}')
    if 'class' in (row['saved'], row['sticky']) and row['class'] == '-':
        raise CatalogueError(f'{where}: the class answer without a standard class')
    for column, slot in RULE_COLUMNS.items():
        cell = row[column]
        if cell == '-':
            continue
        if slot in hand_slots(row):
            raise CatalogueError(f'{where}: a {column} rule and a hand-written {slot}')
        if cell == 'class' and row['class'] == '-':
            raise CatalogueError(f'{where}: {column} "class" without a standard class')
    if text_map(row, where) is not None:
        if row['kind'] != 'long':
            raise CatalogueError(f'{where}: a text map serves a long tag, not a {row["kind"]} one')
        if 'GetChoiceText' in hand_slots(row):
            raise CatalogueError(f'{where}: a text map and a hand-written GetChoiceText')


# The text map of a row (the texts column): the display texts of its choice
# values, entries separated by ";": a value and its English text in double
# quotes (localised when shown), or null for no text; the last entry, "*",
# stands for any other value: a text (localised), raw and a text (answered
# as it is), or null.
TEXT_ENTRY = re.compile(r'(-?\d+) (?:(raw )?"([^"]*)"|null)')
TEXT_OTHER = re.compile(r'\* (?:(raw )?"([^"]*)"|null)')


def text_map(row, where=''):
    """None, or (entries [(value, text or None, whether the text is kept as it is)], other text or None,
    whether other is localised)."""
    cell = row.get('texts', '-')
    if cell == '-':
        return None
    parts = [p.strip() for p in cell.split(';')]
    entries = []
    values = set()
    for part in parts[:-1]:
        m = TEXT_ENTRY.fullmatch(part)
        if not m:
            raise CatalogueError(f'{where}: bad text entry {part!r}')
        value = int(m.group(1))
        if value in values:
            raise CatalogueError(f'{where}: the value {value} has two texts')
        values.add(value)
        entries.append((value, m.group(3), m.group(2) is not None))
    m = TEXT_OTHER.fullmatch(parts[-1])
    if not m:
        raise CatalogueError(f'{where}: a text map ends with the text of any other value (*), not {parts[-1]!r}')
    if not entries:
        raise CatalogueError(f'{where}: a text map without entries')
    return entries, m.group(2), m.group(1) is None


TEXT_ITEM = re.compile(r'"([^"]*)" (-?\d+) (-?\d+)( loc)?')
# A text in double quotes; \" stands for a double quote in it and \\ for a
# backslash.
QUOTED = re.compile(r'"((?:[^"\\]|\\["\\])*)"')


def quoted_text(cell):
    """The text of a cell in double quotes, None when the cell is not one."""
    m = QUOTED.fullmatch(cell)
    return re.sub(r'\\(["\\])', r'\1', m.group(1)) if m else None


def choice_spec(row, where=''):
    """The generated builder of a row: None, or (kind, values, default, length, restrict)."""
    if not row['choice'].startswith('own:') or row['set'].startswith('para:'):
        return None
    kind = row['set']
    v, d, n, r = row['values'], row['default'], row['length'], row['restrict']
    if kind == 'list':
        if not re.fullmatch(r'-?\d+(,-?\d+)*', v):
            raise CatalogueError(f'{where}: bad list values {v!r}')
        values = [int(x) for x in v.split(',')]
    elif kind == 'range':
        m = re.fullmatch(r'(-?\d+)\.\.(-?\d+):(\d+)', v)
        if not m or int(m.group(1)) > int(m.group(2)):
            raise CatalogueError(f'{where}: bad range {v!r}')
        values = [int(m.group(1)), int(m.group(2)), int(m.group(3))]
    elif kind == 'textlist':
        items = [x.strip() for x in v.split(';')]
        values = []
        for item in items:
            m = TEXT_ITEM.fullmatch(item)
            if not m:
                raise CatalogueError(f'{where}: bad text item {item!r}')
            values.append((m.group(1), int(m.group(2)), int(m.group(3)), bool(m.group(4))))
    else:
        if v != '*':
            raise CatalogueError(f'{where}: an any-value set takes the values *, not {v!r}')
        values = None
    if kind in ('list', 'range', 'anylong'):
        if not re.fullmatch(r'-?\d+', d):
            raise CatalogueError(f'{where}: bad default {d!r} for a {kind} set')
        default = int(d)
    elif kind == 'anyrat':
        m = re.fullmatch(r'(-?\d+)/(\d+)', d)
        if not m:
            raise CatalogueError(f'{where}: bad rational default {d!r}')
        default = (int(m.group(1)), int(m.group(2)))
    else:
        default = quoted_text(d)
        if default is None:
            raise CatalogueError(f'{where}: bad text default {d!r}')
    if kind == 'list' and default not in values:
        raise CatalogueError(f'{where}: the default {default} is not in the list')
    if kind == 'range' and not values[0] <= default <= values[1]:
        raise CatalogueError(f'{where}: the default {default} is outside the range')
    if kind == 'textlist' and default not in [i[0] for i in values]:
        raise CatalogueError(f'{where}: the default {d} is not an item')
    if not re.fullmatch(r'\d+', n):
        raise CatalogueError(f'{where}: bad default length {n!r}')
    if kind.startswith('any'):
        if r != '-':
            raise CatalogueError(f'{where}: an any-value set takes no restrictions (restrict -)')
    elif r not in ('yes', 'no'):
        raise CatalogueError(f'{where}: restrict is yes or no, not {r!r}')
    return kind, values, default, int(n), r == 'yes'


def check_choice(row, where, groups):
    choice = row['choice']
    rest = [row[c] for c in ('set', 'values', 'default', 'length', 'restrict')]
    if choice.startswith('own:'):
        if choice[4:] not in groups:
            raise CatalogueError(f'{where}: no builder group {choice[4:]!r}')
        kind = row['set']
        if kind.startswith('para:'):
            if not re.fullmatch(r'para:\d+', kind) or rest[1:] != ['-'] * 4:
                raise CatalogueError(f'{where}: bad dependent builder {kind!r}')
            return
        if kind not in SET_KINDS:
            raise CatalogueError(f'{where}: bad set kind {kind!r}')
        if row['kind'] not in SET_KINDS[kind]:
            raise CatalogueError(f'{where}: a {kind} set does not serve a {row["kind"]} tag')
        if 'GetChoice' in hand_slots(row):
            raise CatalogueError(f'{where}: a generated builder and a hand-written GetChoice')
        choice_spec(row, where)
        return
    if choice not in CHOICE_SOURCES:
        raise CatalogueError(f'{where}: bad choice source {choice!r}')
    if choice == 'std' and row['class'] == '-':
        raise CatalogueError(f'{where}: choice std without a standard class')
    if rest != ['-'] * 5:
        raise CatalogueError(f'{where}: only an own builder takes set, values, default, length and restrict')


# A member of the tag's own class (the hand column): a type, a name that
# starts with m_, a size in brackets for a char buffer, and a start value
# after " = " where the type takes one. member_declaration checks the parts.
MEMBER = re.compile(r'(?P<type>[A-Za-z_][\w:]*(?:<[A-Za-z_][\w:]*>)?) (?P<name>\w+)(?:\[(?P<size>[^\]]*)\])?(?: = (?P<start>.*))?')

# The integer member types and their ranges.
INT_TYPES = {
    'int8_t': (-0x80, 0x7F),
    'uint8_t': (0, 0xFF),
    'int16_t': (-0x8000, 0x7FFF),
    'uint16_t': (0, 0xFFFF),
    'int32_t': (-0x80000000, 0x7FFFFFFF),
    'uint32_t': (0, 0xFFFFFFFF),
}
# The member types that start in their own empty state and take no start
# value: a 32-bit flag word (0), a counted string of the default capacity
# (empty), a table of rationals (empty) and a lock (unlocked).
EMPTY_TYPES = {'SDKBitFlagsC', 'cch::managed_string', 'std::vector<SDKRatC>', 'std::mutex'}
# The largest char buffer a tag class holds.
MAX_BUFFER = 4096


def member_declaration(slot, where=''):
    """A member of the hand column: (name, the lines declaring it in the tag
    class). Every member gets its start value where it is declared, so the
    generated constructor builds it: integers 0 unless a value or a
    hand-written function of the tag class (Name(), declared here) gives
    another, bool false unless true, an SDKRatC 0/1 unless num/den, a char
    buffer all zero bytes."""
    m = MEMBER.fullmatch(slot)
    kind, name, size, start = m.group('type'), m.group('name'), m.group('size'), m.group('start')
    if not re.fullmatch(r'm_[A-Za-z]\w*', name):
        raise CatalogueError(f'{where}: member name {name!r} does not start with m_')
    if name == 'm_pOwner':
        raise CatalogueError(f'{where}: m_pOwner is the generated owner pointer')
    if size is not None:
        if kind != 'char':
            raise CatalogueError(f'{where}: only a char buffer takes a size: {slot!r}')
        if not re.fullmatch(r'[1-9]\d*', size) or int(size) > MAX_BUFFER:
            raise CatalogueError(f'{where}: bad buffer size {size!r} (1 to {MAX_BUFFER})')
        if start is not None:
            raise CatalogueError(f'{where}: a char buffer starts empty: {slot!r}')
        return name, [f'char {name}[{size}] = {{}};']
    if kind in INT_TYPES:
        if start is None:
            return name, [f'{kind} {name} = 0;']
        call = re.fullmatch(r'([A-Z]\w*)\(\)', start)
        if call:
            return name, [f'static {kind} {call.group(1)}();', f'{kind} {name} = {call.group(1)}();']
        # Decimal without leading zeros (C++ would read them as octal) or hex.
        n = re.fullmatch(r'(-?)(?:0x([0-9A-Fa-f]+)|(0|[1-9]\d*))', start)
        if not n:
            raise CatalogueError(f'{where}: bad start value {start!r} of {name}')
        value = int(n.group(2), 16) if n.group(2) else int(n.group(3))
        value = -value if n.group(1) else value
        lo, hi = INT_TYPES[kind]
        if not lo <= value <= hi:
            raise CatalogueError(f'{where}: start value {start} of {name} does not fit {kind}')
        return name, [f'{kind} {name} = {value};']
    if kind == 'bool':
        if start not in (None, 'false', 'true'):
            raise CatalogueError(f'{where}: bad start value {start!r} of {name}')
        return name, [f'bool {name} = {start or "false"};']
    if kind == 'SDKRatC':
        if start is None:
            return name, [f'SDKRatC {name} = SDKRatC::Raw(0, 1);']
        r = re.fullmatch(r'(-?\d+)/([1-9]\d*)', start)
        if not r or not -0x80000000 <= int(r.group(1)) <= 0x7FFFFFFF or int(r.group(2)) > 0x7FFFFFFF:
            raise CatalogueError(f'{where}: bad rational start value {start!r} of {name}')
        return name, [f'SDKRatC {name} = SDKRatC::Raw({r.group(1)}, {r.group(2)});']
    if kind in EMPTY_TYPES:
        if start is not None:
            raise CatalogueError(f'{where}: a {kind} member takes no start value: {slot!r}')
        return name, [f'{kind} {name};']
    raise CatalogueError(f'{where}: no member type {kind!r}')


# The driver state that a rule may name, and how the generated code reads
# it through the owner (bool: a condition by itself; int: a number to
# compare).
RULE_STATE = {
    'dialog': ('bool', 'm_pOwner->m_bDialogActive != 0'),
    'dialogflags': ('int', 'm_pOwner->m_lDialogFlags'),
    'bypass': ('bool', 'm_pOwner->m_bBypassRules != 0'),
    'standardui': ('bool', 'm_pOwner->m_bStandardUI != 0'),
    'morepages': ('bool', 'm_pOwner->m_bMoreDialogPages != 0'),
    'stamptextpage': ('bool', 'm_pOwner->m_bStampTextPageActive != 0'),
    # The imprinter page flag: raised while the imprinter page is shown.
    'imprinterpage': ('bool', 'm_pOwner->m_bIAPending[0] != 0'),
    'simplifiedui': ('bool', 'm_pOwner->m_bSimplifiedUI != 0'),
    'palettecaps': ('int', 'static_cast<int32_t>(m_pOwner->GetPaletteCaps())'),
    'feedorientation': ('bool', 'm_pOwner->GetFeedOrientationCap()'),
    'help': ('bool', 'm_pOwner->m_Help.IsEnabled()'),
    'imageclass': ('int', 'm_pOwner->GetImageClass()'),
    'number': ('int', 'GetTagId()'),
    'applies': ('bool', 'IsApplicable()'),
    'shown': ('bool', 'IsVisible()'),
}
# The state of the rule's own tag that only a row declaring what it reads
# may name: {word: (kind, code, the member the row must declare)}.
# methodmasked: the tag's disabled-value mask has the bit of ImprinterMethod's
# value. The value is taken modulo 32 as its low five bits (value & 31): a
# negative method value then tests a bit of 0 to 31 as well (-29 tests bit
# 3, as 3 and 35 do) and never shifts by a negative count.
RULE_OWN_STATE = {
    'methodmasked': ('bool', 'm_DisabledMask.TestBit(static_cast<uint32_t>(m_pOwner->m_ImprinterMethod.GetValue()) & 31u)',
                     'm_DisabledMask'),
}
# The tag questions of the rule vocabulary: Tag.applies, Tag.shown, and
# Tag.count, the number of choices its choice set (through its gate) offers;
# and those that the asked row must declare (its hand column names the
# operation or the member): Tag.indexing (IAEnable's indexing flag), Tag.on
# and Tag.off (the tag's IsOn and IsOff), Tag.last (the last value set,
# m_iLastValue). {question: (kind, code, what the row declares or None)}.
RULE_TAG_QUESTIONS = {'applies': ('bool', 'm_pOwner->m_{}.IsApplicable()', None),
                      'shown': ('bool', 'm_pOwner->m_{}.IsVisible()', None),
                      'count': ('int', 'ChoiceCount(m_pOwner->m_{})', None),
                      'indexing': ('bool', 'm_pOwner->m_{}.IsIndexingActive()', 'IsIndexingActive'),
                      'on': ('bool', 'm_pOwner->m_{}.IsOn()', 'IsOn'),
                      'off': ('bool', 'm_pOwner->m_{}.IsOff()', 'IsOff'),
                      'last': ('int', 'm_pOwner->m_{}.m_iLastValue', 'm_iLastValue')}

RULE_TOKEN = re.compile(r'\s*(?:(&&|\|\||==|!=|<=|>=|[<>!&(){},])|(-?0x[0-9A-Fa-f]+|-?\d+)|("[^"]*")|'
                        r'((?:cap|range):[a-z0-9_]+(?:/[a-z0-9_]+)?|[A-Za-z_]\w*(?:\.[a-z]+)?))')


def read_capabilities(path):
    """The named entries of capabilities.caps: {(id, keyword): (name, kind)},
    keyword "-" for the entries of an id alone."""
    names = {}
    if not path:
        return names
    with open(path, encoding='utf-8') as f:
        for line in f:
            cells = line.split()
            if not cells or cells[0].startswith('#') or len(cells) < 6:
                continue
            key = (cells[1].split('=')[0], cells[2].split('=')[0])
            names[key] = (cells[5], cells[0])
    return names


class RuleCompiler:
    """Turns a rule cell into a C++ condition on the tag's owner. The
    vocabulary: another tag's value by its name (element 0 through its
    gate; a rational as a whole number), Tag.applies and Tag.shown; numbers,
    "texts" (a text tag compared exactly), ==, !=, <, <=, >, >=, & (bits),
    "in {a, b}"; &&, || and ! with parentheses, evaluated left to right and
    stopping at the first answer that decides; cap:<id>/<keyword> (or
    cap:<id>) a named capability bit, range:<id>/<rangemin|rangemax> a named
    capability range word (signed); the driver state of RULE_STATE, and
    that of RULE_OWN_STATE where the rule's own row declares it; and
    Name(numbers), a test or hand-written predicate of the driver."""

    def __init__(self, kinds, capabilities, where, declared=None, own=None):
        self.kinds = kinds
        self.capabilities = capabilities
        self.where = where
        # What each row declares in its hand column (operations and member
        # names), and the name of the row whose rule this is.
        self.declared = declared or {}
        self.own = own

    def fail(self, message):
        raise CatalogueError(f'{self.where}: {message}')

    def compile(self, cell):
        self.tokens = []
        pos = 0
        while pos < len(cell):
            m = RULE_TOKEN.match(cell, pos)
            if not m or m.end() == pos:
                if cell[pos:].strip() == '':
                    break
                self.fail(f'cannot read the rule {cell!r} at {cell[pos:]!r}')
            self.tokens.append(m.group(m.lastindex) if m.lastindex else '')
            pos = m.end()
        self.tokens = [t for t in self.tokens if t]
        self.at = 0
        kind, code = self.disjunction()
        if self.at != len(self.tokens):
            self.fail(f'unexpected {self.tokens[self.at]!r} in the rule {cell!r}')
        if kind == 'text':
            self.fail(f'the rule {cell!r} is a text, not a condition')
        return code

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else None

    def take(self, expected=None):
        token = self.peek()
        if token is None or (expected is not None and token != expected):
            self.fail(f'expected {expected or "more"} in the rule, found {token!r}')
        self.at += 1
        return token

    def disjunction(self):
        operands = [self.conjunction()]
        while self.peek() == '||':
            self.take()
            operands.append(self.conjunction())
        if len(operands) == 1:
            return operands[0][:2]
        # A conjunction among the operands of || goes in parentheses (the
        # compiler warns of && within || without them).
        codes = [self.condition(o[:2]) for o in operands]
        return 'bool', ' || '.join(f'({c})' if o[2] else c for c, o in zip(codes, operands))

    def conjunction(self):
        """(kind, code, whether it joins conditions with &&)."""
        kind, code = self.negation()
        joined = False
        while self.peek() == '&&':
            self.take()
            code = f'{self.condition((kind, code))} && {self.condition(self.negation())}'
            kind, joined = 'bool', True
        return kind, code, joined

    def condition(self, operand):
        kind, code = operand
        if kind == 'text':
            self.fail('a text is not a condition')
        return code

    def negation(self):
        if self.peek() == '!':
            self.take()
            kind, code = self.negation()
            return 'bool', f'!{self.wrap(code)}'
        return self.comparison()

    @staticmethod
    def wrap(code):
        return code if re.fullmatch(r'[\w>.:-]*(\([^()]*\))?', code) else f'({code})'

    def comparison(self):
        kind, code = self.bits()
        op = self.peek()
        if op in ('==', '!=', '<', '<=', '>', '>='):
            self.take()
            other_kind, other = self.bits()
            if 'text' in (kind, other_kind):
                if kind != other_kind or op not in ('==', '!='):
                    self.fail('a text compares with == or != to a text only')
                return 'bool', f'std::strcmp({code}, {other}) {op} 0'
            return 'bool', f'{code} {op} {other}'
        if op == 'in':
            self.take()
            if kind == 'text':
                self.fail('"in" takes numbers')
            self.take('{')
            values = [self.number()]
            while self.peek() == ',':
                self.take()
                values.append(self.number())
            self.take('}')
            test = ' || '.join(f'v == {v}' for v in values)
            return 'bool', f'[](int32_t v) {{ return {test}; }}({code})'
        return kind, code

    def number(self):
        token = self.take()
        if not re.fullmatch(r'-?0x[0-9A-Fa-f]+|-?\d+', token):
            self.fail(f'expected a number, found {token!r}')
        return token

    def bits(self):
        kind, code = self.operand()
        while self.peek() == '&':
            self.take()
            other_kind, other = self.operand()
            if 'text' in (kind, other_kind):
                self.fail('& takes numbers')
            code, kind = f'({code} & {other})', 'int'
        return kind, code

    def operand(self):
        token = self.take()
        if token == '(':
            kind, code = self.disjunction()
            self.take(')')
            return kind, f'({code})'
        if re.fullmatch(r'-?0x[0-9A-Fa-f]+|-?\d+', token):
            return 'int', token
        if token.startswith('"'):
            return 'text', token
        if token.startswith(('cap:', 'range:')):
            return self.capability(token)
        if self.peek() == '(' and re.fullmatch(r'[A-Z]\w*', token):
            self.take('(')
            args = []
            while self.peek() != ')':
                if args:
                    self.take(',')
                args.append(self.number())
            self.take(')')
            return 'any', f'm_pOwner->{token}({", ".join(args)})'
        name, _, question = token.partition('.')
        if name in self.kinds:
            if question:
                if question not in RULE_TAG_QUESTIONS:
                    self.fail(f'no tag question {question!r} ({", ".join(RULE_TAG_QUESTIONS)})')
                kind, code, needs = RULE_TAG_QUESTIONS[question]
                if needs and needs not in self.declared.get(name, ()):
                    self.fail(f'{name}.{question} asks {needs}, which the row of {name} does not declare')
                return kind, code.format(name)
            kind = self.kinds[name]
            if kind == 'address':
                self.fail(f'the address tag {name} cannot be read in a rule')
            if kind == 'text':
                return 'text', f'm_pOwner->m_{name}.GetValue()'
            if kind == 'rat':
                return 'int', f'm_pOwner->m_{name}.GetLongValue()'
            return 'int', f'm_pOwner->m_{name}.GetValue()'
        if not question and token in RULE_STATE:
            return RULE_STATE[token]
        if not question and token in RULE_OWN_STATE:
            kind, code, needs = RULE_OWN_STATE[token]
            if needs not in self.declared.get(self.own, ()):
                self.fail(f'{token} reads {needs}, which the row does not declare')
            if 'ImprinterMethod' not in self.kinds:
                self.fail(f'{token} reads ImprinterMethod, which the catalogue has not')
            return kind, code
        self.fail(f'unknown tag or state {token!r} in a rule')

    def capability(self, token):
        form, _, pair = token.partition(':')
        key = tuple(pair.split('/')) if '/' in pair else (pair, '-')
        if key not in self.capabilities:
            self.fail(f'no named capability {pair!r} in the capability file')
        name, kind = self.capabilities[key]
        if form == 'cap':
            if kind == 'range':
                self.fail(f'{pair} is a range: range:{pair}')
            return 'bool', f'm_pOwner->HasCapability(SDKCap::{name})'
        if kind != 'range':
            self.fail(f'{pair} is a bit: cap:{pair}')
        return 'int', f'static_cast<int32_t>(m_pOwner->_capabilitydata[SDKCap::{name}])'


def rule_body(cell, row, compiler):
    """The body of a rule slot for its cell: None for none of its own."""
    if cell in ('-', 'class'):
        return None
    if cell == 'always':
        return 'true'
    if cell == 'never':
        return 'false'
    return compiler.compile(cell)


def hand_slots(row):
    return [] if row['hand'] == '-' else [x.strip() for x in row['hand'].split(',')]


def declared_names(row):
    """What a row's hand column declares: its operations and the names of
    its members."""
    names = set()
    for slot in hand_slots(row):
        if slot in HAND_SLOTS:
            names.add(slot)
        elif MEMBER.fullmatch(slot):
            names.add(MEMBER.fullmatch(slot).group('name'))
    return names


def is_number(text):
    return re.fullmatch(r'0x[0-9A-Fa-f]+|\d+', text) is not None


def index_names(row):
    ix = row['index']
    if ix == '-' or ix.startswith('class:'):
        return []
    return [x.strip() for x in ix.split(',')]


def linked_ids(row, where=''):
    lk = row['linked']
    if lk == '-':
        return []
    ids = [x.strip() for x in lk.split(',')]
    for i in ids:
        if not re.fullmatch(r'\d+', i) or int(i) == 0:
            raise CatalogueError(f'{where}: bad linked item {i!r}')
    return ids


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def disabled_expr(row, where=''):
    """The body of GetDisabledValue, None to keep the base answer, or 'hand'."""
    d = row['disabled']
    kind = row['kind']
    if d in ('base', 'class'):
        return None
    if kind == 'address':
        raise CatalogueError(f'{where}: an address tag answers no disabled value of its own')
    if d == 'hand':
        return 'hand'
    if kind == 'long' and re.fullmatch(r'-?\d+', d):
        return d
    if kind == 'long' and re.fullmatch(r'm_\w+', d):
        # A member of the tag's own class, which other operations read as
        # well: an integer member that the row declares.
        for slot in hand_slots(row):
            m = MEMBER.fullmatch(slot)
            if m and m.group('name') == d:
                if m.group('type') not in INT_TYPES or m.group('size') is not None:
                    raise CatalogueError(f'{where}: the disabled value {d} is no integer member')
                return d
        raise CatalogueError(f'{where}: the disabled value {d} is no member of the row')
    if kind == 'rat':
        m = re.fullmatch(r'(-?\d+)/(\d+)', d)
        if m:
            return f'SDKRatC::Raw({m.group(1)}, {m.group(2)})'
    if kind == 'text':
        if d == 'null':
            return 'nullptr'
        m = re.fullmatch(r'"([^"]*)"', d)
        if m:
            return c_string(m.group(1))
        m = re.fullmatch(r'loc"([^"]*)"', d)
        if m:
            return f'SDKLocalisedText({c_string(m.group(1))}, m_pDriver)'
    raise CatalogueError(f'{where}: disabled value {d!r} does not fit a {kind} tag')


def generate(rows, driver, header, parts=PARTS, capabilities=None):
    kinds = {r['name']: r['kind'] for r in rows}
    capabilities = capabilities or {}
    declared = {r['name']: declared_names(r) for r in rows}
    classes = []
    members = []
    defs = [
        '// Generated by tools/tagcat.py from the tag catalogue; do not edit.',
        f'#include "{header}"',
        '',
        '#include <cstring>',
        '',
        '#include "sdklib/choice.h"',
        '#include "sdklib/tagvalues.h"',
        '',
        'namespace {',
        '',
        '// The number of choices a tag offers now (a rule\'s Tag.count). The',
        '// catalogue\'s files may share a unity batch: the first defines it.',
        '#ifndef VYX_CATALOGUE_CHOICE_COUNT',
        '#define VYX_CATALOGUE_CHOICE_COUNT',
        '[[maybe_unused]] int32_t ChoiceCount(SDKTagBaseC& tag) {',
        '  ChoiceSetOwner set(tag.GetChoice());',
        '  return set ? set->GetCount() : 0;',
        '}',
        '#endif',
        '',
    ]
    chunks = []
    names = {r['name'] for r in rows}
    for row in rows:
        tables = []
        bodies = []
        chunks.append((tables, bodies))
        name = row['name']
        base = row['class'] if row['class'] != '-' else KINDS[row['kind']][0]
        vtype = KINDS[row['kind']][1]
        c = f'{name}C'
        s = f'{name}SuperC'
        # Constructors and destructors are out of line, so that the classes'
        # virtual tables are emitted once, with the generated answers.
        bases = ''.join(f', public {i}' for i in interfaces(row))
        decl = [
            f'class {c} : public {base}{bases} {{',
            ' public:',
            '  using SDKTagBaseC::operator=;',
            f'  explicit {c}(SDKDriverBaseC* driver);',
            f'  ~{c}() override;',
        ]
        construct = ' Construct(); ' if 'Construct' in hand_slots(row) else ''
        bodies.append(f'{driver}::{c}::{c}(SDKDriverBaseC* driver) : {base}(driver), '
                      f'm_pOwner(static_cast<{driver}*>(driver)) {{{construct}}}')
        bodies.append(f'{driver}::{c}::~{c}() = default;')
        # number
        if row['gate'] != 'class':
            decl.append('  uint16_t GetTagId() override;')
            n = int(row['number'])
            if row['gate'] == '-':
                bodies.append(f'uint16_t {driver}::{c}::GetTagId() {{ return {n}; }}')
            else:
                bodies.append(f'uint16_t {driver}::{c}::GetTagId() {{ '
                              f'return m_pOwner->GatedTagId(SDKCatalogueGate::{GATES[row["gate"]]}, {n}); }}')
        # disabled value
        d = disabled_expr(row)
        if d is not None:
            decl.append(f'  {vtype} GetDisabledValue() override;')
            if d != 'hand':
                bodies.append(f'{vtype} {driver}::{c}::GetDisabledValue() {{ return {d}; }}')
        # index tags
        ix = index_names(row)
        if ix:
            t = f'kIndex{name}'
            tables.append(f'const SDKIndexTagC {t}[] = {{' + ', '.join(f'{{0, {c_string(x)}}}' for x in ix) + '};')
            decl.append('  const SDKIndexTagC* GetIndexTags(int32_t& count) override;')
            bodies.append(f'const SDKIndexTagC* {driver}::{c}::GetIndexTags(int32_t& count) {{\n'
                          f'  count = {len(ix)};\n  return {t};\n}}')
        # linked items
        lk = linked_ids(row)
        if lk:
            t = f'kLinked{name}'
            tables.append(f'const int32_t {t}[] = {{' + ', '.join(lk) + '};')
            decl.append('  int32_t GetLinkedItem(int32_t position) override;')
            bodies.append(f'int32_t {driver}::{c}::GetLinkedItem(int32_t position) {{\n'
                          f'  return position >= 0 && position < {len(lk)} ? {t}[position] : 0;\n}}')
        # help id
        h = row['help']
        if h != '-' and not h.startswith('class:'):
            decl.append('  uint32_t GetHelpId() override;')
            if h.startswith('='):
                other = h[1:]
                if other not in names:
                    raise CatalogueError(f'line {row["line"]}: help id of unknown tag {other}')
                bodies.append(f'uint32_t {driver}::{c}::GetHelpId() {{ return m_pOwner->m_{other}.GetHelpId(); }}')
            else:
                bodies.append(f'uint32_t {driver}::{c}::GetHelpId() {{ return {h}u; }}')
        # text colour
        col = row['colour']
        if col != '-':
            decl.append('  uint32_t GetTextColor() override;')
            if col != 'hand':
                bodies.append(f'uint32_t {driver}::{c}::GetTextColor() {{ return {col}u; }}')
        # choice texts
        texts = text_map(row)
        if texts:
            entries, other, localised = texts
            t = f'kTexts{name}'
            tables.append(f'const ChoiceTextMapC::EntryC {t}[] = {{' +
                          ', '.join(f'{{{v}, {c_string(x) if x is not None else "nullptr"}{", true" if raw else ""}}}'
                                    for v, x, raw in entries) +
                          '};')
            decl.append('  const char* GetChoiceText(int32_t position, uint32_t mask) override;')
            decl.append('  static const ChoiceTextMapC kChoiceTexts;')
            o = c_string(other) if other is not None else 'nullptr'
            bodies.append(f'const ChoiceTextMapC {driver}::{c}::kChoiceTexts{{{t}, {len(entries)}, {o}, '
                          f'{"true" if localised else "false"}}};')
            bodies.append(f'const char* {driver}::{c}::GetChoiceText(int32_t position, uint32_t) {{\n'
                          f'  return kChoiceTexts.ChoiceText(*this, position);\n}}')
        # choice builder
        spec = choice_spec(row)
        if spec:
            decl.append('  SDKChoiceBaseC* GetChoice() override;')
            bodies.append(choice_body(f'{driver}::{c}::GetChoice()', spec))
        # saved and sticky answers: the tag's own, whatever its standard
        # class answers, unless the row keeps the class's or the value
        # class's answer
        saved = row['saved']
        if saved not in ('class', 'base'):
            decl.append('  bool IsSaved() override;')
        if saved in ('true', 'false'):
            bodies.append(f'bool {driver}::{c}::IsSaved() {{ return {saved}; }}')
        elif saved in ('kit', 'rule'):
            bodies.append(f'bool {driver}::{c}::IsSaved() {{ return GetTagId() != 0; }}')
        if row['sticky'] not in ('class', 'base'):
            decl.append('  bool IsSticky() override;')
            bodies.append(f'bool {driver}::{c}::IsSticky() {{ return {row["sticky"]}; }}')
        # applicability, visibility and disabled rules
        compiler = RuleCompiler(kinds, capabilities, f'line {row["line"]}', declared, name)
        for column, slot in RULE_COLUMNS.items():
            body = rule_body(row[column], row, compiler)
            if body is not None:
                decl.append(f'  bool {slot}() override;')
                bodies.append(f'bool {driver}::{c}::{slot}() {{ return {body}; }}')
        decl += ['  ' + HAND_SLOTS[slot].format(c=c, vtype=vtype) for slot in hand_slots(row) if slot in HAND_SLOTS]
        for slot in hand_slots(row):
            if slot.startswith('include:'):
                decl.append(f'#include "{slot[len("include:"):]}"')
            elif slot.startswith('iface:'):
                decl += ['  ' + line for line in IFACES[slot[len('iface:'):]]]
            elif slot not in HAND_SLOTS:
                decl += ['  ' + line for line in member_declaration(slot)[1]]
        decl += [
            '',
            ' protected:',
            f'  {driver}* m_pOwner;',
            '};',
            f'class {s} : public SDKTagGateC<{c}> {{',
            ' public:',
            # The tag class's own assignment, when it has one, hides the
            # kit's of the same value type.
            f'  using {c if "operator=" in hand_slots(row) else "SDKTagBaseC"}::operator=;',
            f'  explicit {s}(SDKDriverBaseC* driver);',
            f'  ~{s}() override;',
            '  const char* GetName() override;',
            '};',
        ]
        bodies.append(f'{driver}::{s}::{s}(SDKDriverBaseC* driver) : SDKTagGateC<{c}>(driver) {{}}')
        bodies.append(f'{driver}::{s}::~{s}() = default;')
        bodies.append(f'const char* {driver}::{s}::GetName() {{ return {c_string(name)}; }}')
        classes += decl
        members.append(f'{s} m_{name}{{this}};')
    # The answers are split into parts source files that compile in parallel.
    per = (len(chunks) + parts - 1) // parts
    sources = []
    for i in range(parts):
        part = chunks[i * per:(i + 1) * per]
        src = list(defs)
        for tables, _ in part:
            src += tables
        src += ['}  // namespace', '']
        for _, bodies in part:
            src += bodies
        sources.append(src)
    head = '// Generated by tools/tagcat.py from the tag catalogue; do not edit.'
    return ([head] + classes, [head] + members, sources)


def choice_body(signature, spec):
    """A generated builder: its constant table a function-local static,
    built on the first call; a new set over it on every call."""
    kind, values, default, length, restrict = spec
    holder = 'Restrictions()' if restrict else 'nullptr'
    lines = [f'SDKChoiceBaseC* {signature} {{']
    if kind == 'list':
        lines.append('  static const SDKLongC kValues[] = {' + ', '.join(str(v) for v in values) + '};')
        lines.append(f'  return new SDKChoiceListLongC({len(values)}, kValues, {default}, {holder});')
    elif kind == 'range':
        lo, hi, step = values
        lines.append(f'  return new SDKChoiceRangeC({lo}, 1, {hi}, 1, {step}, 1, {default}, 1, {length}, {holder});')
    elif kind == 'anylong':
        lines.append(f'  return new SDKChoiceAnyLongC(this, {default}, {length});')
    elif kind == 'anyrat':
        lines.append(f'  return new SDKChoiceAnyRatC(this, {default[0]}, {default[1]}, {length});')
    elif kind == 'anytext':
        lines.append(f'  return new SDKChoiceAnyAsciiC(this, {c_string(default)}, {length});')
    elif kind == 'textlist':
        items = []
        for text, value, second, loc in values:
            t = f'SDKLocalisedText({c_string(text)}, m_pDriver)' if loc else c_string(text)
            items.append(f'{{{t}, {value}, {second}}}')
        # Localised items keep the language of the first call.
        lines.append('  static const SDKAsciiChoiceItemC kItems[] = {' + ', '.join(items) + '};')
        index = [i[0] for i in values].index(default)
        lines.append(f'  return new SDKChoiceListAsciiC({len(values)}, kItems, kItems[{index}], {holder});')
    lines.append('}')
    return '\n'.join(lines)


def write_if_changed(path, lines):
    text = '\n'.join(lines) + '\n'
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main(argv):
    ap = argparse.ArgumentParser()
    ap.add_argument('--driver', default='SDK_DRIVERC')
    ap.add_argument('--header', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--parts', type=int, default=PARTS, help='the number of source files of the answers')
    ap.add_argument('--caps', help='the capability file whose named entries the rules read')
    ap.add_argument('--groups', help='the builder groups of the own choice builders, comma-separated')
    ap.add_argument('catalogue')
    args = ap.parse_args(argv)
    if args.parts < 1:
        print('tagcat: --parts takes a number from 1 on', file=sys.stderr)
        return 1
    try:
        groups = [g.strip() for g in args.groups.split(',')] if args.groups else None
        if groups is not None and not all(re.fullmatch(r'[A-Za-z_]\w*', g) for g in groups):
            raise CatalogueError(f'bad builder groups {args.groups!r}')
        rows = parse(args.catalogue, groups)
        classes, members, sources = generate(rows, args.driver, args.header, args.parts,
                                             capabilities=read_capabilities(args.caps))
    except CatalogueError as e:
        print(f'tagcat: {e}', file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, 'catalogue_classes.inc'), classes)
    write_if_changed(os.path.join(args.out, 'catalogue_members.inc'), members)
    for i, src in enumerate(sources, 1):
        write_if_changed(os.path.join(args.out, f'catalogue_tags{i}.cpp'), src)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
