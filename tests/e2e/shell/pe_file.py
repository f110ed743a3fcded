"""A minimal valid PE32+ executable, built byte by byte, for the installer-signature tests.

It has one section holding a single return instruction: enough for an Authenticode signer and
verifier to hash and sign it; it is never run.
"""

import struct

FILE_ALIGNMENT = 0x200
SECTION_ALIGNMENT = 0x1000


def minimal_pe():
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)  # e_lfanew: the PE header follows at once.

    coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x0022)
    optional = struct.pack("<HBBIIIII", 0x20B, 14, 0, FILE_ALIGNMENT, 0, 0, SECTION_ALIGNMENT, SECTION_ALIGNMENT)
    optional += struct.pack("<QIIHHHHHHIIIIHHQQQQII", 0x140000000, SECTION_ALIGNMENT, FILE_ALIGNMENT,
                            6, 0, 0, 0, 6, 0, 0, 2 * SECTION_ALIGNMENT, FILE_ALIGNMENT, 0, 3, 0x8160,
                            0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += bytes(16 * 8)  # Data directories, all empty; the signer fills the certificate entry.
    section = struct.pack("<8sIIIIIIHHI", b".text", 1, SECTION_ALIGNMENT, FILE_ALIGNMENT, FILE_ALIGNMENT,
                          0, 0, 0, 0, 0x60000020)
    headers = bytes(dos) + b"PE\0\0" + coff + optional + section
    assert len(optional) == 240
    headers += bytes(FILE_ALIGNMENT - len(headers))
    body = b"\xC3" + bytes(FILE_ALIGNMENT - 1)
    return headers + body
