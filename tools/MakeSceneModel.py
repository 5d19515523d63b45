#!/usr/bin/python3
"""Writes the 3D room's scene model (resource 10010): a z-up room with a round table in the middle,
the video screens standing behind it, a roof above and the camera with its aim point for every
layout. The file is zlib data (RFC 1950) of: material count, 132-byte materials, node count,
488-byte nodes, vertex byte count and 44-byte vertices, all little-endian.

Usage: MakeSceneModel.py <output file> [--raw <inflated output file>]
"""
import math
import struct
import sys
import zlib

DIFFUSE = 0x7FFFFFFF
LAYOUTS = 7
SCREEN_W, SCREEN_H = 9.1, 9.3  # half sizes of the screen quad in the node's x-z plane


def Material(name, diffuse, ambient, specular, emissive, power):
    return struct.pack('<64s16f f', name.encode(), *diffuse, *ambient, *specular, *emissive, power)


MATERIALS = [
    Material('default', (0.8, 0.8, 0.8, 1), (0.4, 0.4, 0.4, 1), (0, 0, 0, 1), (0, 0, 0, 1), 0),
    Material('table', (0.45, 0.3, 0.2, 1), (0.3, 0.2, 0.12, 1), (0.5, 0.5, 0.5, 1), (0, 0, 0, 1), 20),
    Material('roof', (0.7, 0.72, 0.78, 1), (0.35, 0.36, 0.4, 1), (0, 0, 0, 1), (0.05, 0.05, 0.06, 1), 0),
    Material('screen', (0.05, 0.05, 0.06, 1), (0.02, 0.02, 0.02, 1), (0.3, 0.3, 0.3, 1), (0, 0, 0, 1), 40),
    Material('preview', (0.1, 0.1, 0.12, 1), (0.04, 0.04, 0.05, 1), (0.3, 0.3, 0.3, 1), (0, 0, 0, 1), 40),
    Material('floor', (0.3, 0.3, 0.32, 1), (0.2, 0.2, 0.22, 1), (0, 0, 0, 1), (0, 0, 0, 1), 0),
]


def Vertex(x, y, z, nx, ny, nz, u0=0.0, v0=0.0, u1=0.0, v1=0.0):
    return struct.pack('<6fI4f', x, y, z, nx, ny, nz, DIFFUSE, u0, v0, u1, v1)


def ScreenBacks():
    """Six backing quads (two triangles each) just behind each screen, in node space."""
    out = []
    w, h = SCREEN_W + 0.3, SCREEN_H + 0.3
    corners = [(-w, -h), (-w, h), (w, h), (-w, -h), (w, h), (w, -h)]
    for _ in range(6):
        out += [Vertex(x, 0.05, z, 0, -1, 0) for x, z in corners]
    return out


def Disc(centre, radius, z, segments, up):
    """A flat disc as a fan of `segments` triangles, facing up (+z) or down."""
    cx, cy = centre
    nz = 1.0 if up else -1.0
    out = []
    for i in range(segments):
        a0 = 2 * math.pi * i / segments
        a1 = 2 * math.pi * (i + 1) / segments
        p0 = (cx + radius * math.cos(a0), cy + radius * math.sin(a0))
        p1 = (cx + radius * math.cos(a1), cy + radius * math.sin(a1))
        tri = [(cx, cy), p0, p1] if up else [(cx, cy), p1, p0]
        out += [Vertex(x, y, z, 0, 0, nz, (x - cx) / radius, (y - cy) / radius) for x, y in tri]
    return out


def Band(centre, radius, z0, z1, segments):
    """The upright edge of a disc: `segments` quads of two triangles, facing outwards."""
    cx, cy = centre
    out = []
    for i in range(segments):
        a0 = 2 * math.pi * i / segments
        a1 = 2 * math.pi * (i + 1) / segments
        n0 = (math.cos(a0), math.sin(a0))
        n1 = (math.cos(a1), math.sin(a1))
        b0 = (cx + radius * n0[0], cy + radius * n0[1], z0, n0)
        b1 = (cx + radius * n1[0], cy + radius * n1[1], z0, n1)
        t0 = (b0[0], b0[1], z1, n0)
        t1 = (b1[0], b1[1], z1, n1)
        for x, y, z, n in (b0, t1, t0, b0, b1, t1):
            out.append(Vertex(x, y, z, n[0], n[1], 0))
    return out


def Ring(centre, inner, outer, z, segments, up):
    """A flat ring of `segments` quads (two triangles each)."""
    cx, cy = centre
    nz = 1.0 if up else -1.0
    out = []
    for i in range(segments):
        a0 = 2 * math.pi * i / segments
        a1 = 2 * math.pi * (i + 1) / segments
        i0 = (cx + inner * math.cos(a0), cy + inner * math.sin(a0))
        i1 = (cx + inner * math.cos(a1), cy + inner * math.sin(a1))
        o0 = (cx + outer * math.cos(a0), cy + outer * math.sin(a0))
        o1 = (cx + outer * math.cos(a1), cy + outer * math.sin(a1))
        tris = [i0, o0, o1, i0, o1, i1] if up else [i0, o1, o0, i0, i1, o1]
        out += [Vertex(x, y, z, 0, 0, nz) for x, y in tris]
    return out


TABLE_CENTRE = (0.0, -12.0)
TABLE_TOP = -14.0


def Table():
    # 128 + 128 triangles: the top and its edge.
    return Disc(TABLE_CENTRE, 26.0, TABLE_TOP, 128, True) + Band(TABLE_CENTRE, 26.0, TABLE_TOP - 2.0, TABLE_TOP, 64)


def Roof():
    # 128 + 128 triangles: the middle and a ring around it, both facing down.
    return Disc((0.0, 0.0), 40.0, 42.0, 128, False) + Ring((0.0, 0.0), 40.0, 90.0, 42.0, 64, False)


