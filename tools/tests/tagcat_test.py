"""Tests of the tag-class generator: the catalogue checks it makes and the
classes it writes for small catalogues."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import tagcat  # noqa: E402

HEADER = ('# name | kind | class | number | gate | disabled | index | linked | help | colour | hand'
          ' | choice | set | values | default | length | restrict | saved | sticky\n')
# The choice columns of a row that names none: the value class's any-value set.
DEFAULT_CHOICE = {'long': 'long', 'text': 'text', 'rat': 'kit'}


def full(line):
    """A row completed with the columns it does not name: the value class's
    any-value set, the kit's saved answer and sticky."""
    cells = [c.strip() for c in line.split('|')]
    if len(cells) == 11:
        line += f' | {DEFAULT_CHOICE.get(cells[1], "long")} | - | - | - | - | -'
        cells = line.split('|')
    if len(cells) == 17:
        line += ' | kit | true'
    return line


def catalogue(lines):
    f = tempfile.NamedTemporaryFile('w', suffix='.tags', delete=False)
    f.write(HEADER + ''.join(full(line) + '\n' for line in lines))
    f.close()
    return f.name


def generate(lines):
    path = catalogue(lines)
    try:
        rows = tagcat.parse(path)
    finally:
        os.unlink(path)
    classes, members, sources = tagcat.generate(rows, 'DRV', 'drv.h')
    return '\n'.join(classes), '\n'.join(members), '\n'.join('\n'.join(s) for s in sources)


class Errors(unittest.TestCase):
    CASES = [
        ('duplicate name, other case', ['Alpha | long | - | 1 | - | base | - | - | - | - | -',
                                        'ALPHA | long | - | 2 | - | base | - | - | - | - | -'], 'given twice'),
        ('too few columns', ['Alpha | long | - | 1 | - | base'], 'columns'),
        ('unknown kind', ['Alpha | short | - | 1 | - | base | - | - | - | - | -'], 'bad kind'),
        ('unknown gate', ['Alpha | long | - | 1 | scanner | base | - | - | - | - | -'], 'unknown gate'),
        ('number too big', ['Alpha | long | - | 65536 | - | base | - | - | - | - | -'], 'bad number'),
        ('class gate without class', ['Alpha | long | - | 1 | class | base | - | - | - | - | -'], 'without'),
        ('standard class with own number', ['Alpha | long | SDKTagAlphaC | 1 | - | base | - | - | - | - | -'],
         'from the class'),
        ('text default on a long tag', ['Alpha | long | - | 1 | - | "x" | - | - | - | - | -'], 'does not fit'),
        ('number default on a text tag', ['Alpha | text | - | 1 | - | 3 | - | - | - | - | -'], 'does not fit'),
        ('linked item 0', ['Alpha | long | - | 1 | - | base | - | 5,0 | - | - | -'], 'linked item'),
        ('unknown hand slot', ['Alpha | long | - | 1 | - | base | - | - | - | - | GetFoo'], 'hand-written'),
        ('help of an unknown tag', ['Alpha | long | - | 1 | - | base | - | - | =Beta | - | -'], 'unknown tag'),
        ('disabled value of no member', ['Alpha | long | - | 1 | - | m_lValue | - | - | - | - | int32_t m_lOther'],
         'no member of the row'),
        ('disabled value of a buffer', ['Alpha | long | - | 1 | - | m_szText | - | - | - | - | char m_szText[8]'],
         'no integer member'),
        ('disabled value of a rational member', ['Alpha | long | - | 1 | - | m_Step | - | - | - | - | SDKRatC m_Step'],
         'no integer member'),
        ('disabled member of a text tag', ['Alpha | text | - | 1 | - | m_lValue | - | - | - | - | int32_t m_lValue'],
         'does not fit'),
    ] + [
        # Members of the hand column that tagcat refuses.
        (what, ['Alpha | long | - | 1 | - | base | - | - | - | - | ' + hand], message) for what, hand, message in [
            ('member without m_', 'uint32_t dwError', 'does not start with m_'),
            ('member of no known type', 'uint64_t m_qwError', 'no member type'),
            ('float member', 'double m_dValue = 1', 'no member type'),
            ('start value out of a byte', 'uint8_t m_bFlag = 256', 'does not fit uint8_t'),
            ('negative start of an unsigned', 'uint16_t m_wMask = -1', 'does not fit uint16_t'),
            ('start value past int32_t', 'int32_t m_lValue = 0x80000000', 'does not fit int32_t'),
            ('octal-looking start value', 'int32_t m_lValue = 010', 'bad start value'),
            ('start value that is a word', 'int32_t m_lValue = many', 'bad start value'),
            ('start value of a call with arguments', 'int32_t m_lValue = Default(1)', 'bad start value'),
            ('bool start value', 'bool m_bInSet = 1', 'bad start value'),
            ('rational over 0', 'SDKRatC m_Offset = 1/0', 'bad rational start value'),
            ('rational start value', 'SDKRatC m_Offset = 1.5', 'bad rational start value'),
            ('buffer of size 0', 'char m_szText[0]', 'bad buffer size'),
            ('buffer too big', 'char m_szText[4097]', 'bad buffer size'),
            ('buffer with a start value', 'char m_szText[8] = x', 'starts empty'),
            ('array of integers', 'int32_t m_lValues[4]', 'only a char buffer'),
            ('start value of a flag word', 'SDKBitFlagsC m_DisabledMask = 3', 'takes no start value'),
            ('start value of a counted string', 'cch::managed_string m_Text = x', 'takes no start value'),
            ('start value of a table', 'std::vector<SDKRatC> m_Table = 1', 'takes no start value'),
            ('table of another type', 'std::vector<int32_t> m_Table', 'no member type'),
            ('member given twice', 'bool m_bInSet, uint8_t m_bInSet', 'given twice'),
            ('the owner pointer', 'int32_t m_pOwner', 'owner pointer'),
            ('missing space', 'int32_t m_lValue =5', 'hand-written'),
        ]
    ] + [
        (what, ['Alpha | ' + line], message) for what, line, message in [
            ('unknown choice source', 'long | - | 1 | - | base | - | - | - | - | - | mine | - | - | - | - | -',
             'bad choice source'),
            ('unknown builder group', 'long | - | 1 | - | base | - | - | - | - | - | own:NoSuchGroup | list | 0,1 | 0 | 1 | yes',
             'no builder group'),
            ('set kind', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | lst | 0,1 | 0 | 1 | yes',
             'bad set kind'),
            ('text list on a long tag', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | textlist | "a" 1 0 | "a" | 1 | no',
             'does not serve'),
            ('list values', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | list | 0, one | 0 | 1 | yes',
             'bad list values'),
            ('default outside the list', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | list | 0,1 | 2 | 1 | yes',
             'not in the list'),
            ('range upside down', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | range | 5..1:1 | 3 | 1 | yes',
             'bad range'),
            ('default outside the range', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | range | 1..5:1 | 9 | 1 | yes',
             'outside the range'),
            ('restrictions on an any-value set', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | anylong | * | 0 | 1 | yes',
             'no restrictions'),
            ('restrict word', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | list | 0,1 | 0 | 1 | maybe',
             'yes or no'),
            ('length', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | list | 0,1 | 0 | many | yes',
             'default length'),
            ('text item', 'text | - | 1 | - | base | - | - | - | - | - | own:USMXSensorCenterRight | textlist | "a" one 0 | "a" | 1 | no',
             'bad text item'),
            ('builder and hand-written choice', 'long | - | 1 | - | base | - | - | - | - | GetChoice | own:ACDAmount | list | 0,1 | 0 | 1 | yes',
             'hand-written GetChoice'),
            ('columns beside another source', 'long | - | 1 | - | base | - | - | - | - | - | long | list | - | - | - | -',
             'only an own builder'),
            ('std without a class', 'long | - | 1 | - | base | - | - | - | - | - | std | - | - | - | - | -',
             'without a standard class'),
            ('dependent builder with values', 'long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | para:3 | 0,1 | - | - | -',
             'bad dependent builder'),
            ('saved word', 'long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | yes | true',
             'bad saved answer'),
            ('saved rule of another form', 'long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | rule:Own | true',
             'bad saved answer'),
            ('sticky word', 'long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | no',
             'bad sticky answer'),
            ('sticky missing', 'long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit',
             'columns'),
        ]
    ] + [
        # Text maps (the texts column, after the three rule columns).
        (what, ['Alpha | ' + line + ' | - | - | - | ' + texts], message) for what, line, texts, message in [
            ('text map of a text tag', 'text | - | 1 | - | base | - | - | - | - | - | text | - | - | - | - | - | kit | true',
             '0 "a"; * "b"', 'serves a long tag'),
            ('text map and a hand-written text', 'long | - | 1 | - | base | - | - | - | - | GetChoiceText | long | - | - | - | - | - | kit | true',
             '0 "a"; * "b"', 'hand-written GetChoiceText'),
            ('entry without quotes', 'long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | true',
             '0 a; * "b"', 'bad text entry'),
            ('value given twice', 'long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | true',
             '0 "a"; 0 "b"; * "c"', 'two texts'),
            ('no text for other values', 'long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | true',
             '0 "a"; 1 "b"', 'any other value'),
            ('only other values', 'long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | true',
             '* "b"', 'without entries'),
        ]
    ]

    def test_errors(self):
        for what, lines, message in self.CASES:
            with self.subTest(what):
                with self.assertRaises(tagcat.CatalogueError) as e:
                    generate(lines)
                self.assertIn(message, str(e.exception))


