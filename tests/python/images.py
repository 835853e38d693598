"""Readers for the images texhost writes, enough for the tests: OpenEXR without compression, 8-bit grey PNG."""
import struct
import zlib

import numpy


def read_exr(path: str) -> dict:
    """The channels of a scanline OpenEXR file written with --exr-compression none, as float32 (H, W) arrays."""
    data = open(path, "rb").read()
    assert data[:4] == b"\x76\x2f\x31\x01", "not an OpenEXR file"
    pos = 8
    attrs = {}
    while data[pos] != 0:
        end = data.index(b"\0", pos)
        name = data[pos:end].decode()
        tend = data.index(b"\0", end + 1)
        kind = data[end + 1:tend].decode()
        (size,) = struct.unpack_from("<i", data, tend + 1)
        attrs[name] = (kind, data[tend + 5:tend + 5 + size])
        pos = tend + 5 + size
    pos += 1
    assert attrs["compression"][1] == b"\0", "compressed: write it with --exr-compression none"
    channels, raw = [], attrs["channels"][1]
    p = 0
    while raw[p] != 0:
        end = raw.index(b"\0", p)
        (pixel_type,) = struct.unpack_from("<i", raw, end + 1)
        channels.append((raw[p:end].decode(), pixel_type))
        p = end + 17
    x0, y0, x1, y1 = struct.unpack("<4i", attrs["dataWindow"][1])
    width, height = x1 - x0 + 1, y1 - y0 + 1
    offsets = struct.unpack_from(f"<{height}Q", data, pos)
    out = {name: numpy.empty((height, width), numpy.float32) for name, _ in channels}
    for offset in offsets:
        y, size = struct.unpack_from("<ii", data, offset)
        p = offset + 8
        for name, pixel_type in channels:
            assert pixel_type == 2, "32-bit float channels only"
            out[name][y - y0] = numpy.frombuffer(data, "<f4", width, p)
            p += 4 * width
    return out


def read_png(path: str) -> numpy.ndarray:
    """An 8-bit grey PNG as a uint8 (H, W) array."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack_from(">I", data, pos)
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour == 0, "8-bit grey only"
    raw = zlib.decompress(idat)
    out = numpy.zeros((height, width), numpy.int32)
    prev = numpy.zeros(width, numpy.int32)
    for j in range(height):
        line = raw[j * (width + 1):(j + 1) * (width + 1)]
        kind, row = line[0], numpy.frombuffer(line[1:], numpy.uint8).astype(numpy.int32)
        if kind == 0:
            cur = row
        elif kind == 2:
            cur = (row + prev) & 255
        else:  # Sub, Average and Paeth depend on the pixel to the left: one pixel at a time
            cur = numpy.zeros(width, numpy.int32)
            for i in range(width):
                a = cur[i - 1] if i else 0
                b, c = prev[i], (prev[i - 1] if i else 0)
                if kind == 1:
                    pred = a
                elif kind == 3:
                    pred = (a + b) // 2
                else:
                    pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                    pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                cur[i] = (row[i] + pred) & 255
        out[j] = cur
        prev = cur
    return out.astype(numpy.uint8)