def ScreenQuads():
    # Bottom-left, top-left, top-right, bottom-right; the picture upright as seen from -y.
    quad = [(-SCREEN_W, -SCREEN_H, 0, 1), (-SCREEN_W, SCREEN_H, 0, 0), (SCREEN_W, SCREEN_H, 1, 0),
            (SCREEN_W, -SCREEN_H, 1, 1)]
    out = []
    for _ in range(6):
        out += [Vertex(x, 0, z, 0, -1, 0, u, v, u, v) for x, z, u, v in quad]
    return out


def Transform(x, y, z, rz=0.0, scale=1.0, opacity=1.0):
    return (x, y, z, 0.0, 0.0, rz, scale, scale, scale, opacity, 0.0, 0.0)


# Where the remote screens stand in each layout (VIDEO1 first); the screens face -y, where the camera is.
ROW = 20.0  # screen pitch in x
REMOTE = {
    0: [],
    1: [],
    2: [(0, 0, 0, 0)],
    3: [(-ROW / 2, 0, 0, 8), (ROW / 2, 0, 0, -8)],
    4: [(-ROW, 1.5, 0, 12), (0, 0, 0, 0), (ROW, 1.5, 0, -12)],
    5: [(-ROW / 2, 0, 9.6, 0), (ROW / 2, 0, 9.6, 0), (-ROW / 2, 0, -9.6, 0), (ROW / 2, 0, -9.6, 0)],
    6: [(-ROW, 0, 9.6, 0), (0, 0, 9.6, 0), (ROW, 0, 9.6, 0), (-ROW, 0, -9.6, 0), (ROW, 0, -9.6, 0)],
}


def VideoPlacements(k):
    """Seven placements of "VIDEO<k>" (k 1-5): opacity 0 unless k < layout."""
    out = []
    for layout in range(LAYOUTS):
        places = REMOTE[layout]
        if k <= len(places):
            x, y, z, rz = places[k - 1]
            out.append(Transform(x, y, z, rz))
        else:
            out.append(Transform(0, 8, 0, 0, 1.0, 0.0))
    for layout in range(LAYOUTS):
        assert (out[layout][9] == 0.0) == (k >= layout)
    return out


# The own picture in layouts 2-4: small, turned a little towards the middle, right of and in front of
# the remote screens, and inside what the camera fit keeps in view in any window shape, with or
# without the phones band (x, y, z, rotation about z, scale).
PREVIEW = {
    2: (11.0, -8.0, -2.5, -10.0, 0.26),
    3: (20.5, -8.0, -2.0, -10.0, 0.26),
    4: (28.0, -16.0, -9.0, -10.0, 0.3),
}


def PreviewPlacements():
    """The own picture: alone in the middle in layouts 0 and 1, small at the lower right while others
    are shown, and in the lower row's middle in layout 6 (the loader moves it to the lower row's
    right-hand place)."""
    out = []
    for layout in range(LAYOUTS):
        if layout <= 1:
            out.append(Transform(0, 0, 0))
        elif layout == 6:
            out.append(Transform(0, 0, -9.6))
        elif layout in PREVIEW:
            x, y, z, rz, scale = PREVIEW[layout]
            out.append(Transform(x, y, z, rz, scale))
        else:
            out.append(Transform(16.0, -16.0, -9.0, -10.0, 0.3))
    return out


CAMERA_DISTANCE = [75.0, 75.0, 75.0, 110.0, 150.0, 120.0, 150.0]


def CameraPlacements(aim):
    out = []
    for layout in range(LAYOUTS):
        d = CAMERA_DISTANCE[layout]
        if aim:
            out.append(Transform(0, 0, 0))
        else:
            out.append(Transform(0, -d, d * 0.12))
    return out


def Node(name, material, screen, camera, first, last, quad, placements):
    data = struct.pack('<64s64s6i', name.encode(), material.encode(), 0, screen, camera, first, last, quad)
    for p in placements:
        data += struct.pack('<12f', *p)
    assert len(data) == 488
    return data


def Model():
    vertices = ScreenBacks()
    assert len(vertices) == 36
    vertices += Table()
    assert len(vertices) == 804
    vertices += Roof()
    assert len(vertices) == 1572
    vertices += ScreenQuads()
    assert len(vertices) == 1596

    nodes = [
        Node('camera1', '', 0, 1, -1, -1, -1, CameraPlacements(False)),
        Node('camera1_aim', '', 0, 1, -1, -1, -1, CameraPlacements(True)),
        Node('PREVIEW', 'preview', 0, 0, 0, 5, 1572, PreviewPlacements()),
    ]
    for k in range(1, 6):
        nodes.append(Node('VIDEO%d' % k, 'screen', k, 0, 6 * k, 6 * k + 5, 1572 + 4 * k, VideoPlacements(k)))
    nodes.append(Node('TABLE', 'table', 0, 0, 36, 803, -1, [Transform(0, 0, 0)] * LAYOUTS))
    nodes.append(Node('ROOF', 'roof', 0, 0, 804, 1571, -1, [Transform(0, 0, 0)] * LAYOUTS))

    data = struct.pack('<I', len(MATERIALS)) + b''.join(MATERIALS)
    data += struct.pack('<I', len(nodes)) + b''.join(nodes)
    body = b''.join(vertices)
    data += struct.pack('<I', len(body)) + body
    assert len(data) == 75908
    return data


def Main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    raw = Model()
    with open(args[0], 'wb') as f:
        f.write(zlib.compress(raw, 9))
    if len(args) == 3 and args[1] == '--raw':
        with open(args[2], 'wb') as f:
            f.write(raw)


if __name__ == '__main__':
    Main()