CAPABILITIES = {('papersource', 'flatbed'): ('kPaperSourceFlatbed', 'value'),
                ('snaptosize', '-'): ('kSnapToSize', 'supported'),
                ('thinthickenamount', 'rangemax'): ('kThinThickenAmountMaxWord', 'range')}
# Rows of a small catalogue that the rules name: a long, a text and a
# rational tag, on standard classes or not.
RULE_ROWS = ['Mode | long | - | 1 | - | base | - | - | - | - | -',
             'Dither | text | - | 2 | - | base | - | - | - | - | -',
             'Ratio | rat | - | 3 | - | base | - | - | - | - | -',
             'Std | long | SDKTagStdC | 4 | class | base | - | - | - | - | -',
             'Indexed | long | - | 6 | - | base | - | - | - | - | uint8_t m_bIndexing, IsIndexingActive, IsOn, IsOff,'
             ' int32_t m_iLastValue',
             'ImprinterMethod | long | - | 7 | - | base | - | - | - | - | -']


def rules(cells, hand='-', cls='-'):
    """The generated classes and sources of the rule rows plus a tag Probe
    whose rule cells are given (applies, shown, disabled-rule)."""
    number, gate = ('5', 'class') if cls != '-' else ('5', '-')
    probe = (f'Probe | long | {cls} | {number} | {gate} | base | - | - | - | - | {hand} | long | - | - | - | - | -'
             f' | kit | true | {" | ".join(cells)}')
    path = catalogue(RULE_ROWS + [probe])
    try:
        rows = tagcat.parse(path)
    finally:
        os.unlink(path)
    classes, _, sources = tagcat.generate(rows, 'DRV', 'drv.h', capabilities=CAPABILITIES)
    return '\n'.join(classes), '\n'.join('\n'.join(src) for src in sources)


