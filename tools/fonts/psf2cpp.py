#!/usr/bin/env python3
"""Converts PSF console fonts into the ROM font tables of the virtual PC.

Each glyph is picked by its Unicode value through the fonts' own Unicode
tables, in code page 437 order (the table is read from pc/src/cp437.cpp): the
first font of a height that has the character gives it. Byte 0 and byte 255
are blank, as on the PC. The shades (B0h-B2h) and blocks (DBh-DFh) are made
here so that they are exact and join from cell to cell; the few characters no
font has are drawn here. Writes pc/src/rom_fonts.cpp.

usage: psf2cpp.py <repo root> (run where the console fonts are installed)
"""
import gzip
import re
import struct
import sys


def read_psf(path):
    data = gzip.open(path).read() if path.endswith('.gz') else open(path, 'rb').read()
    if data[:2] == b'\x36\x04':
        mode, charsize = data[2], data[3]
        count = 512 if mode & 1 else 256
        height, width = charsize, 8
        glyphs = [data[4 + i * charsize:4 + (i + 1) * charsize] for i in range(count)]
        table = {}
        if mode & 2:
            pos = 4 + count * charsize
            for g in range(count):
                while True:
                    (u,) = struct.unpack_from('<H', data, pos)
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u == 0xFFFE:  # sequences follow: skip them
                        while True:
                            (u,) = struct.unpack_from('<H', data, pos)
                            if u == 0xFFFF:
                                break
                            pos += 2
                        continue
                    table.setdefault(u, g)
        return width, height, glyphs, table
    if data[:4] == b'\x72\xb5\x4a\x86':
        _, hsize, flags, count, charsize, height, width = struct.unpack_from('<7I', data, 4)
        if width != 8:
            raise SystemExit(f'{path}: glyphs are {width} wide, need 8')
        glyphs = [data[hsize + i * charsize:hsize + (i + 1) * charsize] for i in range(count)]
        table = {}
        if flags & 1:
            pos = hsize + count * charsize
            for g in range(count):
                end = data.index(b'\xff', pos)
                entry = data[pos:end]
                pos = end + 1
                single = entry.split(b'\xfe')[0]
                for ch in single.decode('utf-8'):
                    table.setdefault(ord(ch), g)
        return width, height, glyphs, table
    raise SystemExit(f'{path}: not a PSF font')


def cp437_table(root):
    text = open(f'{root}/pc/src/cp437.cpp').read()
    body = text[text.index('kCp437ToUnicode[256]'):]
    body = body[body.index('{') + 1:body.index('};')]
    values = [int(v, 16) for v in re.findall(r'0x([0-9A-Fa-f]+)', re.sub(r'//[^\n]*', '', body))]
    assert len(values) == 256, len(values)
    return values


FONT_DIR = '/usr/share/consolefonts'
# Per height, the fonts in order of preference (all from console-setup-linux).
FONTS = {
    8: ['Uni2-VGA8.psf.gz', 'FullGreek-VGA8.psf.gz'],
    14: ['Uni2-VGA14.psf.gz', 'FullGreek-VGA14.psf.gz', 'FullGreek-Fixed14.psf.gz'],
    16: ['FullGreek-VGA16.psf.gz', 'Uni2-VGA16.psf.gz'],
}

# Characters none of the fonts has, drawn on an 8x8 grid ('#' set). Taller
# heights centre them.
DRAWN = {
    0x10: ['#.......', '###.....', '#####...', '#######.', '#####...', '###.....', '#.......', '........'],
    0x11: ['......#.', '....###.', '..#####.', '#######.', '..#####.', '....###.', '......#.', '........'],
    0x9E: ['###.....', '#..#....', '#..#.#..', '###.###.', '#....#..', '#....#.#', '#.....#.', '........'],
    0xA9: ['........', '........', '#######.', '#.......', '#.......', '........', '........', '........'],
    0xEC: ['........', '........', '.##.##..', '#..#..#.', '#..#..#.', '.##.##..', '........', '........'],
    0xEF: ['..###...', '.#...#..', '#.....#.', '#.....#.', '#.....#.', '#.....#.', '#.....#.', '........'],
    0xF0: ['........', '#######.', '........', '#######.', '........', '#######.', '........', '........'],
}


def drawn(rows, height):
    bits = [int(r.replace('#', '1').replace('.', '0'), 2) for r in rows]
    if height == 8:
        return bytes(bits)
    # Stretch to the taller cell: repeat rows so the shape fills it evenly.
    body = height - 2 if height == 14 else height - 4
    top = (height - body) // 2
    out = [0] * height
    for y in range(body):
        out[top + y] = bits[min(7, y * 8 // body)]
    return bytes(out)


def made(b, height):
    """The shades and blocks, exact so that neighbouring cells join."""
    half = height // 2
    if b == 0xB0:
        return bytes(0x22 if y % 2 == 0 else 0x88 for y in range(height))
    if b == 0xB1:
        return bytes(0x55 if y % 2 == 0 else 0xAA for y in range(height))
    if b == 0xB2:
        return bytes(0xDD if y % 2 == 0 else 0x77 for y in range(height))
    if b == 0xDB:
        return bytes([0xFF] * height)
    if b == 0xDC:
        return bytes(0xFF if y >= half else 0 for y in range(height))
    if b == 0xDD:
        return bytes([0xF0] * height)
    if b == 0xDE:
        return bytes([0x0F] * height)
    if b == 0xDF:
        return bytes(0xFF if y < half else 0 for y in range(height))
    return None


def convert(height, unicode_of):
    fonts = []
    for name in FONTS[height]:
        w, h, glyphs, table = read_psf(f'{FONT_DIR}/{name}')
        if h != height or w != 8:
            raise SystemExit(f'{name}: {w}x{h}, need 8x{height}')
        fonts.append((glyphs, table))
    out = []
    missing = []
    for b in range(256):
        if b in (0, 255):
            out.append(bytes(height))
            continue
        m = made(b, height)
        if m is not None:
            out.append(m)
            continue
        cp = unicode_of[b]
        for glyphs, table in fonts:
            if cp in table:
                out.append(glyphs[table[cp]][:height])
                break
        else:
            if b in DRAWN:
                out.append(drawn(DRAWN[b], height))
            else:
                missing.append(f'{b:02X}=U+{cp:04X}')
                out.append(bytes(height))
    if missing:
        raise SystemExit(f'8x{height}: no glyph for {" ".join(missing)}')
    return b''.join(out)


def emit(name, data, height):
    lines = [f'// From {", ".join(FONTS[height])}', f'const std::uint8_t {name}[256 * {height}] = {{']
    for c in range(256):
        row = ', '.join(f'0x{v:02X}' for v in data[c * height:(c + 1) * height])
        lines.append(f'    {row},  // {c:02X}')
    lines.append('};')
    return '\n'.join(lines)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    root = sys.argv[1]
    uni = cp437_table(root)
    parts = []
    for name, height in (('kFont8x8', 8), ('kFont8x14', 14), ('kFont8x16', 16)):
        parts.append(emit(name, convert(height, uni), height))
    src = ('// Generated by tools/fonts/psf2cpp.py from console fonts; see docs/fonts.md.\n'
           '// Do not edit by hand.\n#include "rom_fonts.h"\n\nnamespace pc::rom_fonts {\n\n' +
           '\n\n'.join(parts) + '\n\n}  // namespace pc::rom_fonts\n')
    open(f'{root}/pc/src/rom_fonts.cpp', 'w').write(src)


if __name__ == '__main__':
    main()
