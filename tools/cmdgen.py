#!/usr/bin/env python3
"""Generates command structures (CMD classes of the driver kit) from a data
file of field descriptors.

Data file: one block per structure,

    command <ClassName> <command name>
      <wire name> <byte|word|3byte|dword|bitfield|bit MASK|array N> [= <initial>] [set] [get]

A "bitfield" byte holds the "bit" fields that follow it, each selected by its
mask (hexadecimal, e.g. 0x7F).

Slots: "{a-b}" in a command name makes one class for the numbered commands a
to b of the same fields (e.g. sorter{1-8}_sortpatchrule: sorter1_sortpatchrule
to sorter8_sortpatchrule); its constructor takes the slot number (a when not
given). In a field name it stands for b - a + 1 fields, one per number, in
order; their setter and getter take the slot number first and are named
without the braces (c_sorter{1-8}_sortpatchrule: Set_c_sorter_sortpatchrule(
slot, child)), so that a sender fills the slots in a loop. A slot number
outside a to b names nothing: the setter does nothing, the getter answers
NotSetValue (null for a child), and the constructor makes slot a.

'#' starts a comment. A field starts at 14263 (not set) unless an initial
value is given; byte arrays start zero-filled. "set" asks for a typed setter,
"get" for a getter. Setters of a field whose letter is c, l or s take the
child command; byte arrays get the place and the size of their bytes.

Output: <stem>.h and <stem>.cpp in the output folder. The header declares one
class per structure, derived from CMD, and a table of all structures
(class name, command name, field count, a factory and its destroyer) under the given name.
With --kit the structures belong to the driver kit itself, which has no
child-command fields: the header then needs only the kit's command.h.
"""
import argparse
import os
import re
import sys

TYPES = {'byte': ('CMD_BYTE', 1, 'Byte'), 'word': ('CMD_WORD', 2, 'Word'),
         '3byte': ('CMD_3BYTE', 3, '3Byte'), 'dword': ('CMD_DWORD', 4, 'Dword'),
         'bitfield': ('CMD_BITFIELD', 1, 'Byte'), 'bit': ('CMD_BIT', 0, 'Bit'),
         'array': ('CMD_ARRAY', None, None)}
NOT_SET = 14263


SLOTS = re.compile(r'\{(\d+)-(\d+)\}')


def slots(name, fail):
    """The name's slot range (first, last) and its name without the braces,
    or None and the name."""
    found = SLOTS.findall(name)
    if not found:
        if '{' in name or '}' in name:
            fail('slots are written {first-last}: ' + name)
        return None, name
    if len(found) > 1:
        fail('one slot range a name: ' + name)
    first, last = int(found[0][0]), int(found[0][1])
    if first > last:
        fail('slot range %d-%d runs backwards' % (first, last))
    return (first, last), SLOTS.sub('', name)


class Field:
    def __init__(self, name, kind, size, initial, setter, getter, mask=0, group=None):
        self.name, self.kind, self.size, self.mask = name, kind, size, mask
        self.initial, self.setter, self.getter = initial, setter, getter
        # (accessor name, first slot, last slot, this field's slot) of a
        # field made from a slot range; None for a plain field.
        self.group = group

    def letter(self):
        return self.name[0] if len(self.name) > 1 and self.name[1] == '_' else ''

    def child(self):
        return self.kind != 'array' and self.letter() in ('c', 'l', 's')