class Rules(unittest.TestCase):
    def test_rule_bodies(self):
        cases = [
            ('Mode != 0', 'm_pOwner->m_Mode.GetValue() != 0'),
            ('Mode in {0, 4}', '[](int32_t v) { return v == 0 || v == 4; }(m_pOwner->m_Mode.GetValue())'),
            ('!(Mode in {0, 4})', '!(([](int32_t v) { return v == 0 || v == 4; }(m_pOwner->m_Mode.GetValue())))'),
            ('Dither == "None"', 'std::strcmp(m_pOwner->m_Dither.GetValue(), "None") == 0'),
            ('Ratio > 2', 'm_pOwner->m_Ratio.GetLongValue() > 2'),
            ('!bypass && dialog && Mode != 4',
             '!(m_pOwner->m_bBypassRules != 0) && m_pOwner->m_bDialogActive != 0 && m_pOwner->m_Mode.GetValue() != 4'),
            ('dialogflags & 0x2', '(m_pOwner->m_lDialogFlags & 0x2)'),
            ('cap:papersource/flatbed || cap:snaptosize',
             'm_pOwner->HasCapability(SDKCap::kPaperSourceFlatbed) || m_pOwner->HasCapability(SDKCap::kSnapToSize)'),
            ('range:thinthickenamount/rangemax != 0',
             'static_cast<int32_t>(m_pOwner->_capabilitydata[SDKCap::kThinThickenAmountMaxWord]) != 0'),
            ('imageclass == 0 && IsImageClass(2)', 'm_pOwner->GetImageClass() == 0 && m_pOwner->IsImageClass(2)'),
            ('CanPrint() || Mode.applies', 'm_pOwner->CanPrint() || m_pOwner->m_Mode.IsApplicable()'),
            ('Mode.shown && shown', 'm_pOwner->m_Mode.IsVisible() && IsVisible()'),
            ('Mode.count >= 2', 'ChoiceCount(m_pOwner->m_Mode) >= 2'),
            ('number != 0 && help', 'GetTagId() != 0 && m_pOwner->m_Help.IsEnabled()'),
            ('(Mode == 1 || Mode == 2) && simplifiedui',
             '(m_pOwner->m_Mode.GetValue() == 1 || m_pOwner->m_Mode.GetValue() == 2) && m_pOwner->m_bSimplifiedUI != 0'),
            # A conjunction among the operands of || is parenthesised.
            ('Mode == 1 && Ratio > 2 || Mode == 3',
             '(m_pOwner->m_Mode.GetValue() == 1 && m_pOwner->m_Ratio.GetLongValue() > 2) || '
             'm_pOwner->m_Mode.GetValue() == 3'),
            ('dialog || Mode == 1 && (Mode == 2 || Ratio == 3 && bypass)',
             'm_pOwner->m_bDialogActive != 0 || (m_pOwner->m_Mode.GetValue() == 1 && '
             '(m_pOwner->m_Mode.GetValue() == 2 || (m_pOwner->m_Ratio.GetLongValue() == 3 && '
             'm_pOwner->m_bBypassRules != 0)))'),
            ('imprinterpage && CanStamp()', 'm_pOwner->m_bIAPending[0] != 0 && m_pOwner->CanStamp()'),
            ('Indexed.indexing && !Indexed.off', 'm_pOwner->m_Indexed.IsIndexingActive() && !m_pOwner->m_Indexed.IsOff()'),
            ('Indexed.on || Indexed.last == 2', 'm_pOwner->m_Indexed.IsOn() || m_pOwner->m_Indexed.m_iLastValue == 2'),
            ('always', 'true'),
            ('never', 'false'),
        ]
        for cell, body in cases:
            with self.subTest(cell):
                _, source = rules([cell, cell, cell])
                for slot in ('IsApplicable', 'IsVisible', 'IsDisabled'):
                    self.assertIn(f'bool DRV::ProbeC::{slot}() {{ return {body}; }}', source)

    def test_no_override(self):
        classes, source = rules(['-', 'class', '-'], cls='SDKTagStdC')
        probe = classes[classes.index('class ProbeC'):classes.index('class ProbeSuperC')]
        for slot in ('IsApplicable', 'IsVisible', 'IsDisabled'):
            self.assertNotIn(slot, probe)
            self.assertNotIn(f'DRV::ProbeC::{slot}', source)
        # A row that ends before the rule columns overrides none.
        classes, _ = rules(['always', '-', 'never'])
        self.assertEqual(classes.count('bool IsApplicable() override;'), 1)
        self.assertEqual(classes.count('bool IsDisabled() override;'), 1)
        self.assertNotIn('bool IsVisible() override;', classes)

    def test_refused_rules(self):
        cases = [
            ('unknown tag', ['NoSuchTag != 0', '-', '-'], '-', '-', 'unknown tag or state'),
            ('unknown state', ['-', 'sessionopen', '-'], '-', '-', 'unknown tag or state'),
            ('unnamed capability', ['cap:papersource/adfflatbed', '-', '-'], '-', '-', 'no named capability'),
            ('range as a bit', ['cap:thinthickenamount/rangemax', '-', '-'], '-', '-', 'is a range'),
            ('bit as a range', ['range:snaptosize != 0', '-', '-'], '-', '-', 'is a bit'),
            ('text ordered', ['Dither < "x"', '-', '-'], '-', '-', 'a text compares'),
            ('text in a set', ['Dither in {1}', '-', '-'], '-', '-', '"in" takes numbers'),
            ('text alone', ['Dither', '-', '-'], '-', '-', 'is a text'),
            ('tag question', ['Mode.size > 1', '-', '-'], '-', '-', 'no tag question'),
            ('undeclared indexing flag', ['Mode.indexing', '-', '-'], '-', '-', 'does not declare'),
            ('undeclared IsOn', ['-', 'Mode.on', '-'], '-', '-', 'does not declare'),
            ('undeclared IsOff', ['-', '!Ratio.off', '-'], '-', '-', 'does not declare'),
            ('undeclared last value', ['-', '-', 'Std.last != 0'], '-', '-', 'does not declare'),
            ('undeclared method mask', ['-', '-', 'methodmasked'], '-', '-', 'does not declare'),
            ('unclosed set', ['Mode in {1, 2', '-', '-'], '-', '-', 'expected'),
            ('trailing token', ['Mode == 1 2', '-', '-'], '-', '-', 'unexpected'),
            ('stray character', ['Mode == 1 ; 2', '-', '-'], '-', '-', 'cannot read'),
            ('cell and hand slot', ['Mode != 0', '-', '-'], 'IsApplicable', '-', 'hand-written IsApplicable'),
            ('class without a class', ['class', '-', '-'], '-', '-', 'without a standard class'),
        ]
        for what, cells, hand, cls, message in cases:
            with self.subTest(what):
                with self.assertRaises(tagcat.CatalogueError) as e:
                    rules(cells, hand, cls)
                self.assertIn(message, str(e.exception))

    def test_method_mask(self):
        # The disabled-value mask of the rule's own row, tested at the low
        # five bits of ImprinterMethod's value.
        _, source = rules(['-', '-', 'methodmasked || Mode == 0'], hand='SDKBitFlagsC m_DisabledMask')
        self.assertIn('bool DRV::ProbeC::IsDisabled() { return m_DisabledMask.TestBit(static_cast<uint32_t>('
                      'm_pOwner->m_ImprinterMethod.GetValue()) & 31u) || m_pOwner->m_Mode.GetValue() == 0; }', source)

    def test_capability_file(self):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'drivers', 'drvcore',
                            'capabilities.caps')
        caps = tagcat.read_capabilities(path)
        self.assertEqual(caps[('papersource', 'flatbed')], ('kPaperSourceFlatbed', 'value'))
        self.assertEqual(caps[('snaptosize', '-')], ('kSnapToSize', 'supported'))
        self.assertEqual(caps[('thinthickenamount', 'rangemax')], ('kThinThickenAmountMaxWord', 'range'))
        self.assertNotIn(('papersource', 'adfflatbed'), caps)


