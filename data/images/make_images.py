#!/usr/bin/env python3
"""Draws the built-in pictures of Quarvel (icons, buttons, logo, documentation
figures) and writes them as GIF files into this directory.

Run it from anywhere: python3 data/images/make_images.py
Every picture is drawn here from simple shapes and a small bitmap font, so
the output is the same on every run; the GIF writer (LZW included) is our
own and needs nothing beyond the Python standard library.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# --- A small paletted canvas --------------------------------------------------


class Canvas:
    def __init__(self, w, h, palette, background=0):
        self.w, self.h = w, h
        self.palette = list(palette)  # list of (r, g, b)
        self.px = [background] * (w * h)

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def polygon(self, points, c):
        ys = [p[1] for p in points]
        for y in range(max(0, min(ys)), min(self.h, max(ys) + 1)):
            for x in range(self.w):
                if inside(points, x + 0.5, y + 0.5):
                    self.set(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def ring(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r - 1 <= d <= r:
                    self.set(x, y, c)

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            glyph = FONT.get(ch.upper(), FONT[' '])
            for row, bits in enumerate(glyph):
                for col in range(5):
                    if bits & (16 >> col):
                        self.rect(x + col * scale, y + row * scale, x + col * scale + scale - 1,
                                  y + row * scale + scale - 1, c)
            x += 6 * scale


def inside(points, x, y):
    result = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def text_width(s, scale=1):
    return (6 * len(s) - 1) * scale


# A 5 x 7 font of capitals, digits and a few signs; each row is five bits.
FONT = {
    ' ': [0, 0, 0, 0, 0, 0, 0],
    'A': [14, 17, 17, 31, 17, 17, 17], 'B': [30, 17, 17, 30, 17, 17, 30],
    'C': [14, 17, 16, 16, 16, 17, 14], 'D': [30, 17, 17, 17, 17, 17, 30],
    'E': [31, 16, 16, 30, 16, 16, 31], 'F': [31, 16, 16, 30, 16, 16, 16],
    'G': [14, 17, 16, 23, 17, 17, 15], 'H': [17, 17, 17, 31, 17, 17, 17],
    'I': [14, 4, 4, 4, 4, 4, 14], 'J': [7, 2, 2, 2, 2, 18, 12],
    'K': [17, 18, 20, 24, 20, 18, 17], 'L': [16, 16, 16, 16, 16, 16, 31],
    'M': [17, 27, 21, 21, 17, 17, 17], 'N': [17, 17, 25, 21, 19, 17, 17],
    'O': [14, 17, 17, 17, 17, 17, 14], 'P': [30, 17, 17, 30, 16, 16, 16],
    'Q': [14, 17, 17, 17, 21, 18, 13], 'R': [30, 17, 17, 30, 20, 18, 17],
    'S': [15, 16, 16, 14, 1, 1, 30], 'T': [31, 4, 4, 4, 4, 4, 4],
    'U': [17, 17, 17, 17, 17, 17, 14], 'V': [17, 17, 17, 17, 17, 10, 4],
    'W': [17, 17, 17, 21, 21, 21, 10], 'X': [17, 17, 10, 4, 10, 17, 17],
    'Y': [17, 17, 10, 4, 4, 4, 4], 'Z': [31, 1, 2, 4, 8, 16, 31],
    '0': [14, 17, 19, 21, 25, 17, 14], '1': [4, 12, 4, 4, 4, 4, 14],
    '2': [14, 17, 1, 2, 4, 8, 31], '3': [30, 1, 1, 14, 1, 1, 30],
    '6': [6, 8, 16, 30, 17, 17, 14], '-': [0, 0, 0, 31, 0, 0, 0],
    '/': [1, 1, 2, 4, 8, 16, 16], '.': [0, 0, 0, 0, 0, 12, 12],
    '?': [14, 17, 1, 2, 4, 0, 4], '_': [0, 0, 0, 0, 0, 0, 31],
}

# --- The GIF writer -----------------------------------------------------------


def lzw(pixels, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out = bytearray()
    acc = bits = 0

    def emit(code, size):
        nonlocal acc, bits
        acc |= code << bits
        bits += size
        while bits >= 8:
            out.append(acc & 255)
            acc >>= 8
            bits -= 8

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    w = ()
    for p in pixels:
        wc = w + (p,)
        if wc in table:
            w = wc
            continue
        emit(table[w], size)
        table[wc] = next_code
        next_code += 1
        # The reader's table lags ours by one entry, so it widens its codes
        # one code later than we add the entry that needs the wider code.
        if next_code - 1 > (1 << size) - 1 and size < 12:
            size += 1
        if next_code == 4096:
            emit(clear, size)
            table, next_code, size = reset()
        w = (p,)
    if w:
        emit(table[w], size)
    emit(end, size)
    if bits:
        out.append(acc & 255)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gif(frames, palette, transparent=None, delay=0, loop=False):
    w, h = frames[0].w, frames[0].h
    depth = max(1, (len(palette) - 1).bit_length())
    table = list(palette) + [(0, 0, 0)] * ((1 << depth) - len(palette))
    data = bytearray(b'GIF89a')
    data += struct.pack('<HHBBB', w, h, 0x80 | ((depth - 1) << 4) | (depth - 1), 0, 0)
    for r, g, b in table:
        data += bytes((r, g, b))
    if loop:
        data += b'\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00'
    for f in frames:
        if transparent is not None or delay:
            flags = (1 if transparent is not None else 0) | (8 if len(frames) > 1 else 0)
            data += struct.pack('<BBBBHBB', 0x21, 0xF9, 4, flags, delay, transparent or 0, 0)
        data += struct.pack('<BHHHHB', 0x2C, 0, 0, w, h, 0)
        min_size = max(2, depth)
        data.append(min_size)
        data += sub_blocks(lzw(f.px, min_size))
    data.append(0x3B)
    return bytes(data)


def save(name, canvas, transparent=None):
    with open(os.path.join(HERE, name), 'wb') as out:
        out.write(gif([canvas], canvas.palette, transparent))


# --- The pictures -------------------------------------------------------------

# Index 0 is the transparent background of every icon.
ICON = [(255, 255, 255), (0, 0, 0), (204, 0, 0), (0, 128, 0), (0, 70, 160), (230, 180, 40),
        (128, 128, 128), (200, 200, 200), (255, 255, 255), (120, 170, 230), (255, 240, 170),
        (90, 60, 20), (60, 60, 60), (250, 120, 0), (0, 160, 160), (150, 0, 150)]
T, BLACK, RED, GREEN, BLUE, YELLOW, GREY, LIGHT, WHITE, SKY, CREAM, BROWN, DARK, ORANGE, TEAL, PURPLE = range(16)


def icon(w, h):
    return Canvas(w, h, ICON, T)


def small_icons():
    c = icon(14, 12)  # x: a red cross
    for d in range(2):
        c.line(3 + d, 1, 10 + d, 10, RED)
        c.line(10 + d, 1, 3 + d, 10, RED)
    save('x.gif', c, T)

    c = icon(14, 12)  # duplicate: two overlapping pages
    c.rect(1, 1, 7, 7, WHITE); c.frame(1, 1, 7, 7, DARK)
    c.rect(5, 4, 12, 10, WHITE); c.frame(5, 4, 12, 10, DARK)
    save('duplicate.gif', c, T)

    c = icon(14, 12)  # drive: a grey box with a green light
    c.rect(0, 3, 13, 9, LIGHT); c.frame(0, 3, 13, 9, DARK)
    c.rect(10, 6, 11, 7, GREEN); c.line(2, 6, 7, 6, GREY)
    save('drive.gif', c, T)

    c = icon(14, 12)  # all: three stacked bars
    for y in (2, 5, 8):
        c.rect(2, y, 11, y + 1, BLUE)
    save('all.gif', c, T)

    c = icon(14, 12)  # lower: an arrow down onto a bar
    c.rect(6, 1, 7, 5, BLUE); c.polygon([(3, 5), (11, 5), (7, 9)], BLUE)
    c.rect(2, 10, 11, 11, DARK)
    save('lower.gif', c, T)

    c = icon(14, 12)  # dir: a yellow folder
    c.rect(1, 2, 5, 3, YELLOW); c.rect(1, 3, 12, 10, YELLOW); c.frame(1, 3, 12, 10, BROWN)
    c.line(1, 2, 5, 2, BROWN)
    save('dir.gif', c, T)

    c = icon(14, 12)  # file: a page with a folded corner
    c.rect(3, 0, 10, 11, WHITE); c.frame(3, 0, 10, 11, DARK)
    c.line(8, 0, 10, 2, DARK); c.set(9, 0, T); c.set(10, 0, T); c.set(10, 1, T)
    for y in (4, 6, 8):
        c.line(5, y, 8, y, GREY)
    save('file.gif', c, T)

    c = icon(14, 12)  # go: a green arrow to the right
    c.rect(1, 4, 7, 7, GREEN); c.polygon([(7, 0), (13, 6), (7, 12)], GREEN)
    save('go.gif', c, T)

    c = icon(14, 12)  # host: a small screen on a stand
    c.rect(2, 1, 11, 7, SKY); c.frame(2, 1, 11, 7, DARK)
    c.rect(6, 8, 7, 9, DARK); c.rect(3, 10, 10, 10, DARK)
    save('host.gif', c, T)

    c = icon(14, 12)  # net: three joined nodes
    c.line(3, 9, 7, 2, DARK); c.line(7, 2, 11, 9, DARK); c.line(3, 9, 11, 9, DARK)
    for x, y in ((3, 9), (7, 2), (11, 9)):
        c.disc(x + 0.5, y + 0.5, 2, BLUE)
    save('net.gif', c, T)

    c = icon(14, 12)  # time: a clock face
    c.disc(7, 6, 5.5, WHITE); c.ring(7, 6, 5.5, DARK)
    c.line(7, 6, 7, 2, BLACK); c.line(7, 6, 10, 6, BLACK)
    save('time.gif', c, T)

    c = icon(14, 12)  # down14
    c.polygon([(2, 3), (12, 3), (7, 9)], DARK)
    save('down14.gif', c, T)
    c = icon(14, 12)  # ddown
    c.polygon([(2, 1), (12, 1), (7, 6)], DARK); c.polygon([(2, 6), (12, 6), (7, 11)], DARK)
    save('ddown.gif', c, T)
    c = icon(14, 12)  # right14
    c.polygon([(4, 1), (10, 6), (4, 11)], DARK)
    save('right14.gif', c, T)
    c = icon(14, 12)  # rright
    c.polygon([(1, 1), (7, 6), (1, 11)], DARK); c.polygon([(7, 1), (13, 6), (7, 11)], DARK)
    save('rright.gif', c, T)


def tree_icons():
    for name, sign in (('arrowminus.gif', '-'), ('arrowplus.gif', '+'), ('arrownoexp.gif', '')):
        c = icon(23, 14)
        c.line(0, 7, 5, 7, GREY)
        c.rect(6, 2, 16, 12, WHITE); c.frame(6, 2, 16, 12, GREY)
        if sign:
            c.line(8, 7, 14, 7, BLACK)
        if sign == '+':
            c.line(11, 4, 11, 10, BLACK)
        if not sign:
            c.rect(10, 6, 12, 8, GREY)
        c.line(17, 7, 22, 7, GREY)
        save(name, c, T)

    c = icon(12, 12)  # uparrow
    c.polygon([(1, 9), (11, 9), (6, 2)], DARK)
    save('uparrow.gif', c, T)
    c = icon(12, 12)  # info: a blue disc with an "i"
    c.disc(6, 6, 6, BLUE); c.rect(5, 2, 6, 3, WHITE); c.rect(5, 5, 6, 9, WHITE)
    save('info.gif', c, T)
    c = icon(12, 12)  # lock: a padlock
    c.ring(6, 5, 3.5, DARK); c.rect(1, 5, 10, 11, YELLOW); c.frame(1, 5, 10, 11, BROWN)
    c.rect(5, 7, 6, 9, BROWN)
    save('lock.gif', c, T)
    c = icon(9, 12)  # downarrow
    c.rect(3, 0, 5, 6, DARK); c.polygon([(0, 6), (9, 6), (4.5, 11)], DARK)
    save('downarrow.gif', c, T)
    c = icon(10, 10)  # question: a blue disc with a question mark
    c.disc(5, 5, 5, BLUE)
    for x, y in ((4, 2), (5, 2), (6, 3), (5, 4), (4, 5), (4, 7)):
        c.set(x, y, WHITE)
    c.set(3, 3, WHITE)
    save('question.gif', c, T)
    c = icon(9, 9)  # check: a box with a tick
    c.rect(0, 0, 8, 8, WHITE); c.frame(0, 0, 8, 8, DARK)
    c.line(2, 4, 3, 6, GREEN); c.line(3, 6, 6, 2, GREEN); c.line(2, 5, 3, 7, GREEN)
    save('check.gif', c, T)
    c = icon(9, 9)  # uncheck: an empty box
    c.rect(0, 0, 8, 8, WHITE); c.frame(0, 0, 8, 8, DARK)
    save('uncheck.gif', c, T)
    c = icon(11, 6)  # down
    c.polygon([(0, 0), (11, 0), (5.5, 6)], DARK)
    save('down.gif', c, T)
    c = icon(6, 11)  # right
    c.polygon([(0, 0), (6, 5.5), (0, 11)], DARK)
    save('right.gif', c, T)


def bar_images():
    shades = [(40, 90, 200), (80, 130, 230), (140, 180, 250), (60, 110, 215), (30, 70, 170)]
    for name, w in (('defbbarl.gif', 2), ('defbbarr.gif', 3), ('defbbaru.gif', 1)):
        c = Canvas(w, 12, shades, 0)
        for y in range(12):
            for x in range(w):
                c.set(x, y, [4, 3, 1, 2, 2, 1, 0, 0, 0, 3, 3, 4][y])
        save(name, c)
    c = Canvas(1, 2, [(70, 100, 170), (200, 210, 230)], 0)  # titleedge
    c.set(0, 1, 1)
    save('titleedge.gif', c)


# The administration buttons: a coloured tile with a short label.
BUTTONS = [
    ('addlogdata.gif', 'AD', GREEN), ('rebuilddb.gif', 'RB', ORANGE), ('editoptions.gif', 'OP', BLUE),
    ('createconfig.gif', 'NP', GREEN), ('createmanyconfigs.gif', 'MP', TEAL),
    ('databaseinfo.gif', 'DI', BLUE), ('deleteconfig.gif', 'DE', RED), ('modifydefaultconfig.gif', 'DC', PURPLE),
    ('modifyprefs.gif', 'PR', PURPLE), ('generatehtml.gif', 'HT', TEAL), ('sendviewbyemail.gif', 'EM', BLUE),
    ('logout.gif', 'LO', DARK), ('openconfig.gif', 'OP', YELLOW), ('quickstart.gif', 'QS', GREEN),
    ('saveas.gif', 'SA', BLUE), ('scheduling.gif', 'SC', TEAL), ('updatedb.gif', 'UP', GREEN),
    ('expiredatabase.gif', 'EX', ORANGE), ('convertdatabase.gif', 'CV', ORANGE), ('viewdocs.gif', 'DO', BROWN),
    ('viewstats.gif', 'ST', BLUE), ('admin.gif', 'AM', RED),
]


def buttons():
    for name, label, colour in BUTTONS:
        c = icon(25, 25)
        c.rect(1, 1, 23, 23, colour)
        c.line(1, 1, 23, 1, LIGHT); c.line(1, 1, 1, 23, LIGHT)
        c.line(2, 23, 23, 23, BLACK); c.line(23, 2, 23, 23, BLACK)
        c.set(1, 1, T); c.set(23, 1, T); c.set(1, 23, T); c.set(23, 23, T)
        c.text(13 - text_width(label) // 2, 9, label, WHITE)
        save(name, c, T)


def anim():
    frames = []
    for step in range(3):
        c = Canvas(64, 59, ICON, WHITE)
        for i in range(3):
            x = 14 + i * 18
            c.disc(x, 29.5, 6, BLUE if i == step else LIGHT)
        frames.append(c)
    with open(os.path.join(HERE, 'anim.gif'), 'wb') as out:
        out.write(gif(frames, ICON, None, delay=20, loop=True))


def logos():
    c = Canvas(90, 30, ICON, WHITE)  # logo
    c.rect(0, 0, 89, 29, BLUE)
    c.text(45 - text_width('QUARVEL', 2) // 2, 8, 'QUARVEL', WHITE, 2)
    save('logo.gif', c)
    c = Canvas(92, 44, ICON, WHITE)  # docslogo
    c.rect(0, 0, 91, 43, BLUE)
    c.text(46 - text_width('QUARVEL', 2) // 2, 6, 'QUARVEL', WHITE, 2)
    c.text(46 - text_width('DOCS') // 2, 29, 'DOCS', YELLOW)
    save('docslogo.gif', c)
    c = Canvas(350, 47, ICON, WHITE)  # docspicture
    c.rect(0, 0, 349, 46, SKY)
    c.rect(0, 0, 349, 3, BLUE)
    c.text(10, 14, 'QUARVEL DOCUMENTATION', DARK, 3)
    save('docspicture.gif', c)


# The documentation figures: a plain window with a title and a short tree.
FIGURES = [
    ('docs_wwwroot_directory.gif', 400, 283, 'WEB SERVER ROOT', ['WWWROOT', 'CGI-BIN', 'PICTS']),
    ('docs_mmc1.gif', 400, 284, 'MANAGEMENT CONSOLE', ['WEB SITES', 'DEFAULT WEB SITE', 'CGI-BIN']),
    ('docs_cgibin_VD.gif', 400, 376, 'CGI-BIN VIRTUAL DIRECTORY', ['ALIAS CGI-BIN', 'PATH', 'EXECUTE']),
    ('docs_cgibin_permission.gif', 400, 407, 'CGI-BIN PERMISSIONS', ['READ', 'WRITE', 'EXECUTE']),
    ('docs_quarvel_permission.gif', 400, 415, 'QUARVEL PERMISSIONS', ['READ', 'WRITE', 'EXECUTE']),
    ('docs_quarvel_VD.gif', 400, 376, 'QUARVEL VIRTUAL DIRECTORY', ['ALIAS QUARVEL', 'PATH', 'EXECUTE']),
]


def figures():
    for name, w, h, title, rows in FIGURES:
        c = Canvas(w, h, ICON, LIGHT)
        c.frame(0, 0, w - 1, h - 1, DARK)
        c.rect(1, 1, w - 2, 22, BLUE)
        c.text(8, 8, title, WHITE)
        c.rect(12, 36, w - 13, h - 50, WHITE)
        c.frame(12, 36, w - 13, h - 50, GREY)
        for i, row in enumerate(rows):
            y = 48 + i * 24
            c.rect(24 + i * 16, y, 35 + i * 16, y + 9, YELLOW)
            c.frame(24 + i * 16, y, 35 + i * 16, y + 9, BROWN)
            c.text(42 + i * 16, y + 1, row, BLACK)
        for x in (w - 170, w - 90):  # two buttons
            c.rect(x, h - 38, x + 70, h - 18, LIGHT)
            c.frame(x, h - 38, x + 70, h - 18, DARK)
        c.text(w - 170 + 35 - text_width('OK') // 2, h - 31, 'OK', BLACK)
        c.text(w - 90 + 35 - text_width('CANCEL') // 2, h - 31, 'CANCEL', BLACK)
        save(name, c)


if __name__ == '__main__':
    small_icons()
    tree_icons()
    bar_images()
    buttons()
    anim()
    logos()
    figures()
