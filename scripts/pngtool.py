"""Small PNG helpers for scripts/gen-icons: flatten to RGB on white, raw RGBA, ICO and ICNS."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, color, _, _, interlace = ihdr
    assert depth == 8 and color in (2, 6) and interlace == 0, "expected 8-bit RGB(A), not interlaced"
    raw = zlib.decompress(idat)
    bpp = 4 if color == 6 else 3
    stride = width * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        ftype, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 255
            elif ftype == 2:
                line[x] = (line[x] + b) & 255
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        prev = line
        if bpp == 3:
            line = b"".join(bytes(line[3 * x:3 * x + 3]) + b"\xff" for x in range(width))
        rows.append(bytes(line))
    return width, height, rows


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def flatten(src, dst):
    width, height, rows = read_png(src)
    out = bytearray()
    for row in rows:
        out.append(0)
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            out += bytes(((v * a + 255 * (255 - a) + 127) // 255) for v in (r, g, b))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"bKGD", struct.pack(">HHH", 255, 255, 255))
    png += chunk(b"IDAT", zlib.compress(bytes(out), 9))
    png += chunk(b"IEND", b"")
    open(dst, "wb").write(png)


def rgba(src, dst):
    _, _, rows = read_png(src)
    open(dst, "wb").write(b"".join(rows))


def ico(dst, *pngs):
    entries, blobs, offset = b"", b"", 6 + 16 * len(pngs)
    for p in pngs:
        blob = open(p, "rb").read()
        w, h = struct.unpack(">II", blob[16:24])
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    open(dst, "wb").write(struct.pack("<HHH", 0, 1, len(pngs)) + entries + blobs)


def icns(dst, *pngs):
    kinds = {32: b"icp5", 128: b"ic07", 256: b"ic08", 512: b"ic09", 1024: b"ic10"}
    body = b""
    for p in pngs:
        blob = open(p, "rb").read()
        w = struct.unpack(">I", blob[16:20])[0]
        body += kinds[w] + struct.pack(">I", 8 + len(blob)) + blob
    open(dst, "wb").write(b"icns" + struct.pack(">I", 8 + len(body)) + body)


if __name__ == "__main__":
    cmd, *args = sys.argv[1:]
    {"flatten": flatten, "rgba": rgba, "ico": ico, "icns": icns}[cmd](*args)
