#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus into fuzz/corpus/<target>/.

The seeds are the cases the unit tests' tables use: settings lines, catalogue
samples with CP932 text, and small bitmaps of every bit depth and header
kind. The output is checked in; run this again after changing a seed.
"""
import os
import shutil
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

HEADER = b'" "\r\n'


def row(name, date, comment):
    return b'"%s","%s","%s"\r\n' % (name, date, comment)


SETTINGS = {
    "example": b"12,2745,2430,600,450,1110,1170,1\r\n",
    "first_start": b"0,11242,4905,600,450,1110,1170,0\r\n",
    "extremes": b"0,-1200,-32768,32767,-1,1110,1170,0\r\n",
    "further_items": b'1,2,3,4,5,6,7,8,9,"x"\r\nmore,"lines"\r\n',
    "blanks_and_line_ends": b" 1 ,\t2,3\r\n4,5\n6\r 7 ,  8",
    "leading_zeros": b"007,-0,00,1,2,3,4,5\r\n",
    "seven_items": b"1,2,3,4,5,6,7\r\n",
    "letters": b"1,2,x,4,5,6,7,8\r\n",
    "overflow": b"40000,2,3,4,5,6,7,8\r\n",
    "wraps_in_32_bits": b"4294967297,2,3,4,5,6,7,8\r\n",
    "open_quote": b'1,2,3,4,5,6,7,"8',
    "nul_bytes": b"1,2,3\x004,5,6,7,8\r\n",
}

JAPANESE = (b"\x93\xfa\x96\x7b\x82\xcc\x8e\x52\x81\x40\x87\x40"
            b"\x81\x60\xbf\xd3\xd8\xc5\\~")  # 日本の山　①～ｿﾓﾘﾅ\~
CATALOGUE = {
    "header_only": HEADER,
    "two_rows": HEADER + row(b"pic0.pal", b"2026/12/21", b"")
    + row(b"pic1.pal", b"2026/12/22", b"\x8a\x43"),
    "commas_in_quotes": HEADER + row(b"pic1.pal", b"2026/12/21", b" a, b ,c  "),
    "japanese_comment": HEADER + row(b"pic2.pal", b"2026/12/21", JAPANESE),
    "japanese_date": HEADER + row(b"pic0.pal", b"2026\x94\x4e12\x8c\x8e21\x93\xfa", b""),
    "full_width_quote": HEADER + row(b"pic3.pal", b"2026/12/21", b"say \xfa\x57cheese\xfa\x57"),
    "odd_syntax": b'" "\n  "pic0.pal" ,\t"2026/1/2"  junk,"x"\r"pic1.pal","2026/1/3","y"\r\n',
    "unquoted": HEADER + b'pic2.pal , 2026/1/4 ,hello world  \r\n"pic3.pal","d",""',
    "undecodable_and_nul": HEADER + b'"a\x80b","\x82","\x85\x40z n\x00l"\r\n',
    "truncated_row": HEADER + row(b"pic0.pal", b"2026/12/21", b"a")
    + b'"pic1.pal","2026/12/22"\r\n',
    "open_quote": HEADER + row(b"pic0.pal", b"2026/12/21", b"a") + b'"pic1.pal","2026/12/22","b',
    "path_names": HEADER + row(b"../somri.dat", b"2026/12/21", b"")
    + row(b"/etc/passwd", b"2026/12/21", b"") + row(b"album/pic0.pal", b"x", b""),
    "no_header": row(b"pic0.pal", b"2026/12/21", b"a") + row(b"pic1.pal", b"d", b""),
    "blank_lines": b"\r\n" + HEADER + row(b"pic0.pal", b"d", b"") + b"\r\n  \t\r\n\n"
    + row(b"pic1.pal", b"d", b"") + b"\r\n\r\n",
    "trailing_comma": HEADER + row(b"pic0.pal", b"d", b"") + b'"pic1.pal",',
    "other_encodings": HEADER + row(b"pic0.pal", b"d", b"\xe6\xb5\xb7") + row(b"pic1.pal", b"d", b"\xed\x40")
    + b'pic2.pal,d,it"s\r\n',
}


def item_seeds():
    seeds = {}
    for name, data in SETTINGS.items():
        seeds["numbers_" + name] = b"\x01\xff" + data
        seeds["texts_" + name] = b"\x00" + data
    for name, data in CATALOGUE.items():
        seeds["texts_" + name] = b"\x00" + data
        seeds["mixed_" + name] = b"\x02\x55\xaa" + data
    return seeds


def bmp(width, height, bpp, pixels, palette=(), header=40, compression=0,
        masks=(), top_down=False):
    """A bitmap with `pixels(x, y)` giving the stored value of each pixel."""
    stride = (width * bpp + 31) // 32 * 4
    rows = []
    for r in range(height):
        y = r if top_down else height - 1 - r
        bits = bytearray(stride)
        for x in range(width):
            v = pixels(x, y)
            if bpp < 8:
                per = 8 // bpp
                bits[x // per] |= v << (8 - bpp * (x % per + 1))
            else:
                bits[x * bpp // 8:(x + 1) * bpp // 8] = v.to_bytes(bpp // 8, "little")
        rows.append(bytes(bits))
    data = b"".join(rows)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
        pal = b"".join(bytes((b, g, r)) for r, g, b in palette)
    else:
        h = -height if top_down else height
        info = struct.pack("<IiiHHIIiiII", header, width, h, 1, bpp, compression,
                           len(data), 2835, 2835, len(palette), 0)
        if header >= 52:
            info += b"".join(struct.pack("<I", m) for m in masks[:3])
            if header >= 56:
                info += struct.pack("<I", masks[3] if len(masks) > 3 else 0)
        info = info.ljust(header, b"\0")
        if header == 40 and compression == 3:
            info += b"".join(struct.pack("<I", m) for m in masks)
        pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    off = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off) + info + pal + data


def png(width, height):
    raw = b"".join(
        b"\0" + b"".join(bytes(((x * 40) & 255, (y * 60) & 255, 128)) for x in range(width))
        for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bitmap_seeds():
    four = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]
    grey = [(i, i, i) for i in range(256)]
    rgb = lambda x, y: ((x * 37 + y * 11) & 255) << 16 | ((x * 5 + y * 71) & 255) << 8 | ((x * 13) ^ (y * 29)) & 255
    seeds = {
        "1bit": bmp(17, 3, 1, lambda x, y: (x + y) & 1, four[:2]),
        "4bit": bmp(9, 4, 4, lambda x, y: (x + 2 * y) % 4, four),
        "8bit": bmp(9, 3, 8, lambda x, y: (x * 7 + y * 13) & 255, grey),
        "8bit_short_palette": bmp(5, 2, 8, lambda x, y: x, four),
        "16bit_555": bmp(5, 3, 16, lambda x, y: (x * 0x421 + y * 0x1F) & 0x7FFF),
        "16bit_565_fields": bmp(5, 3, 16, lambda x, y: (x * 0x841 + y) & 0xFFFF,
                                compression=3, masks=(0xF800, 0x07E0, 0x001F)),
        "24bit": bmp(7, 5, 24, rgb),
        "24bit_top_down": bmp(7, 5, 24, rgb, top_down=True),
        "32bit": bmp(4, 3, 32, rgb),
        "32bit_10bit_fields_v5": bmp(3, 3, 32, lambda x, y: 0x3FFFFFFF >> x,
                                     header=124, compression=3,
                                     masks=(0x3FF00000, 0xFFC00, 0x3FF, 0)),
        "32bit_v4": bmp(3, 2, 32, rgb, header=108, compression=3,
                        masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000)),
        "core_8bit": bmp(4, 2, 8, lambda x, y: x, four, header=12),
        "core_24bit": bmp(3, 2, 24, rgb, header=12),
        "png": png(6, 4),
    }
    big = bytearray(bmp(4, 4, 24, rgb)[:54])
    struct.pack_into("<ii", big, 18, 60000, 60000)
    seeds["claims_60000_square"] = bytes(big)
    seeds["truncated_24bit"] = seeds["24bit"][:-20]
    return seeds


def main():
    sets = {
        "item_reader": item_seeds(),
        "settings": SETTINGS,
        "catalogue": CATALOGUE,
        "bitmap": bitmap_seeds(),
    }
    if os.path.isdir(OUT):
        shutil.rmtree(OUT)
    for target, seeds in sets.items():
        folder = os.path.join(OUT, target)
        os.makedirs(folder)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
