#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""Makes the particle pictures and the reference table merivon's particle tests compare with.

Run from the repository's root: /usr/bin/python3 testing/data/particles/make_reference.py
(Debian's python3-skimage 0.19.3, python3-scipy, python3-numpy, python3-pil). It writes, beside
itself, blobs.pgm, blobs16.tif, noise.pgm and reference.txt.

Areas, centroids, boxes and grey levels are scikit-image's label/regionprops. The Feret diameter
is the largest distance between the corners of the particle's pixels (scipy's convex hull), the
definition merivon follows; skimage's feret_diameter_max measures between points of a contour
through the pixels' centres and is not used. The perimeter is the traced outline with its corners
cut, computed here from the particle's boundary sides chained into a loop: an implementation of
the rule apart from merivon's pixel walk.
"""
import math
import os

import numpy as np
from PIL import Image
from scipy import ndimage
from scipy.spatial import ConvexHull
from skimage.measure import label, regionprops

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..', '..'))


def disc(img, cx, cy, r, value):
    yy, xx = np.mgrid[0:img.shape[0], 0:img.shape[1]]
    img[(xx - cx) ** 2 + (yy - cy) ** 2 <= r * r] = value


def blobs():
    """Shapes of known outline: discs, squares, a ring with a particle in its hole, a diagonal
    line (one particle with eight neighbours, single pixels with four), pixels touching at a
    corner, a ring whose hole leaks out through a corner, particles on every edge."""
    img = np.full((120, 160), 30, np.uint8)
    disc(img, 30, 30, 10, 200)
    img[10:22, 60:72] = 180                      # 12 x 12 square
    img[60:65, 10:30] = 220                      # 20 x 5 rectangle
    disc(img, 110, 40, 15, 210)
    disc(img, 110, 40, 8, 30)                    # its hole
    img[39:42, 109:112] = 250                    # a particle inside the hole
    for k in range(12):                          # a staircase of single pixels
        img[80 + k, 40 + k] = 190
    img[90, 10] = img[91, 11] = 240              # touching at a corner only
    img[100, 100] = 200                          # a single pixel
    ring = np.zeros_like(img, bool)              # a square ring broken at one corner
    ring[70:80, 120:130] = True
    ring[72:78, 122:128] = False
    ring[72, 122] = True
    ring[71, 121] = False                        # the hole touches the outside at a corner
    img[ring] = 170
    img[0:5, 70:80] = 200                        # on the top edge
    img[50:55, 0:4] = 200                        # on the left edge
    img[115:120, 60:66] = 200                    # on the bottom edge
    img[20:26, 155:160] = 200                    # on the right edge
    img[30:40, 60:75] = 160 + (np.arange(15) % 7)  # grey levels that vary within a particle
    return img


def noise():
    """Irregular particles: smoothed noise, seeded."""
    rng = np.random.default_rng(38)
    field = ndimage.gaussian_filter(rng.normal(size=(160, 200)), 1.5)
    field = (field - field.min()) / (field.max() - field.min())
    return np.round(field * 255).astype(np.uint8)


def traced_perimeter(mask, eight):
    """The outer outline's sides chained from the first pixel's top-left corner, clockwise on the
    screen; at a corner shared by two diagonal pixels, eight neighbours cross (turn left), four go
    round (turn right). Then the corner rule."""
    filled = ndimage.binary_fill_holes(
        mask, structure=ndimage.generate_binary_structure(2, 1 if eight else 2))
    h, w = filled.shape
    pad = np.zeros((h + 2, w + 2), bool)
    pad[1:-1, 1:-1] = filled
    out = {}
    ys, xs = np.nonzero(pad)
    for y, x in zip(ys, xs):
        if not pad[y - 1, x]:
            out.setdefault((x, y), []).append((1, 0))
        if not pad[y, x + 1]:
            out.setdefault((x + 1, y), []).append((0, 1))
        if not pad[y + 1, x]:
            out.setdefault((x + 1, y + 1), []).append((-1, 0))
        if not pad[y, x - 1]:
            out.setdefault((x, y + 1), []).append((0, -1))
    edges = sum(len(v) for v in out.values())
    start = (xs[0], ys[0])
    clockwise = [(1, 0), (0, 1), (-1, 0), (0, -1)]
    vertex, direction, used, turns = start, (0, -1), 0, []
    while True:
        options = out[vertex]
        if len(options) == 1:
            step = options[0]
        else:
            d = clockwise.index(direction)
            step = clockwise[(d + 3) % 4] if eight else clockwise[(d + 1) % 4]
        options.remove(step)
        if step != direction:
            turns.append(vertex)
        direction = step
        vertex = (vertex[0] + step[0], vertex[1] + step[1])
        used += 1
        if vertex == start:
            break
    assert used == edges, 'an outline missed some sides'
    total, corners, cut = 0, 0, False
    for i, v in enumerate(turns):
        p = turns[i - 1]
        side = abs(v[0] - p[0]) + abs(v[1] - p[1])
        total += side
        cut = side > 1 or not cut
        corners += cut
    return total - corners * (2 - math.sqrt(2))


def feret(mask):
    ys, xs = np.nonzero(mask)
    corners = np.unique(np.concatenate([np.stack([xs + dx, ys + dy], 1)
                                        for dx in (0, 1) for dy in (0, 1)]), axis=0)
    points = corners
    if len(corners) > 4:
        points = corners[ConvexHull(corners).vertices]
    d = points[:, None, :] - points[None, :, :]
    return math.sqrt((d ** 2).sum(-1).max())


def particles(levels, lower, upper, eight, holes):
    band = (levels >= lower) & (levels <= upper)
    if holes:
        band = ndimage.binary_fill_holes(
            band, structure=ndimage.generate_binary_structure(2, 1 if eight else 2))
    labels = label(band, connectivity=2 if eight else 1)
    rows = []
    for r in regionprops(labels, intensity_image=levels):
        top, left, bottom, right = r.bbox
        mask = labels[top:bottom, left:right] == r.label
        rows.append('%d %r %r %d %d %d %d %r %r %r %d %d' % (
            r.area, r.centroid[1] + 0.5, r.centroid[0] + 0.5, left, top, right, bottom,
            traced_perimeter(mask, eight), feret(mask), float(r.intensity_mean),
            int(r.intensity_min), int(r.intensity_max)))
    return rows


def main():
    pictures = {}
    b = blobs()
    Image.fromarray(b).save(os.path.join(HERE, 'blobs.pgm'))
    pictures['data:particles/blobs.pgm'] = b
    b16 = b.astype(np.uint16) * 257 + 3
    Image.fromarray(b16).save(os.path.join(HERE, 'blobs16.tif'))
    pictures['data:particles/blobs16.tif'] = b16
    n = noise()
    Image.fromarray(n).save(os.path.join(HERE, 'noise.pgm'))
    pictures['data:particles/noise.pgm'] = n
    for name in ('coins_384x303.bmp', 'camera_crop_301x299.bmp'):
        pictures['samples:grey/' + name] = np.array(
            Image.open(os.path.join(ROOT, 'samples', 'grey', name)))
    cases = [
        ('data:particles/blobs.pgm', 100, 255), ('data:particles/blobs16.tif', 100 * 257, 65535),
        ('data:particles/noise.pgm', 150, 255), ('data:particles/noise.pgm', 0, 90),
        ('samples:grey/coins_384x303.bmp', 130, 255), ('samples:grey/camera_crop_301x299.bmp', 0, 60),
    ]
    lines = ['# picture lower upper neighbours holes, then one line a particle:',
             '# area x y left top right bottom perimeter feret mean min max']
    for picture, lower, upper in cases:
        for eight in (True, False):
            for holes in (False, True):
                rows = particles(pictures[picture], lower, upper, eight, holes)
                lines.append('case %s %d %d %d %d %d' % (picture, lower, upper, 8 if eight else 4,
                                                         holes, len(rows)))
                lines += rows
    with open(os.path.join(HERE, 'reference.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


main()
