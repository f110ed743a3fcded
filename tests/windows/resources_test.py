#!/usr/bin/env python3
"""Reads the Windows executable's resources back with wrestool (icoutils) and checks them:
the icon group 32512 with its seven images, the version block and the manifest."""

import struct
import subprocess
import sys
import unittest

EXE = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def resource(kind, name, language=None):
    args = ["wrestool", "-x", "--raw", f"--type={kind}", f"--name={name}"]
    if language is not None:
        args.append(f"--language={language}")
    return subprocess.run(args + [EXE], check=True, capture_output=True).stdout


def version_strings(block):
    """The String entries of a VS_VERSIONINFO block, by walking its nested headers."""
    strings = {}

    def walk(offset, end, path):
        while offset + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, offset)
            if length == 0:
                break
            key_end = offset + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[offset + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if kind == 1 and value_length:
                value = block[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
                strings[path + (key,)] = value
                children_at = (value_at + 2 * value_length + 3) & ~3
            else:
                children_at = (value_at + value_length + 3) & ~3
            walk(children_at, offset + length, path + (key,))
            offset = (offset + length + 3) & ~3

    walk(0, len(block), ())
    return strings


class Resources(unittest.TestCase):
    def test_icon_group_has_the_seven_images(self):
        group = resource(14, 32512, 1033)
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 7))
        expected = [(16, 32, 1128), (24, 32, 2440), (32, 32, 4264), (48, 32, 9640), (64, 32, 16936),
                    (128, 32, 67624), (256, 32, 29114)]
        for index, (size, bits, length) in enumerate(expected):
            width, height, _, _, _, bit_count, byte_count, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * index)
            with self.subTest(size=size):
                self.assertEqual((width or 256, height or 256, bit_count, byte_count), (size, size, bits, length))
                image = resource(3, image_id)
                self.assertEqual(len(image), length)
                if size == 256:
                    self.assertTrue(image.startswith(b"\x89PNG\r\n\x1a\n"))
                    self.assertEqual(image[24:26], b"\x08\x06")  # 8-bit RGBA
                else:
                    header_size, bmp_width, bmp_height, _, bmp_bits = struct.unpack_from("<IiiHH", image, 0)
                    # A device-independent bitmap twice as high as the image: the colours, then the mask.
                    self.assertEqual((header_size, bmp_width, bmp_height, bmp_bits), (40, size, 2 * size, 32))

    def test_version_block(self):
        block = resource(16, 1)
        fixed = block.index(struct.pack("<I", 0xFEEF04BD))
        _, _, file_ms, file_ls, product_ms, product_ls, _, _, file_os, file_type = struct.unpack_from("<10I", block, fixed)
        self.assertEqual((file_ms, file_ls, product_ms, product_ls), (0x10000, 0, 0x10000, 0))
        self.assertEqual((file_os, file_type), (0x40004, 1))  # VOS_NT_WINDOWS32, VFT_APP
        strings = version_strings(block)
        table = ("VS_VERSION_INFO", "StringFileInfo", "000004b0")
        for key, value in [("FileDescription", "Velro-orvik-hub"), ("FileVersion", "1.0.0"),
                           ("ProductName", "Velro-orvik-hub"), ("ProductVersion", "1.0.0")]:
            self.assertEqual(strings.get(table + (key,)), value, key)
        self.assertTrue(strings.get(table + ("CompanyName",)))
        self.assertTrue(strings.get(table + ("LegalCopyright",)))
        translation = block.index("Translation".encode("utf-16-le"))
        self.assertEqual(struct.unpack_from("<HH", block, (translation + 24 + 3) & ~3), (0, 1200))

    def test_manifest_asks_only_for_common_controls_6(self):
        manifest = resource(24, 1).decode("utf-8")
        self.assertIn('name="Microsoft.Windows.Common-Controls"', manifest)
        self.assertIn('version="6.0.0.0"', manifest)
        self.assertIn('publicKeyToken="6595b64144ccf1df"', manifest)
        for absent in ("requestedExecutionLevel", "dpiAware", "supportedOS"):
            self.assertNotIn(absent, manifest)


if __name__ == "__main__":
    unittest.main()
