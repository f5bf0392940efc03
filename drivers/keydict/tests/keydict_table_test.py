#!/usr/bin/env python3
"""Tests of the keyword-table generator: what it accepts and writes, and the
bad tables it refuses. Usage: keydict_table_test.py <path of keydict_table.py>"""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None


def run(table_text, names=False):
    """Runs the generator on a table; answers (status, stderr, header text),
    and with names the names header's text too."""
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "keywords.txt")
        out = os.path.join(tmp, "table.h")
        names_out = os.path.join(tmp, "keywordnames.h")
        with open(table, "wb") as f:
            f.write(table_text.encode("latin-1"))
        command = [sys.executable, TOOL, "--out", out]
        if names:
            command += ["--names", names_out]
        proc = subprocess.run(command + [table], capture_output=True, text=True)
        texts = []
        for path in [out] + ([names_out] if names else []):
            text = None
            if os.path.exists(path):
                with open(path, encoding="ascii") as f:
                    text = f.read()
            texts.append(text)
        return (proc.returncode, proc.stderr, *texts)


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


class Names(unittest.TestCase):
    def test_every_keyword_by_name_in_index_order(self):
        status, err, _, names = run("0 task\n3 $color\n4 100_dpi\n9 group4\n", names=True)
        self.assertEqual(status, 0, err)
        constants = [l for l in names.splitlines() if l.startswith("inline")]
        self.assertEqual(constants, [
            "inline constexpr uint32_t KW_TASK = 0;",
            "inline constexpr uint32_t KW_DOLLAR_COLOR = 3;",
            "inline constexpr uint32_t KW_100_DPI = 4;",
            "inline constexpr uint32_t KW_GROUP4 = 9;",
        ])

    def test_two_keywords_of_one_name_are_refused(self):
        status, err, table, names = run("0 dollar_color\n1 $color\n", names=True)
        self.assertEqual(status, 1)
        self.assertIn("are both KW_DOLLAR_COLOR", err)
        self.assertIsNone(table)
        self.assertIsNone(names)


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
