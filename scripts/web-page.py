#!/usr/bin/python3
"""The browser build's page around the linked program, in the build folder:

  index.html             web/shell.html with the program's files, their content hashes and sizes
  sw.js                  web/sw.js with the same list: the offline copy, replaced build by build
  manifest.webmanifest   what a phone needs to add the game to its home screen
  icon-192.png, icon-512.png   the game's icon, drawn here
  *.gz, *.br             every file above and the program's, compressed once for the server

usage: web-page.py SOURCE_DIR BUILD_DIR
"""
import gzip
import hashlib
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import zlib

PROGRAM = ['tankbattle.js', 'tankbattle.wasm', 'tankbattle.data']
THEME = '#1B2636'


def content_hash(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()[:16]


def png(width, height, rows):
    def chunk(kind, data):
        c = kind + data
        return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)
    raw = b''.join(b'\x00' + bytes(r) for r in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def icon(size):
    """A green tank seen from above, turret and barrel to the upper right, on the game's night
    blue; the shapes fill the middle 80% so that a round mask keeps all of it."""
    bg, hull, track, turret, barrel = (0x1B, 0x26, 0x36), (0x4C, 0x8C, 0x3C), (0x22, 0x22, 0x26), \
        (0x5E, 0xA8, 0x4A), (0x30, 0x30, 0x36)
    c = size / 2
    u = size / 100  # shapes in hundredths of the icon
    ang = math.radians(-35)
    ca, sa = math.cos(ang), math.sin(ang)

    def colour(x, y):
        dx, dy = (x - c) / u, (y - c) / u
        # The barrel, turned about the turret's centre.
        bx, by = dx * ca + dy * sa, -dx * sa + dy * ca
        if 0 <= bx <= 36 and abs(by) <= 3.5:
            return barrel
        if dx * dx + dy * dy <= 14 ** 2:
            return turret
        if abs(dx) <= 22 and abs(dy) <= 26:
            return hull
        if 22 < abs(dx) <= 30 and abs(dy) <= 30:
            return track
        return bg

    rows = []
    samples = ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75))
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0]
            for sx, sy in samples:
                col = colour(x + sx, y + sy)
                for i in range(3):
                    acc[i] += col[i]
            row += [a // len(samples) for a in acc] + [255]
        rows.append(row)
    return png(size, size, rows)


def write(path, data):
    mode = 'w' if isinstance(data, str) else 'wb'
    with open(path, mode) as f:
        f.write(data)


def compress(path):
    with open(path, 'rb') as f:
        data = f.read()
    # mtime 0: the same input gives the same bytes, so a rebuild changes nothing it need not.
    with open(path + '.gz', 'wb') as f:
        f.write(gzip.compress(data, 9, mtime=0))
    brotli = shutil.which('brotli')
    if brotli:
        subprocess.run([brotli, '-f', '-q', '11', '-o', path + '.br', path], check=True)
    elif os.path.exists(path + '.br'):
        os.remove(path + '.br')


def main():
    src, out = sys.argv[1], sys.argv[2]
    files = {}
    for name in PROGRAM:
        p = os.path.join(out, name)
        files[name] = {'hash': content_hash(p), 'size': os.path.getsize(p)}

    for size in (192, 512):
        write(os.path.join(out, f'icon-{size}.png'), icon(size))
    manifest = {
        'name': 'Tank Battle',
        'short_name': 'Tank Battle',
        'description': 'A 3D tank battle for phones, played in landscape with two sticks.',
        'start_url': './',
        'scope': './',
        'display': 'fullscreen',
        'orientation': 'landscape',
        'background_color': THEME,
        'theme_color': THEME,
        'icons': [{'src': f'icon-{s}.png', 'sizes': f'{s}x{s}', 'type': 'image/png', 'purpose': 'any maskable'}
                  for s in (192, 512)],
    }
    write(os.path.join(out, 'manifest.webmanifest'), json.dumps(manifest, indent=1) + '\n')

    with open(os.path.join(src, 'web', 'shell.html')) as f:
        page = f.read().replace('@PROGRAM_FILES@', json.dumps(files)).replace('@THEME@', THEME)
    write(os.path.join(out, 'index.html'), page)

    # The page's own files by their content hash too: any change makes a new offline copy.
    shell = ['index.html', 'manifest.webmanifest', 'icon-192.png', 'icon-512.png']
    build = hashlib.sha256(json.dumps([files] + [content_hash(os.path.join(out, n)) for n in shell]).encode())
    with open(os.path.join(src, 'web', 'sw.js')) as f:
        sw = f.read().replace('@BUILD@', build.hexdigest()[:16]).replace('@PROGRAM_FILES@', json.dumps(files)) \
            .replace('@PAGE_FILES@', json.dumps(shell))
    write(os.path.join(out, 'sw.js'), sw)

    for name in PROGRAM + shell[:2] + ['sw.js']:
        compress(os.path.join(out, name))


if __name__ == '__main__':
    main()
