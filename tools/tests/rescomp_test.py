"""Tests of the resource compiler: the blob it produces for scripts, the
errors it reports, and the depfile it writes."""

import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import rescomp  # noqa: E402


def decode_blob(blob):
    """{(type, name, language): data} from a blob, read by its documented layout."""
    assert blob[:8] == b'VYXRSRC1'
    size, count = struct.unpack_from('<II', blob, 8)
    assert size == len(blob) and size % 8 == 0
    pos = 16
    out = {}
    for _ in range(count):
        entry_size, data_size, lang, type_id, type_len, name_id, name_len, zero = \
            struct.unpack_from('<IIHHHHHH', blob, pos)
        assert zero == 0 and entry_size % 4 == 0
        p = pos + 20
        type_name = blob[p:p + 2 * type_len].decode('utf-16-le')
        p += 2 * type_len
        name = blob[p:p + 2 * name_len].decode('utf-16-le')
        p += 2 * name_len
        p += -(p - pos) % 4
        out[(type_name or type_id, name or name_id, lang)] = blob[p:p + data_size]
        pos += entry_size
    assert pos <= size
    return out


def version_tree(data, pos=0):
    """(key, type, value bytes, children) of a VS_VERSIONINFO node."""
    length, value_length, vtype = struct.unpack_from('<HHH', data, pos)
    end = pos + length
    k = pos + 6
    key = ''
    while struct.unpack_from('<H', data, k)[0]:
        key += chr(struct.unpack_from('<H', data, k)[0])
        k += 2
    k += 2
    value_at = pos + ((k - pos + 3) & ~3)
    value_bytes = value_length * 2 if vtype == 1 else value_length
    value = data[value_at:value_at + value_bytes]
    child = pos + ((value_at + value_bytes - pos + 3) & ~3)
    children = []
    while child < end:
        node, child_length = version_tree(data, child)
        children.append(node)
        child += (child_length + 3) & ~3
    return (key, vtype, value, children), length


