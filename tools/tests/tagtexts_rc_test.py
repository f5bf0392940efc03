"""Tests of the tag-description generator of tagtexts: the rows it refuses
and the string table it writes."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import tagtexts_rc  # noqa: E402


def parse(lines):
    f = tempfile.NamedTemporaryFile('w', suffix='.txt', delete=False)
    f.write(''.join(line + '\n' for line in lines))
    f.close()
    try:
        return tagtexts_rc.parse(f.name)
    finally:
        os.unlink(f.name)


class TagTextsRcTest(unittest.TestCase):
    def test_texts(self):
        rows = parse(['# a comment', '',
                      '1300 | TAG_SCANTYPE | ScanType | LONG | ENUM | 0=Auto;-1=Fit To Width | documented',
                      '28708 | TAG_SCAN_CONTROLCALLBACK | ScanControlcallback | Callback | CALLBACK | - | ours'])
        self.assertEqual(rows, [(1300, 'TAG_SCANTYPE\nScanType\nLONG\nENUM\n0\tAuto\n-1\tFit To Width'),
                                (28708, 'TAG_SCAN_CONTROLCALLBACK\nScanControlcallback\nCallback\nCALLBACK')])
        self.assertEqual(tagtexts_rc.escape('a\nb\t"c"\\'), 'a\\nb\\t\\"c\\"\\\\')

    def test_refused_rows(self):
        row = '5 | TAG_X | X | LONG | ENUM | %s | ours'
        cases = [
            (['5 | TAG_X | X | LONG | ENUM | -'], 'seven columns'),
            (['0 | TAG_X | X | LONG | ENUM | - | ours'], 'tag number'),
            (['65536 | TAG_X | X | LONG | ENUM | - | ours'], 'tag number'),
            ([row % '-', row % '-'], 'given twice'),
            (['5 | TAG_X | X | LONG | ENUM | - | mine'], 'source'),
            ([row % '1'], 'pair'),
            ([row % 'x=One'], 'pair'),
            ([row % '1='], 'pair'),
            ([row % ';'.join('%d=%s' % (i, 'n' * 20) for i in range(100))], 'at most 2047'),
        ]
        for lines, reason in cases:
            with self.subTest(lines=lines[0][:60]):
                with self.assertRaises(SystemExit) as e:
                    parse(lines)
                self.assertIn(reason, str(e.exception))
                self.assertRegex(str(e.exception), r'\.txt:\d+: ')


if __name__ == '__main__':
    unittest.main()
