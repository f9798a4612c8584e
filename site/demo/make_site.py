#!/usr/bin/python3
"""Builds the demo resource site into a serving folder.

make_site.py PAGES ROOT SITE

PAGES is the folder of page templates (site/demo/pages), ROOT the folder
nginx serves (replaced as a whole), SITE the site's address without a
final "/" (http://127.0.0.1:8088). In every .php, .html and .txt template
  @SITE@        becomes SITE,
  @HOST@        becomes SITE's host:port,
  @ROOT@        becomes ROOT (an absolute path, no final "/"),
  @B64[text]@   becomes "zuvozivi:" + the Base64 of text's part after
                "zuvozivi:" (text may hold @SITE@/@HOST@ itself).
The phone files (MIDI, PNG, animated GIF, JAR, e-books, themes) are made
here rather than kept as binaries in the source tree.
"""
import base64
import io
import os
import re
import shutil
import struct
import sys
import tarfile
import zipfile
import zlib

TEXT_SUFFIXES = (".php", ".html", ".txt")
SCHEME = "zuvozivi:"


def substitute(text, site, host, root):
    text = text.replace("@SITE@", site).replace("@HOST@", host).replace("@ROOT@", root)

    def encode(match):
        command = match.group(1)
        if not command.startswith(SCHEME):
            raise ValueError("an @B64[...]@ marker must hold a zuvozivi: command: " + command)
        return SCHEME + base64.b64encode(command[len(SCHEME):].encode("utf-8")).decode("ascii")

    return re.sub(r"@B64\[(.*?)\]@", encode, text)


def copy_pages(pages, root, site, host):
    for folder, _, names in os.walk(pages):
        target = os.path.join(root, os.path.relpath(folder, pages))
        os.makedirs(target, exist_ok=True)
        for name in names:
            source = os.path.join(folder, name)
            if name.endswith(TEXT_SUFFIXES):
                with open(source, encoding="utf-8", newline="") as f:
                    text = substitute(f.read(), site, host, root)
                with open(os.path.join(target, name), "w", encoding="utf-8", newline="") as f:
                    f.write(text)
            else:
                shutil.copyfile(source, os.path.join(target, name))


def midi(notes):
    """A format-0 standard MIDI file playing `notes` (one quarter each)."""
    track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")  # tempo 500000 us per quarter
    track += b"\x00\xc0\x50"                             # program: lead synth
    for note in notes:
        track += bytes([0x00, 0x90, note, 0x64, 0x83, 0x60, 0x80, note, 0x40])  # 480 ticks
    track += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track


def png(width, height, pixel):
    """An 8-bit RGB PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def gif(width, height, frames, palette):
    """An animated GIF89a that loops: each frame is a list of palette
    indices (row by row), shown for 0.3 s. Codes are written 9 bits wide
    with a clear code before each 250 indices, so the LZW codes never grow
    and no real compression is needed."""
    depth = 8
    clear, end = 1 << depth, (1 << depth) + 1

    def lzw(indices):
        bits, count, out = 0, 0, bytearray()

        def put(code):
            nonlocal bits, count
            bits |= code << count
            count += depth + 1
            while count >= 8:
                out.append(bits & 0xFF)
                bits >>= 8
                count -= 8

        for i, index in enumerate(indices):
            if i % 250 == 0:
                put(clear)
            put(index)
        put(end)
        if count:
            out.append(bits & 0xFF)
        blocks = bytearray()
        for i in range(0, len(out), 255):
            part = out[i:i + 255]
            blocks += bytes([len(part)]) + part
        return bytes(blocks) + b"\x00"

    table = b"".join(bytes(c) for c in palette) + b"\x00\x00\x00" * (256 - len(palette))
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + table)
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for frame in frames:
        data += b"\x21\xf9\x04\x04" + struct.pack("<H", 30) + b"\x00\x00"
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([depth]) + lzw(frame)
    return bytes(data + b"\x3b")


def jar(name, vendor):
    """A MIDlet suite: a real ZIP whose manifest names the MIDlet."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("META-INF/MANIFEST.MF",
                   "Manifest-Version: 1.0\r\nMIDlet-1: %s,/icon.png,Main\r\nMIDlet-Name: %s\r\n"
                   "MIDlet-Vendor: %s\r\nMIDlet-Version: 1.0.0\r\nMicroEdition-Profile: MIDP-2.0\r\n"
                   "MicroEdition-Configuration: CLDC-1.1\r\n\r\n" % (name, name, vendor))
        z.writestr("icon.png", png(16, 16, lambda x, y: (40, 120 + 8 * x, 200 - 8 * y)))
        z.writestr("Main.class", b"\xca\xfe\xba\xbe" + bytes(60))
    return buffer.getvalue()


def theme(title):
    """A phone theme: a tar holding its description and a background."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w") as t:
        for name, data in (("Theme.xml", ('<?xml version="1.0" encoding="UTF-8"?>\n<theme name="%s"/>\n'
                                          % title).encode("utf-8")),
                           ("background.png", png(24, 32, lambda x, y: (200 - 5 * y, 80, 60 + 6 * x)))):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 0
            t.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def umd(title, text):
    """An e-book in the UMD layout's outline: its magic, then the title and
    the text in UTF-16LE."""
    encoded = title.encode("utf-16-le")
    return (b"\x89\x9b\x9a\xde" + b"#\x01\x00\x00\x08\x01" + b"#\x02\x00\x00" + bytes([5 + len(encoded)]) +
            encoded + text.encode("utf-16-le"))


def write(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def make_files(root):
    book = "第一章 出发\r\n清晨的车站很安静，手机里存着昨晚下载的电子书。\r\n"
    red, green, blue = (220, 40, 40), (40, 180, 70), (40, 90, 220)
    stripes = lambda w, h, n: [1 + ((x + y) // 10 + n) % 3 for y in range(h) for x in range(w)]
    files = {
        "files/ring1.mid": midi([72, 76, 79, 84, 79, 76, 72]),
        "files/ring2.mid": midi([60, 64, 67, 72]),
        "files/pic1.png": png(48, 64, lambda x, y: (x * 5, y * 4, 160)),
        "files/game1.jar": jar("Mirvex Racer", "Mirvex"),
        "files/game2.jar": jar("Mirvex Puzzle", "Mirvex"),
        "files/game3.jar": jar("Mirvex Chess", "Mirvex"),
        "files/game2.png": png(16, 16, lambda x, y: (240, 200 - 10 * y, 10 * x)),
        "files/book1.umd": umd("旅途", book),
        "files/book1.txt": ("\ufeff旅途\r\n" + book).encode("utf-8"),
        "files/theme1.thm": theme("春天"),
        "vip/theme2.thm": theme("会员主题"),
        # The main window's advertising animation and the new-download
        # dialog's: diagonal stripes that move from frame to frame.
        "ads/ad1.gif": gif(120, 44, [stripes(120, 44, n) for n in range(4)], [(255, 255, 255), red, green, blue]),
        "ads/dlg1.gif": gif(377, 60, [stripes(377, 60, n) for n in range(4)], [(255, 255, 255), blue, red, green]),
    }
    for path, data in files.items():
        write(root, path, data)


def main():
    pages, root, site = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3].rstrip("/")
    host = re.sub(r"^[a-zA-Z]+://", "", site).split("/")[0]
    if os.path.isdir(root):
        shutil.rmtree(root)
    copy_pages(pages, root, site, host)
    make_files(root)


if __name__ == "__main__":
    main()
