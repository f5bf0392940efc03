"""Tests of the command-structure generator's slot ranges: a command of
numbered slots and fields of numbered slots, what it writes for them and the
lines it refuses."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
sys.path.insert(0, TOOLS)
import cmdgen  # noqa: E402

DATA = '''command RuleCmd sorter{1-3}_rule
  e_type dword set get
  count word set

command ConfigCmd config
  e_enable dword set
  c_sorter{1-3}_rule dword set get
  n{2-3}_value word = 5 set get
'''


def parse(text):
    f = tempfile.NamedTemporaryFile('w', suffix='.cmds', delete=False)
    f.write(text)
    f.close()
    try:
        return cmdgen.parse(f.name)
    finally:
        os.unlink(f.name)


class SlotsTest(unittest.TestCase):
    def test_fields_of_a_slot_range_in_order(self):
        commands = parse(DATA)
        rule, config = commands
        self.assertEqual(rule.span, (1, 3))
        self.assertEqual(rule.names(), ['sorter1_rule', 'sorter2_rule', 'sorter3_rule'])
        self.assertEqual([f.name for f in rule.fields], ['e_type', 'count'])
        self.assertIsNone(config.span)
        self.assertEqual(config.names(), ['config'])
        self.assertEqual([f.name for f in config.fields],
                         ['e_enable', 'c_sorter1_rule', 'c_sorter2_rule', 'c_sorter3_rule', 'n2_value', 'n3_value'])
        self.assertEqual([f.initial for f in config.fields], [14263, 14263, 14263, 14263, 5, 5])

    def test_the_written_accessors(self):
        commands = parse(DATA)
        header = cmdgen.header(commands, 'kTable', 'x.cmds')
        self.assertIn('explicit RuleCmd(int slot = 1);', header)
        self.assertIn('static constexpr const char* kCommandNames[3] = '
                      '{"sorter1_rule", "sorter2_rule", "sorter3_rule"};', header)
        # One indexed setter and getter per range, over its first field.
        self.assertIn('CMD* Set_c_sorter_rule(int slot, CMD* child) '
                      '{ if (slot >= 1 && slot <= 3) CMDSetChild(m_Fields[1 + slot - 1], child); return child; }',
                      header)
        self.assertIn('CMD* Get_c_sorter_rule(int slot) const '
                      '{ return slot >= 1 && slot <= 3 ? CMDGetChild(m_Fields[1 + slot - 1]) : nullptr; }', header)
        self.assertIn('uint32_t Set_n_value(int slot, uint32_t value) '
                      '{ if (slot >= 2 && slot <= 3) m_Fields[4 + slot - 2].SetWord(value); return value; }', header)
        self.assertIn('uint32_t Get_n_value(int slot) const '
                      '{ return slot >= 2 && slot <= 3 ? m_Fields[4 + slot - 2].GetWord() : 14263u; }', header)
        self.assertNotIn('Set_c_sorter1_rule', header)
        source = cmdgen.source(commands, 'kTable', 'x.h')
        self.assertIn('RuleCmd::RuleCmd(int slot)', source)
        self.assertIn('? kCommandNames[slot - kFirstSlot] : kCommandName;', source)
        self.assertIn('{"RuleCmd", "sorter1_rule", 2,', source)

    def test_the_generated_classes_compile_and_name_their_slots(self):
        # The generated header and source against small stand-ins of the
        # kit's command record, run: each slot's name, the setters' places.
        with tempfile.TemporaryDirectory() as folder:
            data = os.path.join(folder, 'x.cmds')
            with open(data, 'w') as f:
                f.write(DATA)
            subprocess.run([sys.executable, os.path.join(TOOLS, 'cmdgen.py'), '--out', folder, '--header',
                            'gen/x.h', '--table', 'kTable', data], check=True)
            os.makedirs(os.path.join(folder, 'sdklib'))
            os.makedirs(os.path.join(folder, 'sdkxml'))
            with open(os.path.join(folder, 'sdklib', 'command.h'), 'w') as f:
                f.write(STUB_COMMAND)
            with open(os.path.join(folder, 'sdklib', 'debug.h'), 'w') as f:
                f.write('#pragma once\n#define SDKDebugPrint(...) ((void)0)\n')
            with open(os.path.join(folder, 'sdkxml', 'cmdfields.h'), 'w') as f:
                f.write(STUB_FIELDS)
            with open(os.path.join(folder, 'main.cpp'), 'w') as f:
                f.write(STUB_MAIN)
            program = os.path.join(folder, 'slots')
            try:
                subprocess.run(['g++', '-std=c++20', '-I', folder, '-o', program, os.path.join(folder, 'main.cpp'),
                                os.path.join(folder, 'x.cpp')], check=True, capture_output=True, text=True)
            except FileNotFoundError:
                self.skipTest('no g++')
            out = subprocess.run([program], check=True, capture_output=True, text=True).stdout
            self.assertEqual(out.split(), ['sorter1_rule', 'sorter2_rule', 'sorter3_rule', 'sorter1_rule',
                                           'sorter1_rule', 'child2', 'none', 'none', 'value3=7', 'value2=5',
                                           'outside=14263'])

    def test_refused_lines(self):
        cases = [
            ('command A a{1-}\n  x dword\n', 'slots are written'),
            ('command A a\n  x{3-1} dword\n', 'runs backwards'),
            ('command A a\n  x{1-2}_{1-2} dword\n', 'one slot range a name'),
            ('command A a\n  x{1-2} array 4\n', 'slots are for numeric and child fields'),
        ]
        for text, reason in cases:
            with self.subTest(text=text):
                with self.assertRaises(SystemExit) as e:
                    parse(text)
                self.assertIn(reason, str(e.exception))


STUB_COMMAND = r'''#pragma once
#include <cstdint>
enum CMDType : int32_t { CMD_END = 0, CMD_BYTE = 1, CMD_WORD = 2, CMD_3BYTE = 3, CMD_DWORD = 4, CMD_BITFIELD = 5,
                         CMD_BIT = 6, CMD_ARRAY = 7 };
struct CMDField {
  unsigned char* place; CMDType type; uint32_t size; uint8_t mask; const char* name; intptr_t initial;
  uint32_t value = 0;
  uint32_t GetWord() const { return value; }
  uint32_t GetDword() const { return value; }
  void SetWord(uint32_t v) { value = v; }
  void SetDword(uint32_t v) { value = v; }
};
class CMD {
 public:
  explicit CMD(CMDField* fields) : m_pFields(fields) {}
  int32_t Init(const char* name) {
    m_pName = name;
    for (CMDField* f = m_pFields; f->type != CMD_END; ++f) f->value = static_cast<uint32_t>(f->initial);
    return 0;
  }
  const char* GetName() const { return m_pName; }
 private:
  const char* m_pName = nullptr;
  CMDField* m_pFields;
};
'''

STUB_FIELDS = r'''#pragma once
#include "sdklib/command.h"
inline void CMDSetChild(CMDField& field, CMD* child) {
  field.initial = reinterpret_cast<intptr_t>(child);
  field.value = child ? 1 : 0;
}
inline CMD* CMDGetChild(const CMDField& field) {
  return field.value == 1 ? reinterpret_cast<CMD*>(field.initial) : nullptr;
}
'''

STUB_MAIN = r'''#include <cstdio>
#include "gen/x.h"
int main() {
  for (int slot = 1; slot <= 3; ++slot) std::printf("%s\n", RuleCmd(slot).GetName());
  std::printf("%s\n%s\n", RuleCmd(0).GetName(), RuleCmd(4).GetName());
  RuleCmd two(2);
  ConfigCmd config;
  config.Set_c_sorter_rule(2, &two);
  config.Set_c_sorter_rule(9, &two);
  std::printf("child%s\n", config.Get_c_sorter_rule(2) == &two ? "2" : "?");
  std::printf("%s\n", config.Get_c_sorter_rule(1) ? "some" : "none");
  std::printf("%s\n", config.Get_c_sorter_rule(0) ? "some" : "none");
  config.Set_n_value(3, 7);
  std::printf("value3=%u\nvalue2=%u\noutside=%u\n", config.Get_n_value(3), config.Get_n_value(2),
              config.Get_n_value(1));
  return 0;
}
'''

if __name__ == '__main__':
    unittest.main()
