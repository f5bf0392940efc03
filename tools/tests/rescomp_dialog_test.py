"""Tests of dialog templates in the resource compiler: both binary forms,
read back with a decoder written from the template formats."""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import rescomp  # noqa: E402
from rescomp_test import decode_blob  # noqa: E402


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def u16(self):
        v, = struct.unpack_from('<H', self.data, self.pos)
        self.pos += 2
        return v

    def s16(self):
        v, = struct.unpack_from('<h', self.data, self.pos)
        self.pos += 2
        return v

    def u32(self):
        v, = struct.unpack_from('<I', self.data, self.pos)
        self.pos += 4
        return v

    def u8(self):
        v = self.data[self.pos]
        self.pos += 1
        return v

    def text(self):
        out = ''
        while True:
            c = self.u16()
            if c == 0:
                return out
            out += chr(c)

    def name_or_ordinal(self):
        first, = struct.unpack_from('<H', self.data, self.pos)
        if first == 0xFFFF:
            self.pos += 2
            return self.u16()
        return self.text()

    def align(self):
        self.pos = (self.pos + 3) & ~3


def decode_dialog(data):
    r = Reader(data)
    d = {}
    version, signature = struct.unpack_from('<HH', data, 0)
    d['extended'] = version == 1 and signature == 0xFFFF
    if d['extended']:
        r.pos = 4
        d['helpid'] = r.u32()
        d['exstyle'] = r.u32()
        d['style'] = r.u32()
    else:
        d['style'] = r.u32()
        d['exstyle'] = r.u32()
    count = r.u16()
    d['rect'] = (r.s16(), r.s16(), r.s16(), r.s16())
    d['menu'] = r.name_or_ordinal()
    d['class'] = r.name_or_ordinal()
    d['caption'] = r.text()
    if d['style'] & 0x40:
        d['point'] = r.u16()
        if d['extended']:
            d['weight'] = r.u16()
            d['italic'] = r.u8()
            d['charset'] = r.u8()
        d['face'] = r.text()
    d['first_item'] = (r.pos + 3) & ~3
    d['items'] = []
    for _ in range(count):
        r.align()
        i = {}
        if d['extended']:
            i['helpid'] = r.u32()
            i['exstyle'] = r.u32()
            i['style'] = r.u32()
        else:
            i['style'] = r.u32()
            i['exstyle'] = r.u32()
        i['rect'] = (r.s16(), r.s16(), r.s16(), r.s16())
        i['id'] = r.u32() if d['extended'] else r.u16()
        i['class'] = r.name_or_ordinal()
        i['title'] = r.name_or_ordinal()
        n = r.u16()
        i['data'] = data[r.pos:r.pos + n]
        r.pos += n
        d['items'].append(i)
    d['end'] = r.pos
    return d


