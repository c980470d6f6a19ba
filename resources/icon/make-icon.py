#!/usr/bin/env python3
"""Renders a drawing at the seven sizes the shell asks for and packs the PNGs
into an icon beside it: make-icon.py [drawing.svg] (Vorbelune.svg by default)
writes drawing.ico. Run again after changing the drawing, and commit both: the
build then needs no image tools.

Needs rsvg-convert (Debian: librsvg2-bin). pack_icon() is for any PNGs.
"""
import pathlib
import struct
import subprocess
import sys

SIZES = (16, 24, 32, 48, 64, 128, 256)
here = pathlib.Path(__file__).resolve().parent


def render(svg, size):
    png = subprocess.run(
        ["rsvg-convert", "--width", str(size), "--height", str(size), "--format", "png", str(svg)],
        check=True, capture_output=True).stdout
    # The shell takes PNG images in an icon only as 32-bit RGBA.
    width, height, depth, colour = struct.unpack(">IIBB", png[16:26])
    if (width, height, depth, colour) != (size, size, 8, 6):
        raise SystemExit(f"{size} px: rsvg-convert gave {width}x{height}, depth {depth}, colour type {colour}")
    return png


def pack_icon(images):
    """The .ico bytes for [(size, png bytes)], each a 32-bit RGBA PNG."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, png in images:
        # A width or height of 256 is written as 0.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(png), offset + len(data))
        data += png
    return header + entries + data


if __name__ == "__main__":
    svg = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "Vorbelune.svg"
    svg.with_suffix(".ico").write_bytes(pack_icon([(size, render(svg, size)) for size in SIZES]))
