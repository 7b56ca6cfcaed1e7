#!/usr/bin/env python3
"""Makes the package fixtures of the archive gate's tests, once:
   python3 tests/data/content/make_archives.py
Most come from python's zipfile; the encrypted one from `zip -P`."""
import os, struct, subprocess, tempfile, zipfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'archives')


def bsp(version=19, checksum=-5, ident=b'2015', size=64):
    head = ident + struct.pack('<Ii', version, checksum)
    return head + bytes(size - len(head)) if size >= len(head) else head[:size]


def make(name, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(os.path.join(HERE, name), 'w', method) as z:
        for entry in entries:
            if isinstance(entry, tuple):
                z.writestr(entry[0], entry[1])
            else:
                z.writestr(entry, b'')


os.makedirs(HERE, exist_ok=True)
make('good_deflated.pk3', ['maps/', ('maps/dm/foo.bsp', bsp()), ('textures/wall.tga', b'x' * 5000),
                           ('maps\\dm\\bar.bsp', bsp(17, 7, b'EALA'))])
make('good_stored.pk3', [('MAPS/DM/FOO.BSP', bsp(21, 9, b'ABCD')), ('a//b.txt', b'1'), ('./a', b'2'),
                         ('.../x', b'3'), ('.exe', b'4'), ('tool.exe.txt', b'5'), ('sound/maps/x.bsp', b'no'),
                         ('maps/readme.txt', b'hi')], zipfile.ZIP_STORED)
for bad in ['/x', '\\x', 'c:x', 'a/../b', '..\\x', '../']:
    safe = bad.replace('/', 'S').replace('\\', 'B').replace(':', 'C').replace('.', 'D')
    make('unsafe_%s.pk3' % safe, [('ok.txt', b'1'), (bad, b'')])
make('exe_upper.pk3', [('bin/tool.EXE', b'MZ')])
make('dll_mixed.pk3', [('x.Dll', b'MZ')])
make('bsp16.pk3', [('maps/x.bsp', bsp(16))])
make('bsp22.pk3', [('maps/x.bsp', bsp(22))])
make('bsp_short.pk3', [('maps/x.bsp', bsp(size=11))])
make('two_maps.pk3', [('maps/x.bsp', bsp(19, 1)), ('maps/X.BSP', bsp(19, 2))])
make('bzip2.pk3', [('maps/x.bsp', bsp())], zipfile.ZIP_BZIP2)

# A damaged copy: the data of the one stored entry changed, its CRC fields
# (local header and directory) left as they were.
make('bad_crc.pk3', [('textures/wall.tga', b'abcdefgh' * 100)], zipfile.ZIP_STORED)
with open(os.path.join(HERE, 'bad_crc.pk3'), 'r+b') as f:
    data = bytearray(f.read())
    at = data.find(b'abcdefgh')
    data[at] = ord('X')
    f.seek(0)
    f.write(data)

# A name not flagged as UTF-8 is code page 437: 0x82 is "é".
def raw_zip(entries):
    out, central = bytearray(), bytearray()
    import zlib
    for name, payload in entries:
        crc = zlib.crc32(payload)
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0, crc, len(payload), len(payload), len(name), 0)
        out += name + payload
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0, crc, len(payload),
                               len(payload), len(name), 0, 0, 0, 0, 0, offset)
        central += name
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    return bytes(out + central + end)
with open(os.path.join(HERE, 'cp437.pk3'), 'wb') as f:
    f.write(raw_zip([(b'maps/caf\x82.bsp', bsp(19, 4))]))

# Map entries whose names are not their own keys: the NUL of the second
# reaches the gate as a space.
make('maps_maps.pk3', [('maps/maps/x.bsp', bsp())])
with open(os.path.join(HERE, 'map_folder_nul.pk3'), 'wb') as f:
    f.write(raw_zip([(b'maps/\x00m/foo.bsp', bsp(19, 4))]))

with open(os.path.join(HERE, 'not_a_zip.pk3'), 'wb') as f:
    f.write(b'this is a text file saved under a package name\n')

with tempfile.TemporaryDirectory() as tmp:
    os.makedirs(os.path.join(tmp, 'maps'))
    with open(os.path.join(tmp, 'maps', 'x.bsp'), 'wb') as f:
        f.write(bsp())
    target = os.path.join(HERE, 'encrypted.pk3')
    if os.path.exists(target):
        os.remove(target)
    subprocess.run(['zip', '-q', '-P', 'secret', '-r', target, 'maps'], cwd=tmp, check=True)