class Output(unittest.TestCase):
    def test_class_pair_and_answers(self):
        classes, members, source = generate([
            'Side | long | - | 0 | - | 0 | - | - | - | - | GetChoice',
            'Alpha | long | - | 5798 | - | 9 | Side | 1229,1182 | - | - | -',
            'Beta | text | - | 1829 | stamp | "" | - | - | 0x152C | - | uint32_t m_dwError',
            'Gamma | rat | SDKTagGammaC | 282 | class | 0/1 | class:Side | - | =Alpha | 255 | -',
            'Delta | long | - | 0 | - | m_lDisabledValue | - | - | - | - | GetChoice, int32_t m_lDisabledValue = 31',
        ])
        self.assertIn('class AlphaC : public SDKTagLongC {', classes)
        self.assertIn('class AlphaSuperC : public SDKTagGateC<AlphaC> {', classes)
        self.assertIn('class GammaC : public SDKTagGammaC {', classes)
        self.assertIn('  uint32_t m_dwError = 0;', classes)
        self.assertIn('  SDKChoiceBaseC* GetChoice() override;', classes)
        # Members in catalogue order.
        self.assertEqual([m for m in members.split('\n') if m.startswith(('Side', 'Alpha', 'Beta', 'Gamma'))],
                         ['SideSuperC m_Side{this};', 'AlphaSuperC m_Alpha{this};',
                          'BetaSuperC m_Beta{this};', 'GammaSuperC m_Gamma{this};'])
        self.assertIn('uint16_t DRV::AlphaC::GetTagId() { return 5798; }', source)
        self.assertIn('return m_pOwner->GatedTagId(SDKCatalogueGate::kStamp, 1829);', source)
        self.assertIn('int32_t DRV::AlphaC::GetDisabledValue() { return 9; }', source)
        self.assertIn('const char* DRV::BetaC::GetDisabledValue() { return ""; }', source)
        self.assertIn('SDKRatC DRV::GammaC::GetDisabledValue() { return SDKRatC::Raw(0, 1); }', source)
        # A member's value, read when asked.
        self.assertIn('int32_t DRV::DeltaC::GetDisabledValue() { return m_lDisabledValue; }', source)
        self.assertIn('const SDKIndexTagC kIndexAlpha[] = {{0, "Side"}};', source)
        self.assertIn('const int32_t kLinkedAlpha[] = {1229, 1182};', source)
        self.assertIn('position >= 0 && position < 2 ? kLinkedAlpha[position] : 0', source)
        self.assertIn('uint32_t DRV::BetaC::GetHelpId() { return 0x152Cu; }', source)
        self.assertIn('uint32_t DRV::GammaC::GetHelpId() { return m_pOwner->m_Alpha.GetHelpId(); }', source)
        self.assertIn('uint32_t DRV::GammaC::GetTextColor() { return 255u; }', source)
        self.assertIn('const char* DRV::GammaSuperC::GetName() { return "Gamma"; }', source)
        # The standard class answers Gamma's number and index tags; the
        # hand-written choice of Side has no generated body.
        self.assertNotIn('DRV::GammaC::GetTagId', source)
        self.assertNotIn('DRV::GammaC::GetIndexTags', source)
        self.assertNotIn('DRV::SideC::GetChoice', source)

    def test_generated_builders(self):
        _, _, source = generate([
            'List | long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | list | 0,3 | 3 | 1 | yes',
            'Free | long | - | 2 | - | base | - | - | - | - | - | own:ACDAmount | list | 0,1 | 0 | 1 | no',
            'Span | long | - | 3 | - | base | - | - | - | - | - | own:ColorBrightness | range | -3..1:1 | -2 | 256 | yes',
            'Any | rat | - | 4 | - | base | - | - | - | - | - | own:ColorBrightness | anyrat | * | 200/1 | 1 | -',
            'Word | text | - | 5 | - | base | - | - | - | - | - | own:JpegQuantization | anytext | * | "" | 260 | -',
            'Pick | text | - | 6 | - | base | - | - | - | - | - | own:USMXSensorCenterRight | textlist | "a b" 2 0; "c" 3 1 loc | "c" | 1 | no',
            'Later | long | - | 7 | - | base | - | - | - | - | - | own:ACDAmount | para:2 | - | - | - | -',
        ])
        self.assertIn('SDKChoiceBaseC* DRV::ListC::GetChoice() {\n  static const SDKLongC kValues[] = {0, 3};\n'
                      '  return new SDKChoiceListLongC(2, kValues, 3, Restrictions());\n}', source)
        self.assertIn('return new SDKChoiceListLongC(2, kValues, 0, nullptr);', source)
        self.assertIn('return new SDKChoiceRangeC(-3, 1, 1, 1, 1, 1, -2, 1, 256, Restrictions());', source)
        self.assertIn('return new SDKChoiceAnyRatC(this, 200, 1, 1);', source)
        self.assertIn('return new SDKChoiceAnyAsciiC(this, "", 260);', source)
        self.assertIn('static const SDKAsciiChoiceItemC kItems[] = {{"a b", 2, 0}, {SDKLocalisedText("c", m_pDriver), 3, 1}};', source)
        self.assertIn('return new SDKChoiceListAsciiC(2, kItems, kItems[1], nullptr);', source)
        # A dependent builder is written by hand later: nothing generated.
        self.assertNotIn('DRV::LaterC::GetChoice', source)

    def test_hand_written_slots(self):
        classes, _, source = generate([
            'Raw | long | - | 1 | - | base | - | - | - | - | GetLong, SetLong, GetValueText, SetValueTextAt',
            'Word | text | - | 2 | - | base | - | - | - | - | SetAscii, GetChoiceText, UpdateDialog',
            'Ratio | rat | - | 3 | - | base | - | - | - | - | GetRational, SetRational, SetDefaultOne',
            'Codes | long | - | 4 | - | base | - | - | - | - | SetDefault, GetLengthDefault, SetValueText,'
            ' GetDisabledChoice, Contains, Add, Remove, RemoveBarcodes, AddDefaultBarcodes, HasPatchCode',
            'Levels | text | - | 5 | - | base | - | - | - | - | UsesLevel1, UsesLevel2, UsesLevel3, IsIndexingActive, IsOn,'
            ' GetIndexMask',
        ])
        raw = classes[classes.index('class RawC'):classes.index('class RawSuperC')]
        self.assertIn('  int32_t GetLong(int32_t element) override;', raw)
        self.assertIn('  void SetLong(int32_t element, int32_t value) override;', raw)
        self.assertIn('  const char* GetValueText(int32_t element, uint32_t mask) override;', raw)
        self.assertIn('  void SetValueTextAt(int32_t element, const char* text, uint32_t mask) override;', raw)
        word = classes[classes.index('class WordC'):classes.index('class WordSuperC')]
        self.assertIn('  void SetAscii(const char* text) override;', word)
        self.assertIn('  const char* GetChoiceText(int32_t position, uint32_t mask) override;', word)
        self.assertIn('  void UpdateDialog(HWND dialog) override;', word)
        ratio = classes[classes.index('class RatioC'):classes.index('class RatioSuperC')]
        self.assertIn('  SDKRatC GetRational(int32_t element) override;', ratio)
        self.assertIn('  void SetRational(int32_t element, int32_t num, int32_t den) override;', ratio)
        self.assertIn('  void SetDefaultOne() override;', ratio)
        codes = classes[classes.index('class CodesC'):classes.index('class CodesSuperC')]
        for line in ('void SetDefault() override;', 'int32_t GetLengthDefault() override;',
                     'void SetValueText(const char* text, uint32_t mask) override;',
                     'SDKChoiceBaseC* GetDisabledChoice() override;', 'bool Contains(int32_t code);',
                     'void Add(int32_t code);', 'void Remove(int32_t code);', 'void RemoveBarcodes();',
                     'void AddDefaultBarcodes();', 'bool HasPatchCode();'):
            self.assertIn('  ' + line + '\n', codes)
        levels = classes[classes.index('class LevelsC'):classes.index('class LevelsSuperC')]
        for line in ('bool UsesLevel1();', 'bool UsesLevel2();', 'bool UsesLevel3();', 'bool IsIndexingActive();',
                     'bool IsOn();', 'int32_t GetIndexMask(int32_t ordinal);'):
            self.assertIn('  ' + line + '\n', levels)
        # The bodies are hand-written: nothing generated for them.
        self.assertNotIn('DRV::RawC::GetLong', source)
        for slot in ('SetDefault', 'GetLengthDefault', 'SetValueText', 'GetDisabledChoice', 'Contains', 'Add',
                     'RemoveBarcodes', 'HasPatchCode'):
            self.assertNotIn(f'DRV::CodesC::{slot}(', source)
        self.assertNotIn('DRV::WordC::UpdateDialog', source)

    def test_choice_text_maps(self):
        classes, _, source = generate([
            'Pick | long | - | 1 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | true | - | - | - |'
            ' -2 "Draft"; 3 "Both Sides"; 4 null; * "None"',
            'Raw | long | - | 2 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | true | - | - | - |'
            ' 0 "Normal"; 1 raw "90"; * raw "Invalid value"',
            'Gap | long | - | 3 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | true | - | - | - |'
            ' 0 "Off"; * null',
            'Plain | long | - | 4 | - | base | - | - | - | - | -',
        ])
        pick = classes[classes.index('class PickC'):classes.index('class PickSuperC')]
        self.assertIn('  const char* GetChoiceText(int32_t position, uint32_t mask) override;', pick)
        self.assertIn('  static const ChoiceTextMapC kChoiceTexts;', pick)
        self.assertIn('{-2, "Draft"}', source)
        self.assertIn('{4, nullptr}', source)
        self.assertIn('const ChoiceTextMapC DRV::PickC::kChoiceTexts{kTextsPick, 3, "None", true};', source)
        self.assertIn('{0, "Normal"}, {1, "90", true}', source)
        self.assertIn('const ChoiceTextMapC DRV::RawC::kChoiceTexts{kTextsRaw, 2, "Invalid value", false};', source)
        self.assertIn('const ChoiceTextMapC DRV::GapC::kChoiceTexts{kTextsGap, 1, nullptr, true};', source)
        self.assertIn('const char* DRV::PickC::GetChoiceText(int32_t position, uint32_t) {\n'
                      '  return kChoiceTexts.ChoiceText(*this, position);\n}', source)
        plain = classes[classes.index('class PlainC'):classes.index('class PlainSuperC')]
        self.assertNotIn('GetChoiceText', plain)

    def test_own_assignments(self):
        classes, _, source = generate([
            'Pick | long | - | 1 | - | base | - | - | - | - | operator=',
            'Res | rat | - | 2 | - | base | - | - | - | - | operator=, GetRational',
            'Plain | long | - | 3 | - | base | - | - | - | - | -',
        ])
        pick = classes[classes.index('class PickC'):classes.index('class PickSuperC')]
        self.assertIn('  PickC& operator=(int32_t value);\n', pick)
        res = classes[classes.index('class ResC'):classes.index('class ResSuperC')]
        self.assertIn('  ResC& operator=(SDKRatC value);\n', res)
        # The gated class reaches the tag class's own assignment; a tag
        # without one keeps the kit's.
        self.assertIn('class PickSuperC : public SDKTagGateC<PickC> {\n public:\n  using PickC::operator=;', classes)
        self.assertIn('class PlainSuperC : public SDKTagGateC<PlainC> {\n public:\n  using SDKTagBaseC::operator=;',
                      classes)
        self.assertNotIn('::operator=(', source)
        with self.assertRaisesRegex(tagcat.CatalogueError, 'own operator= of a text tag'):
            generate(['Word | text | - | 1 | - | base | - | - | - | - | operator='])

    def test_members(self):
        classes, _, source = generate([
            'Guard | long | - | 1 | - | base | - | - | - | - | SetLong, uint16_t m_wSideMask, uint8_t m_bPresetGuard',
            'Start | long | - | 2 | - | base | - | - | - | - | int32_t m_lDisabledValue = 31, int32_t m_lSelectedItem = -1,'
            ' uint32_t m_dwMask = 0xFFFFFFFF, int32_t m_lLeast = -2147483648, uint8_t m_bState = 1',
            'Own | long | - | 3 | - | base | - | - | - | - | int32_t m_lDefault = LanguageDefault(), uint8_t m_bOther = Other()',
            'Flags | long | - | 4 | - | base | - | - | - | - | bool m_bInSet, bool m_bShown = true, SDKBitFlagsC m_DisabledMask',
            'Texts | text | - | 5 | - | base | - | - | - | - | char m_szSoundFile[256], char m_szWork[256],'
            ' cch::managed_string m_ValueText, SetDialogState',
            'Ratio | rat | - | 6 | - | base | - | - | - | - | SDKRatC m_Last, SDKRatC m_Step = -3/4',
            'Table | rat | - | 7 | - | base | - | - | - | - | GetChoice, std::vector<SDKRatC> m_Table, std::mutex m_TableLock',
        ])

        def part(name):
            return classes[classes.index(f'class {name}C '):classes.index(f'class {name}SuperC')]

        guard = part('Guard')
        self.assertIn('  void SetLong(int32_t element, int32_t value) override;\n'
                      '  uint16_t m_wSideMask = 0;\n  uint8_t m_bPresetGuard = 0;\n', guard)
        start = part('Start')
        for line in ('int32_t m_lDisabledValue = 31;', 'int32_t m_lSelectedItem = -1;',
                     'uint32_t m_dwMask = 4294967295;', 'int32_t m_lLeast = -2147483648;', 'uint8_t m_bState = 1;'):
            self.assertIn('  ' + line + '\n', start)
        own = part('Own')
        self.assertIn('  static int32_t LanguageDefault();\n  int32_t m_lDefault = LanguageDefault();\n', own)
        self.assertIn('  static uint8_t Other();\n  uint8_t m_bOther = Other();\n', own)
        flags = part('Flags')
        self.assertIn('  bool m_bInSet = false;\n  bool m_bShown = true;\n  SDKBitFlagsC m_DisabledMask;\n', flags)
        texts = part('Texts')
        self.assertIn('  char m_szSoundFile[256] = {};\n  char m_szWork[256] = {};\n'
                      '  cch::managed_string m_ValueText;\n', texts)
        self.assertIn('  uint8_t SetDialogState(uint8_t state);\n', texts)
        ratio = part('Ratio')
        self.assertIn('  SDKRatC m_Last = SDKRatC::Raw(0, 1);\n  SDKRatC m_Step = SDKRatC::Raw(-3, 4);\n', ratio)
        self.assertIn('  std::vector<SDKRatC> m_Table;\n  std::mutex m_TableLock;\n', part('Table'))
        # Members add no generated bodies: the constructor builds them from
        # their declarations; a start function is hand-written.
        self.assertIn('DRV::OwnC::OwnC(SDKDriverBaseC* driver) : SDKTagLongC(driver), '
                      'm_pOwner(static_cast<DRV*>(driver)) {}', source)
        self.assertNotIn('LanguageDefault', source)

    def test_a_hand_written_construction_step(self):
        classes, _, source = generate([
            'Sound | text | - | 1 | - | base | - | - | - | - | char m_szSoundFile[256], Construct',
            'Quiet | text | - | 2 | - | base | - | - | - | - | char m_szSoundFile[256]',
        ])
        sound = classes[classes.index('class SoundC '):classes.index('class SoundSuperC')]
        self.assertIn('  void Construct();\n', sound)
        # The generated constructor runs the step after the members are
        # built; the step itself is hand-written.
        self.assertIn('DRV::SoundC::SoundC(SDKDriverBaseC* driver) : SDKTagAsciiC(driver), '
                      'm_pOwner(static_cast<DRV*>(driver)) { Construct(); }', source)
        self.assertNotIn('DRV::SoundC::Construct', source)
        self.assertIn('DRV::QuietC::QuietC(SDKDriverBaseC* driver) : SDKTagAsciiC(driver), '
                      'm_pOwner(static_cast<DRV*>(driver)) {}', source)
        self.assertNotIn('Construct', classes[classes.index('class QuietC '):classes.index('class QuietSuperC')])

    def test_saved_and_sticky_answers(self):
        classes, _, source = generate([
            'Always | long | SDKTagAlwaysC | 1 | class | base | - | - | - | - | - | long | - | - | - | - | - | true | true',
            'Never | long | - | 2 | - | base | - | - | - | - | - | long | - | - | - | - | - | false | false',
            'Kit | long | - | 3 | flatbed | base | - | - | - | - | - | long | - | - | - | - | - | kit | true',
            'Later | long | - | 4 | - | base | - | - | - | - | - | long | - | - | - | - | - | rule | true',
            'Own | long | - | 5 | - | base | - | - | - | - | - | long | - | - | - | - | - | rule:hand | false',
        ])
        self.assertIn('bool DRV::AlwaysC::IsSaved() { return true; }', source)
        self.assertIn('bool DRV::NeverC::IsSaved() { return false; }', source)
        self.assertIn('bool DRV::KitC::IsSaved() { return GetTagId() != 0; }', source)
        # A rule not written yet gives the kit's answer; a written one has
        # its body in the driver's sources.
        self.assertIn('bool DRV::LaterC::IsSaved() { return GetTagId() != 0; }', source)
        self.assertNotIn('DRV::OwnC::IsSaved', source)
        self.assertEqual(classes.count('  bool IsSaved() override;'), 5)
        self.assertIn('bool DRV::AlwaysC::IsSticky() { return true; }', source)
        self.assertIn('bool DRV::NeverC::IsSticky() { return false; }', source)
        self.assertIn('bool DRV::OwnC::IsSticky() { return false; }', source)
        self.assertEqual(classes.count('  bool IsSticky() override;'), 5)

    def test_class_answers_are_kept(self):
        classes, _, source = generate([
            'Kept | long | SDKTagKeptC | 1 | class | base | - | - | - | - | - | kit | - | - | - | - | - | class | class',
            'Own | long | SDKTagOwnC | 2 | class | base | - | - | - | - | - | kit | - | - | - | - | - | false | class',
        ])
        # The class answers: nothing declared, nothing generated.
        self.assertNotIn('DRV::KeptC::IsSaved', source)
        self.assertNotIn('DRV::KeptC::IsSticky', source)
        self.assertNotIn('DRV::OwnC::IsSticky', source)
        self.assertIn('bool DRV::OwnC::IsSaved() { return false; }', source)
        self.assertEqual(classes.count('  bool IsSaved() override;'), 1)
        self.assertEqual(classes.count('  bool IsSticky() override;'), 0)
        with self.assertRaisesRegex(tagcat.CatalogueError, 'without a standard class'):
            generate(['Plain | long | - | 3 | - | base | - | - | - | - | - | long | - | - | - | - | - | class | true'])

    def test_parts(self):
        path = catalogue([f'Tag{i} | long | - | {i} | - | base | - | - | - | - | -' for i in range(1, 6)])
        try:
            rows = tagcat.parse(path)
        finally:
            os.unlink(path)
        for parts, sizes in ((1, [5]), (2, [3, 2]), (4, [2, 2, 1, 0]), (6, [1, 1, 1, 1, 1, 0])):
            _, _, sources = tagcat.generate(rows, 'DRV', 'drv.h', parts)
            self.assertEqual([sum('::GetTagId()' in line for line in s) for s in sources], sizes, parts)
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(tagcat.main(['--header', 'drv.h', '--out', out, '--parts', '0', path]), 1)

    def test_the_drvbase_catalogue_parses(self):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'drivers', 'drvbase',
                            'catalogue.tags')
        rows = tagcat.parse(path)
        self.assertEqual(len(rows), 37)
        self.assertEqual((rows[0]['name'], rows[-1]['name']), ('CopyrightInfo', 'ModeLimit'))
        classes, members, _ = tagcat.generate(rows, 'DRV', 'drv.h', 1)
        self.assertEqual(members[1:], [f'{r["name"]}SuperC m_{r["name"]}{{this}};' for r in rows])

    def test_the_driver_catalogue_parses(self):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'drivers', 'drvcore',
                            'catalogue.tags')
        rows = tagcat.parse(path)
        self.assertEqual(len(rows), 487)
        self.assertEqual((rows[0]['name'], rows[-1]['name']), ('DriverVersion', 'SoundFile'))
        # Every tag gets the value gate (its six gate and six user-level
        # members) and its own saved and sticky answers.
        caps = tagcat.read_capabilities(os.path.join(os.path.dirname(path), 'capabilities.caps'))
        classes, _, source = tagcat.generate(rows, 'DRV', 'drv.h', capabilities=caps)
        classes = '\n'.join(classes)
        source = '\n'.join('\n'.join(s) for s in source)
        for row in rows:
            name = row['name']
            self.assertIn(f'class {name}SuperC : public SDKTagGateC<{name}C> {{', classes)
            self.assertIn(f'bool DRV::{name}C::IsSticky() {{ return {row["sticky"]}; }}', source)
            if row['saved'] != 'rule:hand':
                self.assertIn(f'bool DRV::{name}C::IsSaved() {{', source)


