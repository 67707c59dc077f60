#!/usr/bin/python3
"""The work file a GIF or PCX picture should become, worked out independently of the
converter: Pillow decodes the picture to colour indices, the colour tables are read from
the file's own bytes, and the grey rules and the packing of the work file are applied here.

    work_file_oracle.py PICTURE OUTPUT [WHITE_BIT]

writes the expected rows to OUTPUT (before any stretching) and prints
"line_length bits_per_sample rows".
"""
import math
import sys

from PIL import Image


def round_half_away(x):
    return math.floor(x + 0.5)


def grey_of_colour(r, g, b):
    return ((r * 0.287) + (g * 0.589)) + (b * 0.114)


def pack(samples, bits, white, pixel_limit=None):
    """Packs one row of samples; beyond pixel_limit the samples are `white`."""
    width = len(samples)
    length = (width * bits + 7) // 8
    row = bytearray(min(length, 3000))
    pos = 0
    for i in range(width):
        if pos // 8 >= len(row):
            break
        v = samples[i] if pixel_limit is None or i < pixel_limit else white
        v &= (1 << bits) - 1
        # place the sample's bits one by one, top bit first
        for k in range(bits - 1, -1, -1):
            byte = pos // 8
            if byte < len(row) and (v >> k) & 1:
                row[byte] |= 0x80 >> (pos % 8)
            pos += 1
    return row


def pad(row, width, white_bit):
    used = width % 8
    if used and len(row) * 8 >= width:
        mask = (1 << (8 - used)) - 1
        last = (width - 1) // 8
        row[last] = (row[last] & ~mask & 0xFF) | (mask if white_bit else 0)


def indices_of(path):
    im = Image.open(path)
    im.load()
    if im.mode == "1":
        data = [1 if v else 0 for v in im.getdata()]
    elif im.mode in ("P", "L"):
        # Pillow loads a picture with a linear grey palette as L: the values are the indices.
        data = list(im.getdata())
    else:
        raise SystemExit("unexpected mode " + im.mode)
    return im.size, data


def gif_greys(data):
    """The grey table the colour-table rule gives, with the bits per pixel in force."""
    grey = [0] * 256
    state = {"max": 0}

    def table(offset, bits):
        n = 1 << bits
        raw = [round_half_away(grey_of_colour(*data[offset + 3 * i: offset + 3 * i + 3])) for i in range(n)]
        state["max"] = max([state["max"]] + raw)
        for i in range(n):
            grey[i] = 0 if state["max"] == 0 else round_half_away((n - 1) * (raw[i] / state["max"]))
        return offset + 3 * n

    packed = data[10]
    bits = (packed & 7) + 1
    pos = 13
    if packed & 0x80:
        pos = table(pos, bits)
    while data[pos] != 0x2C:
        pos += 2
        while data[pos] != 0:
            pos += data[pos] + 1
        pos += 1
    packed = data[pos + 9]
    if packed & 0x80:
        bits = (packed & 7) + 1
        table(pos + 10, bits)
    return grey, bits


def gif_work_file(path, white_bit):
    data = open(path, "rb").read()
    grey, bits = gif_greys(data)
    (width, height), indices = indices_of(path)
    white = white_bit if bits == 1 else (1 << bits) - 1
    out = bytearray()
    for y in range(height):
        row = pack([grey[i] for i in indices[y * width:(y + 1) * width]], bits, white, pixel_limit=3000)
        if bits == 1:
            pad(row, width, white_bit)
        out += row
    return out, len(row), bits, height


def pcx_work_file(path, white_bit):
    data = open(path, "rb").read()
    version, bits, planes = data[1], data[3], data[65]
    hres = data[12] | data[13] << 8
    vres = data[14] | data[15] << 8
    grey16 = [min(15, int(grey_of_colour(data[16 + 3 * i] / 16, data[17 + 3 * i] / 16, data[18 + 3 * i] / 16)))
              for i in range(16)]
    (width, height), indices = indices_of(path)
    if planes == 4:
        sample_bits = 4
        samples = [grey16[i & 15] for i in indices]
    else:
        sample_bits = bits
        # every plane writes over the same bytes: the last plane's values remain
        samples = [i >> ((planes - 1) * bits) for i in indices]
        if bits == 8 and version == 5:
            if data[-769] == 12:
                pal = data[-768:]
                table = [round_half_away(grey_of_colour(*pal[3 * i:3 * i + 3])) for i in range(256)]
            else:
                table = grey16 + [0] * 240
            samples = [table[i] for i in samples]
    line_length = (width * sample_bits + 7) // 8
    out = bytearray()
    for y in range(height):
        line = samples[y * width:(y + 1) * width]
        if planes == 4:
            # The odd nibble after the last pixel is colour 0, as the encoders pad the planes.
            line += [grey16[0]] * (line_length * 2 - width)
        row = pack(line, sample_bits, 0)
        if sample_bits == 1:
            pad(row, width, white_bit)
        out += row
        if (hres, vres) == (640, 200):
            out += row
    return out, len(row), sample_bits, height * (2 if (hres, vres) == (640, 200) else 1)


def main():
    path, output = sys.argv[1], sys.argv[2]
    white_bit = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    make = gif_work_file if path.lower().endswith(".gif") else pcx_work_file
    rows, line_length, bits, count = make(path, white_bit)
    open(output, "wb").write(rows)
    print(line_length, bits, count)


if __name__ == "__main__":
    main()