class DialogScripts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def compile(self, script):
        path = os.path.join(self.tmp.name, 'dialogs.rc')
        with open(path, 'w') as f:
            f.write(script)
        blob, _ = rescomp.compile_file(path)
        return decode_blob(blob)

    def test_classic_dialog_with_caption_font_and_standard_controls(self):
        res = self.compile(
            '#define IDC_NAME 1001\n'
            'DLG_CALIBRATE DIALOG DISCARDABLE 0, 0, 212, 204\n'
            'STYLE DS_MODALFRAME | WS_POPUP | WS_SYSMENU\n'
            'CAPTION "Calibration,0"\n'
            'FONT 8, "MS Sans Serif"\n'
            'BEGIN\n'
            '  LTEXT "Name:", IDC_STATIC, 7, 9, 40, 8\n'
            '  EDITTEXT IDC_NAME, 50, 7, 100, 14, ES_AUTOHSCROLL\n'
            '  AUTOCHECKBOX "&Duplex", 1002, 7, 30, 60, 10\n'
            '  LTEXT "hidden", 1003, 7, 50, 60, 8, NOT WS_VISIBLE\n'
            '  DEFPUSHBUTTON "OK", IDOK, 100, 180, 50, 14\n'
            '  CONTROL "", 1004, "msctls_progress32", WS_BORDER, 7, 70, 100, 10\n'
            'END\n')
        d = decode_dialog(res[(5, 'DLG_CALIBRATE', 0x0409)])
        self.assertFalse(d['extended'])
        # DS_SETFONT from FONT and WS_CAPTION from CAPTION join the style.
        self.assertEqual(d['style'], 0x80 | 0x80000000 | 0x00080000 | 0x00C00000 | 0x40)
        self.assertEqual(d['rect'], (0, 0, 212, 204))
        self.assertEqual(d['caption'], 'Calibration,0')
        self.assertEqual((d['point'], d['face']), (8, 'MS Sans Serif'))
        self.assertEqual(d['first_item'] % 4, 0)
        items = d['items']
        self.assertEqual(len(items), 6)
        self.assertEqual(items[0]['id'], 0xFFFF)          # -1 in 16 bits
        self.assertEqual(items[0]['class'], 0x82)
        self.assertEqual(items[0]['style'], 0x50020000)   # SS_LEFT | WS_GROUP, child, visible
        self.assertEqual(items[1]['class'], 0x81)
        self.assertEqual(items[1]['style'], 0x50810080)   # ES_AUTOHSCROLL added to the defaults
        self.assertEqual(items[2]['style'], 0x50010003)
        self.assertEqual(items[2]['title'], '&Duplex')
        self.assertEqual(items[3]['style'], 0x40020000)   # hidden
        self.assertEqual(items[4]['style'], 0x50010001)
        self.assertEqual(items[4]['id'], 1)
        self.assertEqual(items[5]['class'], 'msctls_progress32')
        self.assertEqual(items[5]['style'], 0x50800000)
        self.assertEqual(d['end'], len(res[(5, 'DLG_CALIBRATE', 0x0409)]))

    def test_extended_dialog_by_number_with_help_ids_ordinals_and_creation_data(self):
        res = self.compile(
            '132 DIALOGEX 10, 20, 186, 40, 7001\n'
            'STYLE DS_SETFONT | WS_CHILD\n'
            'EXSTYLE WS_EX_CONTROLPARENT\n'
            'CLASS "VyxmDlg"\n'
            'FONT 8, "MS Shell Dlg", 400, 0, 1\n'
            '{\n'
            '  ICON 101, -1, 4, 4, 20, 20\n'
            '  CONTROL "Tag,1,Label", 1057, "SDKCheckBox", WS_TABSTOP, 30, 4, 80, 10, 0, 0x10000421\n'
            '  CONTROL 133, 1058, STATIC, SS_BITMAP, 30, 20, 10, 10 { 1, 2L }\n'
            '  PUSHBUTTON "Go", 1059, 120, 20, 40, 14, BS_NOTIFY, WS_EX_STATICEDGE, 55\n'
            '}\n')
        data = res[(5, 132, 0x0409)]
        d = decode_dialog(data)
        self.assertTrue(d['extended'])
        self.assertEqual(d['helpid'], 7001)
        self.assertEqual(d['exstyle'], 0x10000)
        self.assertEqual(d['style'], 0x40000040)
        self.assertEqual(d['class'], 'VyxmDlg')
        self.assertEqual(d['caption'], '')
        self.assertEqual((d['point'], d['weight'], d['italic'], d['charset'], d['face']),
                         (8, 400, 0, 1, 'MS Shell Dlg'))
        items = d['items']
        self.assertEqual(items[0]['title'], 101)           # an ordinal title
        self.assertEqual(items[0]['id'], 0xFFFFFFFF)       # -1 in 32 bits
        self.assertEqual(items[0]['style'], 0x50000003)    # SS_ICON
        self.assertEqual(items[1]['class'], 'SDKCheckBox')
        self.assertEqual(items[1]['helpid'], 0x10000421)
        self.assertEqual(items[1]['style'], 0x50010000)
        self.assertEqual(items[2]['class'], 0x82)
        self.assertEqual(items[2]['title'], 133)
        self.assertEqual(items[2]['data'], b'\x01\x00\x02\x00\x00\x00')
        self.assertEqual(items[3]['exstyle'], 0x20000)
        self.assertEqual(items[3]['helpid'], 55)
        self.assertEqual(items[3]['style'], 0x50014000)
        self.assertEqual(d['end'], len(data))

    def test_face_names_of_odd_and_even_length(self):
        for face in ('Arial', 'Tahoma', 'MS Sans Serif', 'MS Shell Dlg'):
            with self.subTest(face=face):
                res = self.compile('D DIALOG 0, 0, 10, 10\nFONT 9, "%s"\n'
                                   'BEGIN PUSHBUTTON "A", 5, 1, 2, 3, 4 END\n' % face)
                d = decode_dialog(res[(5, 'D', 0x0409)])
                self.assertEqual(d['face'], face)
                self.assertEqual(d['items'][0]['rect'], (1, 2, 3, 4))
                self.assertEqual(d['items'][0]['id'], 5)
                self.assertEqual(d['style'], 0x80880000 | 0x40)   # the default pop-up style

    def test_errors(self):
        cases = [
            ('D DIALOG 0, 0, 10 BEGIN END', '"," expected'),
            ('D DIALOG 0, 0, 10, 10 BEGIN WIDGET "x", 1, 0, 0, 1, 1 END', 'a dialog control expected'),
            ('D DIALOG 0, 0, 10, 10 FONT 8, "A", 400 BEGIN END', 'DIALOGEX only'),
            ('D DIALOG 0, 0, 10, 10 BEGIN LTEXT "x", 70000, 0, 0, 1, 1 END', 'does not fit 16 bits'),
            ('D DIALOG 0, 0, 40000, 10 BEGIN END', 'out of range'),
            ('D DIALOG 0, 0, 10, 10 BEGIN CONTROL "x", 1, , 0, 0, 0, 1, 1 END', 'a control class expected'),
        ]
        for script, message in cases:
            with self.subTest(script=script):
                with self.assertRaises(rescomp.ScriptError) as caught:
                    self.compile(script)
                self.assertIn(message, str(caught.exception))


if __name__ == '__main__':
    unittest.main()