if __name__ == '__main__':
    unittest.main()


def generate_with(lines, groups):
    path = catalogue(lines)
    try:
        rows = tagcat.parse(path, groups)
    finally:
        os.unlink(path)
    classes, members, sources = tagcat.generate(rows, 'DRV', 'drv.h')
    return '\n'.join(classes), '\n'.join(members), '\n'.join('\n'.join(s) for s in sources)


class OtherDrivers(unittest.TestCase):
    """What the catalogues of the other drivers use: builder groups of their
    own, address tags, the value class's saved and sticky answers, declared
    operations from a header, and inch signs in text defaults."""

    def test_builder_groups_of_a_catalogue(self):
        _, _, source = generate_with(
            ['Mine | long | - | 1 | - | base | - | - | - | - | - | own:Mine | list | 0,1 | 1 | 1 | yes'], ['Mine'])
        self.assertIn('return new SDKChoiceListLongC(2, kValues, 1, Restrictions());', source)
        with self.assertRaisesRegex(tagcat.CatalogueError, 'no builder group'):
            generate_with(['Mine | long | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | list | 0,1 | 1 | 1 | yes'],
                          ['Mine'])
        with self.assertRaisesRegex(tagcat.CatalogueError, 'no builder group'):
            generate(['Mine | long | - | 1 | - | base | - | - | - | - | - | own:Mine | list | 0,1 | 1 | 1 | yes'])

    def test_address_tags(self):
        classes, _, source = generate(['Parent | address | - | 5955 | - | base | - | - | - | - | - | long | - | - | - | - | - | false | base'])
        self.assertIn('class ParentC : public SDKTagAddressC {', classes)
        self.assertIn('bool DRV::ParentC::IsSaved() { return false; }', source)
        self.assertNotIn('GetDisabledValue', classes)
        cases = [
            ('a disabled value', ['Parent | address | - | 1 | - | 0 | - | - | - | - | -'], 'no disabled value'),
            ('a generated list', ['Parent | address | - | 1 | - | base | - | - | - | - | - | own:ACDAmount | list | 0 | 0 | 1 | yes'],
             'does not serve'),
            ('read in a rule', ['Parent | address | - | 1 | - | base | - | - | - | - | -',
                                'Probe | long | - | 2 | - | base | - | - | - | - | - | long | - | - | - | - | - | kit | true'
                                ' | Parent != 0 | - | -'], 'cannot be read in a rule'),
        ]
        for what, lines, message in cases:
            with self.subTest(what):
                with self.assertRaisesRegex(tagcat.CatalogueError, message):
                    generate(lines)

    def test_value_class_answers(self):
        classes, _, source = generate(['Plain | long | - | 7 | - | base | - | - | - | - | - | long | - | - | - | - | -'
                                       ' | base | base'])
        plain = classes[classes.index('class PlainC'):classes.index('class PlainSuperC')]
        self.assertNotIn('IsSaved', plain)
        self.assertNotIn('IsSticky', plain)
        self.assertNotIn('DRV::PlainC::IsSaved', source)

    def test_declarations_from_a_header(self):
        classes, _, _ = generate(['List | text | - | 0 | - | "" | - | - | - | - | GetChoice, include:drv/list.inc'
                                  ' | hand | - | - | - | - | - | base | base'])
        part = classes[classes.index('class ListC'):classes.index('class ListSuperC')]
        self.assertIn('  SDKChoiceBaseC* GetChoice() override;\n#include "drv/list.inc"\n', part)
        for bad in ('include:', 'include:list.h', 'include:../list.inc', 'include:a b.inc'):
            with self.subTest(bad):
                with self.assertRaisesRegex(tagcat.CatalogueError, 'declarations file'):
                    generate([f'List | text | - | 0 | - | "" | - | - | - | - | {bad}'])

    def test_control_interfaces(self):
        classes, _, _ = generate(['Pick | text | - | 0 | - | "" | - | - | - | - | SetDefaultOne, iface:IDateTimePicker,'
                                  ' iface:IChooseColor | hand | - | - | - | - | - | base | base'])
        part = classes[classes.index('class PickC'):classes.index('class PickSuperC')]
        self.assertIn('class PickC : public SDKTagAsciiC, public IDateTimePicker, public IChooseColor {', part)
        self.assertIn('  bool GetTime(SYSTEMTIME* time) override;\n', part)
        self.assertIn('  void BeforeChoose(CHOOSECOLORA* record) override;\n', part)
        self.assertIn('  void SetDefaultOne() override;\n', part)
        for bad, message in (('iface:IPainter', 'no control interface'),
                             ('iface:IDrawItem, iface:IDrawItem', 'given twice')):
            with self.subTest(bad):
                with self.assertRaisesRegex(tagcat.CatalogueError, message):
                    generate([f'Pick | text | - | 0 | - | "" | - | - | - | - | {bad}'])

    def test_inch_signs_in_text_defaults(self):
        _, _, source = generate(['Gap | text | - | 0 | - | base | - | - | - | - | - | own:ACDAmount | anytext | * | '
                                 '"1/100\\"" | 7 | -'])
        self.assertIn('return new SDKChoiceAnyAsciiC(this, "1/100\\"", 7);', source)
        self.assertEqual(tagcat.quoted_text('"a\\\\b\\"c"'), 'a\\b"c')
        self.assertIsNone(tagcat.quoted_text('"a"b"'))