class Compiling(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text, mode='w'):
        with open(os.path.join(self.dir, name), mode) as f:
            f.write(text)
        return os.path.join(self.dir, name)

    def compile(self, script):
        path = self.write('script.rc', script)
        blob, deps = rescomp.compile_file(path)
        return decode_blob(blob), deps

    def test_string_table_blocks(self):
        res, _ = self.compile('STRINGTABLE { 17, "b"\n 16 "a" "+c"\n 31, "Gr\\x00fc\\x00df" }\n'
                              'LANGUAGE LANG_GERMAN, SUBLANG_GERMAN\n'
                              'STRINGTABLE BEGIN 16, "de \\"q\\" ""x""" END\n')
        block = res[(6, 2, 0x0409)]   # ids 16..31 are block 2
        texts = []
        pos = 0
        for _ in range(16):
            n, = struct.unpack_from('<H', block, pos)
            texts.append(block[pos + 2:pos + 2 + 2 * n].decode('utf-16-le'))
            pos += 2 + 2 * n
        self.assertEqual(pos, len(block))
        self.assertEqual(texts[0], 'a+c')
        self.assertEqual(texts[1], 'b')
        self.assertEqual(texts[15], 'Gr\u00fc\u00df')
        self.assertEqual(texts[2:15], [''] * 13)
        german = res[(6, 2, 0x0407)]
        n, = struct.unpack_from('<H', german, 0)
        self.assertEqual(german[2:2 + 2 * n].decode('utf-16-le'), 'de "q" "x"')

    def test_named_numbered_and_inline_resources(self):
        self.write('file.bin', b'\x00\x01\x02', 'wb')
        self.write('pic.bmp', b'BM' + bytes(12) + b'\x28rest', 'wb')
        res, deps = self.compile('#define ID_X 7\n'
                                 'TagRegister TAGREG "file.bin"\n'
                                 '"quoted name" "Custom" DISCARDABLE { "hi", 1, 0x10203L, -1 }\n'
                                 'ID_X RCDATA LANGUAGE 0, 0 { 2 }\n'
                                 '9 BITMAP "pic.bmp"\n'
                                 '12 300 "file.bin"\n')
        self.assertEqual(res[('TAGREG', 'TAGREGISTER', 0x0409)], b'\x00\x01\x02')
        self.assertEqual(res[('CUSTOM', 'QUOTED NAME', 0x0409)],
                         b'hi\x01\x00\x03\x02\x01\x00\xff\xff')
        self.assertEqual(res[(10, 7, 0)], b'\x02\x00')
        self.assertEqual(res[(2, 9, 0x0409)], b'\x28rest')
        self.assertEqual(res[(300, 12, 0x0409)], b'\x00\x01\x02')
        self.assertIn(os.path.join(self.dir, 'pic.bmp'), deps)

    def test_icon_split(self):
        images = [b'A' * 10, b'B' * 6]
        ico = struct.pack('<HHH', 0, 1, 2)
        offset = 6 + 32
        for w, img in zip((16, 48), images):
            ico += struct.pack('<BBBBHHII', w, w, 0, 0, 1, 32, len(img), offset)
            offset += len(img)
        self.write('a.ico', ico + b''.join(images), 'wb')
        self.write('b.ico', ico + b''.join(images), 'wb')
        res, _ = self.compile('1 ICON "a.ico"\nSecond ICON "b.ico"\n')
        self.assertEqual(res[(3, 1, 0x0409)], images[0])
        self.assertEqual(res[(3, 2, 0x0409)], images[1])
        self.assertEqual(res[(3, 3, 0x0409)], images[0])
        group = res[(14, 'SECOND', 0x0409)]
        self.assertEqual(struct.unpack_from('<HHH', group, 0), (0, 1, 2))
        entries = [struct.unpack_from('<BBBBHHIH', group, 6 + 14 * i) for i in range(2)]
        self.assertEqual([(e[0], e[6], e[7]) for e in entries], [(16, 10, 3), (48, 6, 4)])

    def test_version_record_layout(self):
        res, _ = self.compile(
            'VS_VERSION_INFO VERSIONINFO FILEVERSION 1,2,3,4 PRODUCTVERSION 5,6\n'
            ' FILEFLAGSMASK VS_FFI_FILEFLAGSMASK FILEOS VOS_NT_WINDOWS32 FILETYPE VFT_APP\n'
            'BEGIN\n BLOCK "StringFileInfo" { BLOCK "040904B0" {\n'
            '  VALUE "FileVersion", "1.2"\n  VALUE "Empty", ""\n } }\n'
            ' BLOCK "VarFileInfo" { VALUE "Translation", 0x409, 1200 }\nEND\n')
        data = res[(16, 1, 0x0409)]
        (key, vtype, value, children), length = version_tree(data)
        self.assertEqual(length, len(data))
        self.assertEqual((key, vtype), ('VS_VERSION_INFO', 0))
        fixed = struct.unpack('<13I', value)
        self.assertEqual(fixed[:6], (0xFEEF04BD, 0x10000, 0x10002, 0x30004, 0x50006, 0))
        self.assertEqual(fixed[6:10], (0x3F, 0, 0x40004, 1))
        strings, var = children
        self.assertEqual((strings[0], strings[1], strings[2]), ('StringFileInfo', 1, b''))
        table = strings[3][0]
        self.assertEqual(table[0], '040904B0')
        self.assertEqual([(c[0], c[2]) for c in table[3]],
                         [('FileVersion', '1.2\0'.encode('utf-16-le')), ('Empty', b'\0\0')])
        self.assertEqual(var[3][0][:3], ('Translation', 0, struct.pack('<HH', 0x409, 1200)))

    def test_utf16_script_with_byte_order_mark(self):
        text = 'STRINGTABLE { 1, "\u00e9t\u00e9" }\r\n'
        self.write('wide.rc', b'\xff\xfe' + text.encode('utf-16-le'), 'wb')
        blob, _ = rescomp.compile_file(os.path.join(self.dir, 'wide.rc'))
        block = decode_blob(blob)[(6, 1, 0x0409)]
        self.assertEqual(block[2:4], b'\x03\x00')
        self.assertEqual(block[4:10], '\u00e9t\u00e9'.encode('utf-16-le'))

    def test_conditions_and_headers(self):
        self.write('ids.h', '#pragma once\n#define IDS_A 10\n#define IDS_B (IDS_A + 1)\n'
                            'int ignored_in_headers(void);\n#define MACRO(x) (x)\n')
        self.write('more.rc', 'STRINGTABLE { 13, "included" }\n')
        res, deps = self.compile(
            '#include "ids.h"\n/* a block\n comment */\n'
            '#ifdef IDS_A\nSTRINGTABLE { IDS_A, "ten" // trailing\n IDS_B "eleven" }\n'
            '#else\nSTRINGTABLE { 1, "wrong" }\n#endif\n'
            '#if IDS_B - 11\nSTRINGTABLE { 2, "wrong" }\n'
            '#elif !defined(IDS_A)\nSTRINGTABLE { 3, "wrong" }\n'
            '#elif defined IDS_A\nSTRINGTABLE { 12, "twelve" }\n#endif\n'
            '#ifndef IDS_A\nSTRINGTABLE { 4, "wrong" }\n#endif\n'
            '#undef IDS_A\n#ifdef IDS_A\nSTRINGTABLE { 5, "wrong" }\n#endif\n'
            '#include "more.rc"\n')
        self.assertEqual(list(res), [(6, 1, 0x0409)])
        block = res[(6, 1, 0x0409)]
        self.assertIn('ten'.encode('utf-16-le'), block)
        self.assertIn('twelve'.encode('utf-16-le'), block)
        self.assertIn('included'.encode('utf-16-le'), block)
        self.assertNotIn('wrong'.encode('utf-16-le'), block)
        self.assertEqual([os.path.basename(d) for d in deps], ['script.rc', 'ids.h', 'more.rc'])

    def test_cursor_split(self):
        # Two cursor images: a header with planes 1 and 1 or 4 bits, then data.
        images = [struct.pack('<IiiHH', 40, 16, 32, 1, 1) + b'x' * 8,
                  struct.pack('<IiiHH', 40, 32, 64, 1, 4) + b'y' * 4]
        cur = struct.pack('<HHH', 0, 2, 2)
        offset = 6 + 32
        for (w, hx, hy), img in zip(((16, 3, 5), (32, 7, 9)), images):
            cur += struct.pack('<BBBBHHII', w, w, 0, 0, hx, hy, len(img), offset)
            offset += len(img)
        self.write('a.cur', cur + b''.join(images), 'wb')
        res, _ = self.compile('CURSOR_DROPPER CURSOR "a.cur"\n7 CURSOR "a.cur"\n')
        self.assertEqual(res[(1, 1, 0x0409)], struct.pack('<HH', 3, 5) + images[0])
        self.assertEqual(res[(1, 2, 0x0409)], struct.pack('<HH', 7, 9) + images[1])
        self.assertEqual(res[(1, 3, 0x0409)], struct.pack('<HH', 3, 5) + images[0])
        group = res[(12, 'CURSOR_DROPPER', 0x0409)]
        self.assertEqual(struct.unpack_from('<HHH', group, 0), (0, 2, 2))
        entries = [struct.unpack_from('<HHHHIH', group, 6 + 14 * i) for i in range(2)]
        self.assertEqual(entries, [(16, 32, 1, 1, len(images[0]) + 4, 1),
                                   (32, 64, 1, 4, len(images[1]) + 4, 2)])
        self.assertEqual(struct.unpack_from('<HHHHIH', res[(12, 7, 0x0409)], 6)[5], 3)

    def test_errors(self):
        self.write('short.ico', b'abc', 'wb')
        self.write('ico.ico', struct.pack('<HHH', 0, 1, 0), 'wb')
        cases = [
            ('STRINGTABLE { 1, "a"\n 1, "b" }', 'string 1 is defined twice'),
            ('STRINGTABLE { 70000, "a" }', 'out of range'),
            ('STRINGTABLE { 1 2 }', 'a quoted text expected'),
            ('STRINGTABLE BEGIN 1, "a"', 'unexpected end'),
            ('X RCDATA "missing.bin"', 'cannot read'),
            ('X TAGREG { 1 }\nX TAGREG { 2 }', 'defined twice'),
            ('1 MENU { }', 'MENU resources are not supported'),
            ('#include "nowhere.h"', 'cannot find include file'),
            ('#if 1\nSTRINGTABLE { 1, "a" }', '#if without #endif'),
            ('#endif', '#endif without #if'),
            ('#error stop here', 'stop here'),
            ('#bogus', 'unknown directive'),
            ('LANGUAGE 0x400, 0', 'bad LANGUAGE'),
            ('0 RCDATA { 1 }', 'resource id 0 is out of range'),
            ('1 VERSIONINFO FILEVERSION 1,2,3,4,5 { }', 'bad FILEVERSION'),
            ('1 VERSIONINFO { VALUE "A", "b", 1 }', 'mixes texts and numbers'),
            ('1 VERSIONINFO { KEY "A" }', 'BLOCK or VALUE expected'),
            ('STRINGTABLE { 1, "bad \\q escape" }', 'unknown escape'),
            ('1 RCDATA { @ }', 'unexpected character'),
            ('1 ICON "short.ico"', 'icon file is too short'),
            ('1 CURSOR "short.ico"', 'cursor file is too short'),
            ('1 CURSOR "ico.ico"', 'not a cursor file'),
        ]
        for script, message in cases:
            with self.subTest(script=script):
                with self.assertRaises(rescomp.ScriptError) as caught:
                    self.compile(script)
                self.assertIn(message, str(caught.exception))

    def test_main_writes_source_and_depfile(self):
        self.write('data.bin', b'\x01\x02', 'wb')
        script = self.write('script.rc', 'X RCDATA "data.bin"\n')
        out = os.path.join(self.dir, 'out.cpp')
        dep = os.path.join(self.dir, 'out.d')
        self.assertEqual(rescomp.main(['--module', 'demo', '--out', out, '--depfile', dep, script]), 0)
        with open(dep) as f:
            text = f.read()
        self.assertTrue(text.startswith(out + ': '))
        self.assertIn(script, text)
        self.assertIn(os.path.join(self.dir, 'data.bin'), text)
        with open(out) as f:
            source = f.read()
        self.assertIn('section("vyxrsrc")', source)
        self.assertIn('win32::ResourceRegistration', source)
        bad = self.write('bad.rc', 'STRINGTABLE {')
        self.assertEqual(rescomp.main(['--module', 'demo', '--out', out, bad]), 1)


if __name__ == '__main__':
    unittest.main()
