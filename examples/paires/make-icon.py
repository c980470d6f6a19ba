#!/usr/bin/env python3
"""Draws Paires's icon, four rows of four cards on a blue tile, at the seven
sizes the shell asks for, and packs it into paires.ico beside this file with
the launcher's icon packer. Needs nothing but Python; an icon drawn as SVG
goes through resources/icon/make-icon.py instead.
"""
import importlib.util
import pathlib
import struct
import zlib

here = pathlib.Path(__file__).resolve().parent
module_file = importlib.util.spec_from_file_location("make_icon", here.parent.parent / "resources/icon/make-icon.py")
make_icon = importlib.util.module_from_spec(module_file)
module_file.loader.exec_module(make_icon)

BLUE, CARD, FACE = (23, 50, 77, 255), (232, 163, 61, 255), (244, 241, 232, 255)


def pixel(x, y, size):
    """The colour at (x, y): a rounded blue square holding a 4x4 grid of cards,
    two of them turned face up."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    corner = 0.18
    dx, dy = max(corner - u, u - (1 - corner), 0), max(corner - v, v - (1 - corner), 0)
    if dx * dx + dy * dy > corner * corner:
        return (0, 0, 0, 0)
    cell, margin = 0.8 / 4, 0.1
    column, row = int((u - margin) // cell), int((v - margin) // cell)
    if 0 <= column < 4 and 0 <= row < 4:
        inside_u, inside_v = (u - margin) % cell / cell, (v - margin) % cell / cell
        if 0.12 < inside_u < 0.88 and 0.12 < inside_v < 0.88:
            return FACE if (column, row) in ((1, 1), (2, 2)) else CARD
    return BLUE


def png(size):
    rows = b"".join(b"\0" + b"".join(struct.pack("4B", *pixel(x, y, size)) for x in range(size)) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


(here / "paires.ico").write_bytes(make_icon.pack_icon([(size, png(size)) for size in make_icon.SIZES]))