def parse(path):
    commands = []
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            words = line.split()
            def fail(why):
                sys.exit('%s:%d: %s' % (path, number, why))
            if words[0] == 'command':
                if len(words) != 3:
                    fail('command <ClassName> <command name>')
                commands.append(Command(words[1], words[2], slots(words[2], fail)[0]))
                continue
            if not commands:
                fail('a field before any command')
            name, kind = words[0], words[1]
            if kind not in TYPES:
                fail('unknown field type ' + kind)
            rest = words[2:]
            size = TYPES[kind][1]
            if kind == 'array':
                if not rest or not rest[0].isdigit():
                    fail('array needs its size')
                size = int(rest.pop(0))
            mask = 0
            if kind == 'bit':
                if not rest or not re.fullmatch(r'0x[0-9A-Fa-f]{1,2}', rest[0]):
                    fail('bit needs its mask (0x..)')
                mask = int(rest.pop(0), 16)
            initial = 0 if kind == 'array' else NOT_SET
            if rest and rest[0] == '=':
                if len(rest) < 2 or not re.fullmatch(r'-?\d+', rest[1]):
                    fail('= needs a number')
                initial = int(rest[1])
                rest = rest[2:]
            unknown = [w for w in rest if w not in ('set', 'get')]
            if unknown:
                fail('unknown words ' + ' '.join(unknown))
            span, plain = slots(name, fail)
            if not re.fullmatch(r'[A-Za-z_][A-Za-z0-9_]*', plain):
                fail('field name is not an identifier: ' + name)
            if kind == 'bit' and not any(f.kind == 'bitfield' for f in commands[-1][2]):
                fail('a bit field before any bitfield byte')
            if span and kind in ('array', 'bitfield', 'bit'):
                fail('slots are for numeric and child fields: ' + name)
            if not span:
                commands[-1][2].append(Field(name, kind, size, initial, 'set' in rest, 'get' in rest, mask))
                continue
            for n in range(span[0], span[1] + 1):
                commands[-1][2].append(Field(SLOTS.sub(str(n), name), kind, size, initial, 'set' in rest,
                                             'get' in rest, mask, (plain, span[0], span[1], n)))
    return commands


class Command:
    def __init__(self, cls, command, span):
        self.cls, self.command, self.fields, self.span = cls, command, [], span

    def __iter__(self):
        return iter((self.cls, self.command, self.fields))

    def __getitem__(self, i):
        return (self.cls, self.command, self.fields)[i]

    def names(self):
        """The command names of its slots (the one name without slots)."""
        if not self.span:
            return [self.command]
        return [SLOTS.sub(str(n), self.command) for n in range(self.span[0], self.span[1] + 1)]


def accessors(fd, i, out):
    """The setter and getter of a plain field at index i."""
    if fd.kind == 'array':
        if fd.setter or fd.getter:
            out.append('  unsigned char* Place_%s() const { return m_Fields[%d].place; }' % (fd.name, i))
            out.append('  static constexpr uint32_t Size_%s() { return %d; }' % (fd.name, fd.size))
        return
    access = TYPES[fd.kind][2]
    if fd.setter:
        if fd.child():
            out.append('  CMD* Set_%s(CMD* child) { CMDSetChild(m_Fields[%d], child); return child; }'
                       % (fd.name, i))
        else:
            out.append('  uint32_t Set_%s(uint32_t value) { m_Fields[%d].Set%s(value); return value; }'
                       % (fd.name, i, access))
    if fd.getter:
        if fd.child():
            out.append('  CMD* Get_%s() const { return CMDGetChild(m_Fields[%d]); }' % (fd.name, i))
        else:
            out.append('  uint32_t Get_%s() const { return m_Fields[%d].Get%s(); }' % (fd.name, i, access))


def slot_accessors(fd, i, out):
    """The setter and getter of a slot range whose first field is at index
    i: the slot number first, nothing outside the range."""
    name, first, last, _ = fd.group
    at = 'm_Fields[%d + slot - %d]' % (i, first)
    inside = 'slot >= %d && slot <= %d' % (first, last)
    access = TYPES[fd.kind][2]
    if fd.setter:
        if fd.child():
            out.append('  CMD* Set_%s(int slot, CMD* child) { if (%s) CMDSetChild(%s, child); return child; }'
                       % (name, inside, at))
        else:
            out.append('  uint32_t Set_%s(int slot, uint32_t value) { if (%s) %s.Set%s(value); return value; }'
                       % (name, inside, at, access))
    if fd.getter:
        if fd.child():
            out.append('  CMD* Get_%s(int slot) const { return %s ? CMDGetChild(%s) : nullptr; }'
                       % (name, inside, at))
        else:
            out.append('  uint32_t Get_%s(int slot) const { return %s ? %s.Get%s() : %du; }'
                       % (name, inside, at, access, NOT_SET))


