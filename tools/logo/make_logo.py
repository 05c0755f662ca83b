#!/usr/bin/env python3
"""Draws the animated logo: a film strip of 24 square frames side by side.

Frame 0 is the resting logo: a green seal ring around a "Z" stroke. Frames 1 to 23 are the
animation played after a signing job: a light arc sweeps once around the ring, starting at the top
(frame 1 is also shown while a job runs). Every pixel is supersampled, so both sizes are drawn
from the same shapes.

Usage: make_logo.py OUTPUT_FOLDER   writes logo32.png (768 x 32), logo64.png (1536 x 64) and
icon256.png (the resting frame alone, 256 x 256: the installed programs' icon).
Needs only the Python standard library.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

FRAME_COUNT = 24
SUBSAMPLES = 4  # per axis

ACCENT = (0xA3, 0xCC, 0x4C)  # the application's accent green
DARK = (0x6D, 0x8F, 0x24)    # the pressed-button green
LIGHT = (0xF4, 0xFA, 0xE6)   # the sweeping highlight

# Shapes in a unit frame (0..1 on both axes).
RING_CENTRE = (0.5, 0.5)
RING_RADIUS = 0.40
RING_HALF_WIDTH = 0.075
Z_HALF_WIDTH = 0.06
Z_STROKES = [((0.34, 0.33), (0.66, 0.33)), ((0.66, 0.33), (0.34, 0.67)), ((0.34, 0.67), (0.66, 0.67))]
ARC_HALF_ANGLE = math.radians(40)


def segment_distance(p, a, b):
    ax, ay = a
    bx, by = b
    px, py = p
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def sample(p, arc_angle):
    """The colour at point p of the unit frame, or None for background."""
    cx, cy = RING_CENTRE
    radius = math.hypot(p[0] - cx, p[1] - cy)
    if abs(radius - RING_RADIUS) <= RING_HALF_WIDTH:
        if arc_angle is not None:
            # Angle clockwise from the top, as the screen's y axis points down.
            angle = math.atan2(p[0] - cx, cy - p[1])
            delta = abs((angle - arc_angle + math.pi) % (2 * math.pi) - math.pi)
            if delta <= ARC_HALF_ANGLE:
                return LIGHT
        return ACCENT
    if any(segment_distance(p, a, b) <= Z_HALF_WIDTH for a, b in Z_STROKES):
        return DARK
    return None


def arc_angle_of(frame):
    if frame == 0:
        return None
    return 2 * math.pi * (frame - 1) / (FRAME_COUNT - 1)


def render_strip(size, frame_count=FRAME_COUNT):
    """RGBA rows of the first frame_count frames side by side, frames of size x size pixels."""
    width = size * frame_count
    rows = [bytearray(width * 4) for _ in range(size)]
    step = 1.0 / (size * SUBSAMPLES)
    for frame in range(frame_count):
        arc = arc_angle_of(frame)
        for y in range(size):
            row = rows[y]
            for x in range(size):
                r = g = b = covered = 0
                for sy in range(SUBSAMPLES):
                    for sx in range(SUBSAMPLES):
                        point = ((x * SUBSAMPLES + sx + 0.5) * step, (y * SUBSAMPLES + sy + 0.5) * step)
                        colour = sample(point, arc)
                        if colour is not None:
                            r += colour[0]
                            g += colour[1]
                            b += colour[2]
                            covered += 1
                offset = (frame * size + x) * 4
                if covered:
                    # Straight (not premultiplied) alpha: the colour is the mean of covered samples.
                    row[offset:offset + 4] = bytes((round(r / covered), round(g / covered), round(b / covered),
                                                    round(255 * covered / SUBSAMPLES ** 2)))
    return width, rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes(width, rows):
    header = struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + bytes(row) for row in rows)                  # filter 0 per row
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for size in (32, 64):
        width, rows = render_strip(size)
        (folder / f"logo{size}.png").write_bytes(png_bytes(width, rows))
    width, rows = render_strip(256, frame_count=1)
    (folder / "icon256.png").write_bytes(png_bytes(width, rows))


if __name__ == "__main__":
    main()
