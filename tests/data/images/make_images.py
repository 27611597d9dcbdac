#!/usr/bin/env python3
"""Writes the image-file fixtures of the image library's tests.

Made with zlib and struct only, so that the decoder under test never made the
bytes it is checked against. Pixel values follow fixture_value() in
tests/oxulib/image/zgraphfile_test.cpp. Run from this folder:
    python3 make_images.py
"""
import struct
import zlib


def value(x, y, c):
    return (x * 37 + y * 91 + c * 53 + 11) % 256


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def png(w, h, colour_type, comps, filters):
    rows = [bytes(value(x, y, c) for x in range(w) for c in range(comps)) for y in range(h)]
    raw = b""
    prev = bytes(w * comps)
    for y, row in enumerate(rows):
        f = filters[y % len(filters)]
        out = bytearray()
        for i, v in enumerate(row):
            a = row[i - comps] if i >= comps else 0
            b = prev[i]
            c = prev[i - comps] if i >= comps else 0
            pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][f]
            out.append((v - pred) % 256)
        raw += bytes([f]) + bytes(out)
        prev = row
    ihdr = struct.pack(">IIBBBBB", w, h, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(raw))
            + png_chunk(b"IEND", b""))


def bmp24(w, h):
    stride = (w * 3 + 3) // 4 * 4
    pixels = b""
    for y in reversed(range(h)):  # bottom row first
        row = b"".join(bytes([value(x, y, 2), value(x, y, 1), value(x, y, 0)]) for x in range(w))
        pixels += row + bytes(stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def bmp_header_only(w, h):
    header = struct.pack("<2sIHHI", b"BM", 54, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return header + info


def tga32(w, h):
    # Uncompressed true colour, top-left origin (descriptor bit 5), 8 alpha bits.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 32, 0x28)
    pixels = b"".join(bytes([value(x, y, 2), value(x, y, 1), value(x, y, 0), value(x, y, 3)])
                      for y in range(h) for x in range(w))
    return header + pixels


def jpeg_two_blocks(left, right):
    """A 16x8 grey baseline JPEG of two flat 8x8 blocks: DC coefficients only."""
    def seg(marker, data):
        return struct.pack(">BBH", 0xFF, marker, len(data) + 2) + data
    dqt = seg(0xDB, bytes([0]) + bytes([1] * 64))
    sof = seg(0xC0, struct.pack(">BHHB", 8, 8, 16, 1) + bytes([1, 0x11, 0]))
    # The standard luminance tables (ITU T.81, K.3).
    dc_bits = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
    dc_vals = list(range(12))
    ac_bits = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
    ac_vals = [0x01, 0x02, 0x03, 0x00, 0x04, 0x11]  # only EOB (0x00) is used; the rest pads the count
    ac_vals += [0] * (sum(ac_bits) - len(ac_vals))
    dht = seg(0xC4, bytes([0x00] + dc_bits + dc_vals) + bytes([0x10] + ac_bits + ac_vals))
    sos = seg(0xDA, bytes([1, 1, 0x00, 0, 63, 0]))

    def codes(bits, vals):
        table, code, k = {}, 0, 0
        for length in range(1, 17):
            for _ in range(bits[length - 1]):
                table.setdefault(vals[k], (code, length))
                code += 1
                k += 1
            code <<= 1
        return table
    dc_codes, ac_codes = codes(dc_bits, dc_vals), codes(ac_bits, ac_vals)
    bitstr = ""
    pred = 0
    for v in (left, right):
        dc = 8 * (v - 128)
        diff, pred = dc - pred, dc
        size = abs(diff).bit_length()
        code, length = dc_codes[size]
        bitstr += format(code, "0%db" % length)
        if size:
            extra = diff if diff > 0 else diff + (1 << size) - 1
            bitstr += format(extra, "0%db" % size)
        code, length = ac_codes[0x00]
        bitstr += format(code, "0%db" % length)
    bitstr += "1" * (-len(bitstr) % 8)
    data = bytearray()
    for i in range(0, len(bitstr), 8):
        byte = int(bitstr[i:i + 8], 2)
        data.append(byte)
        if byte == 0xFF:
            data.append(0)
    return b"\xff\xd8" + dqt + sof + dht + sos + bytes(data) + b"\xff\xd9"


def main():
    files = {
        "filters.png": png(6, 10, 2, 3, [0, 1, 2, 3, 4]),
        "grey_alpha.png": png(5, 3, 4, 2, [4, 1]),
        "rgba.png": png(4, 3, 6, 4, [2, 3]),
        "rgb.bmp": bmp24(5, 3),
        "rgba.tga": tga32(4, 3),
        "grey.jpg": jpeg_two_blocks(200, 50),
        "huge.png": png(1, 1, 0, 1, [0]).replace(struct.pack(">II", 1, 1), struct.pack(">II", 20000, 20000), 1),
        "overflow.bmp": bmp_header_only(70000, 70000),
    }
    # The IHDR of huge.png keeps its old CRC: fix it so only the size is wrong.
    data = bytearray(files["huge.png"])
    data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])) & 0xFFFFFFFF)
    files["huge.png"] = bytes(data)
    files["truncated.png"] = files["filters.png"][: len(files["filters.png"]) // 2]
    for name, content in files.items():
        with open(name, "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