def header(commands, table, guard_include, kit=False):
    out = ['// Generated by tools/cmdgen.py from %s: do not edit.' % guard_include,
           '#pragma once', '', '#include <cstddef>', '#include <cstdint>', '',
           '#include "sdklib/command.h"']
    if not kit:
        out.append('#include "sdkxml/cmdfields.h"')
    out.append('')
    for c in commands:
        cls, command, fields = c
        out.append('class %s : public CMD {' % cls)
        out.append(' public:')
        if c.span:
            first, last = c.span
            out.append('  // The command of a slot, %d to %d (another number makes slot %d).' % (first, last, first))
            out.append('  explicit %s(int slot = %d);' % (cls, first))
            out.append('  static constexpr int kFirstSlot = %d;' % first)
            out.append('  static constexpr int kLastSlot = %d;' % last)
            out.append('  static constexpr const char* kCommandNames[%d] = {%s};'
                       % (last - first + 1, ', '.join('"%s"' % n for n in c.names())))
            out.append('  static constexpr const char* kCommandName = kCommandNames[0];')
        else:
            out.append('  %s();' % cls)
            out.append('  static constexpr const char* kCommandName = "%s";' % command)
        out.append('  static constexpr int kFieldCount = %d;' % len(fields))
        for i, fd in enumerate(fields):
            if fd.group is None:
                accessors(fd, i, out)
            elif fd.group[3] == fd.group[1]:
                slot_accessors(fd, i, out)
        out.append('')
        out.append(' private:')
        out.append('  CMDField m_Fields[%d];' % (len(fields) + 1))
        out.append('};')
        out.append('')
    out.append('struct %sEntry {' % table)
    out.append('  const char* structure;')
    out.append('  const char* command;')
    out.append('  int fields;')
    out.append('  CMD* (*make)();')
    out.append('  // CMD has no virtual destructor: a made structure is destroyed here.')
    out.append('  void (*destroy)(CMD*);')
    out.append('};')
    out.append('extern const %sEntry %s[];' % (table, table))
    out.append('extern const size_t %sCount;' % table)
    return '\n'.join(out) + '\n'


def source(commands, table, header_name):
    out = ['// Generated by tools/cmdgen.py: do not edit.', '#include "%s"' % header_name, '',
           '#include "sdklib/debug.h"', '']
    for c in commands:
        cls, command, fields = c
        out.append('%s::%s(%s)' % (cls, cls, 'int slot' if c.span else ''))
        out.append('    : CMD(m_Fields),')
        out.append('      m_Fields{')
        for fd in fields:
            kind = TYPES[fd.kind][0]
            out.append('          {nullptr, %s, %d, %d, "%s", %d},' % (kind, fd.size, fd.mask, fd.name, fd.initial))
        out.append('          {nullptr, CMD_END, 0, 0, nullptr, 0}} {')
        name = 'kCommandName'
        if c.span:
            out.append('  const char* const name = slot >= kFirstSlot && slot <= kLastSlot '
                       '? kCommandNames[slot - kFirstSlot] : kCommandName;')
            name = 'name'
        out.append('  if (Init(%s) != 0) SDKDebugPrint(0, "WARNING: Problem initializing CMD %%s\\n", %s);'
                   % (name, name))
        out.append('}')
        out.append('')
    out.append('const %sEntry %s[] = {' % (table, table))
    for c in commands:
        cls, command, fields = c
        out.append('    {"%s", "%s", %d, []() -> CMD* { return new %s; },' % (cls, c.names()[0], len(fields), cls))
        out.append('     [](CMD* command) { delete static_cast<%s*>(command); }},' % cls)
    out.append('};')
    out.append('const size_t %sCount = sizeof %s / sizeof %s[0];' % (table, table, table))
    return '\n'.join(out) + '\n'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--out', required=True, help='output folder')
    ap.add_argument('--header', required=True, help='include name of the generated header, e.g. drvcore/commands.h')
    ap.add_argument('--table', required=True, help='name of the table of all structures')
    ap.add_argument('--kit', action='store_true', help='structures of the driver kit: no child-command fields')
    ap.add_argument('data')
    args = ap.parse_args()
    commands = parse(args.data)
    if args.kit:
        for cls, _, fields in commands:
            if any(fd.child() for fd in fields):
                sys.exit('%s: %s has a child-command field, which the kit cannot hold' % (args.data, cls))
    names = [c[0] for c in commands]
    if len(set(names)) != len(names):
        sys.exit('%s: a class name repeats' % args.data)
    stem = os.path.splitext(os.path.basename(args.header))[0]
    folder = os.path.join(args.out, os.path.dirname(args.header))
    os.makedirs(folder, exist_ok=True)
    texts = {os.path.join(folder, stem + '.h'): header(commands, args.table, os.path.basename(args.data), args.kit),
             os.path.join(args.out, stem + '.cpp'): source(commands, args.table, args.header)}
    for path, text in texts.items():
        old = None
        if os.path.exists(path):
            with open(path, encoding='utf-8') as f:
                old = f.read()
        if old != text:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)


if __name__ == '__main__':
    main()
