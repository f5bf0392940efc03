#!/usr/bin/env python3
"""Tests of the keyword-table generator: what it accepts and writes, and the
bad tables it refuses. Usage: keydict_table_test.py <path of keydict_table.py>"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None


def run(table_text):
    """Runs the generator on a table; answers (status, stderr, header text)."""
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "keywords.txt")
        out = os.path.join(tmp, "table.h")
        with open(table, "wb") as f:
            f.write(table_text.encode("latin-1"))
        proc = subprocess.run([sys.executable, TOOL, "--out", out, table],
                              capture_output=True, text=True)
        header = None
        if os.path.exists(out):
            with open(out, encoding="ascii") as f:
                header = f.read()
        return proc.returncode, proc.stderr, header


class Refusals(unittest.TestCase):
    CASES = [
        # (table, line reported, words of the reason)
        ("0 task\n1 task\n", 2, "already has index 0"),
        ("0 task\n0 reply\n", 2, "does not follow 0"),
        ("1 task\n0 reply\n", 2, "does not follow 1"),
        ("0 Task\n", 1, "is not a keyword"),
        ("0 ta-sk\n", 1, "is not a keyword"),
        ("0 ta$k\n", 1, "is not a keyword"),
        ("0 t\xe4sk\n", None, "not ASCII"),
        ("0\n", 1, "expected '<index> <keyword>'"),
        ("0 task extra\n", 1, "expected '<index> <keyword>'"),
        ("x task\n", 1, "is not a number"),
        ("-1 task\n", 1, "is not a number"),
        ("65536 task\n", 1, "is above 65535"),
        ("# only a comment\n\n", None, "no keywords"),
    ]

    def test_bad_tables_fail_with_their_line(self):
        for table, line, reason in self.CASES:
            with self.subTest(table=table):
                status, err, header = run(table)
                self.assertEqual(status, 1)
                self.assertIn(reason, err)
                if line is not None:
                    self.assertIn(f"keywords.txt:{line}:", err)
                self.assertIsNone(header)


class Output(unittest.TestCase):
    def test_lists_by_index_with_holes_and_keys_in_byte_order(self):
        status, err, header = run(
            "# comment\n0 task\n\n1 reply\n3 $color\n4 ia\n5 iascanner\n6 d\n")
        self.assertEqual(status, 0, err)
        self.assertIn("kEntryCount = 7;", header)
        self.assertIn("kKeywordCount = 6;", header)
        self.assertIn("kMaxKeywordLength = 9;", header)
        narrow = header.split("kKeywords[kEntryCount] = {")[1].split("};")[0]
        self.assertEqual([l.split('"')[1] for l in narrow.strip().splitlines()],
                         ["task", "reply", "", "$color", "ia", "iascanner", "d"])
        wide = header.split("kWideKeywords[kEntryCount] = {")[1].split("};")[0]
        self.assertEqual([l.split('"')[1] for l in wide.strip().splitlines()],
                         ["task", "reply", "", "$color", "ia", "iascanner", "d"])
        self.assertIn('u"iascanner",  // 5', wide)
        keys = header.split("kSortedKeys[kKeywordCount] = {")[1].split("};")[0]
        self.assertEqual(
            [l.strip() for l in keys.strip().splitlines()],
            ['{"$color", 6, 3},', '{"d", 1, 6},', '{"ia", 2, 4},',
             '{"iascanner", 9, 5},', '{"reply", 5, 1},', '{"task", 4, 0},'])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
