"""Tests of the capability-table generator: the checks it makes of the data
file and the table and names it writes."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import capgen  # noqa: E402

KEYWORDS = {'papersource': 564, 'adf': 261, 'flatbed': 340, 'minimum': 833, 'orvexdocumentprotection': 828,
            'rangemin': 208, 'rangemax': 207, 'sheetheight': 16, 'sortsize': 969, 'stamp': 1100, 'value': 228}


def read(lines):
    f = tempfile.NamedTemporaryFile('w', suffix='.caps', delete=False)
    f.write(''.join(line + '\n' for line in lines))
    f.close()
    try:
        return capgen.read_caps(f.name, KEYWORDS)
    finally:
        os.unlink(f.name)


class CapgenTest(unittest.TestCase):
    def refused(self, lines, reason):
        with self.assertRaises(capgen.CapError) as e:
            capgen.build_table(read(lines))
        self.assertIn(reason, str(e.exception))
        self.assertRegex(str(e.exception), r'\.caps:\d+: ')

    def test_refused_lines(self):
        cases = [
            (['value papersource=564 adf=262 20 0'], "'adf' has the index 261, not 262"),
            (['value papersource=564 elevator=9 20 0'], "'elevator' is no keyword"),
            (['value papersource adf=261 20 0'], "is not written text=index"),
            (['value papersource=564 adf=261 68 0'], 'is not a word of the record'),
            (['value papersource=564 adf=261 20 32'], 'is not a bit of a word'),
            (['maybe papersource=564 adf=261 20 0'], "unknown kind 'maybe'"),
            (['supported stamp=1100 adf=261 65 28'], "has no keyword ('-')"),
            (['range sheetheight=16 value=228 10 word'], 'a range is read from'),
            (['range sheetheight=16 rangemin=208 10 half'], "range form 'half'"),
            (['other - - 65 24'], 'needs a name'),
            (['other stamp=1100 - 65 24 kStamp'], 'names no id and no keyword'),
            (['value papersource=564 adf=261 20 0 Adf'], 'is not written kName'),
            (['value papersource=564 adf=261 20 0 kAdf', 'value papersource=564 flatbed=340 20 12 kAdf'],
             'name kAdf is already given in line 1'),
            (['value papersource=564 adf=261 20 0', 'value papersource=564 adf=261 21 0'],
             'the same value entry is already given'),
            (['value papersource=564 adf=261 20 0', 'value papersource=564 adf=261 20 0'], 'repeats'),
            (['range sheetheight=16 rangemin=208 10 word', 'range sheetheight=16 rangemin=208 10 word'],
             'the same range entry is already given'),
        ]
        for lines, reason in cases:
            with self.subTest(lines=lines):
                self.refused(lines, reason)

    def test_table_and_names(self):
        entries = read([
            '# a comment',
            'value orvexdocumentprotection=828 minimum=833 61 0',
            'value orvexdocumentprotection=828 minimum=833 61 2',
            'range sheetheight=16 rangemax=207 41 low kSheetMax',
            'supported stamp=1100 - 65 28 kStamp',
            'element sortsize=969 - 39 8',
            'other - - 65 24 kSession',
        ])
        rows = capgen.build_table(entries)
        self.assertEqual(rows, [
            ('kValue', (833 << 16) | 828, 61, 'kSet', 0b101),
            ('kSupported', 1100, 65, 'kSet', 1 << 28),
            ('kElement', 969, 39, 'kSet', 1 << 8),
            ('kRange', (207 << 16) | 16, 41, 'kLow', 0),
        ])
        header = '\n'.join(capgen.header_text(entries, 'test.caps'))
        self.assertIn('inline constexpr uint32_t kSheetMax = 41;', header)
        self.assertIn('inline constexpr SDKCapBitC kStamp{65, 28};', header)
        self.assertIn('inline constexpr SDKCapBitC kSession{65, 24};', header)
        table = '\n'.join(capgen.table_text(rows, 'test.caps'))
        self.assertIn('{SDKCapKind::kValue, 0x0341033Cu, 61, SDKCapOp::kSet, 0x00000005u},', table)


if __name__ == '__main__':
    unittest.main()
