#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
# The reference thresholds of scikit-image (Debian's python3-skimage) for the automatic methods it
# has, on 8-bit and 16-bit histograms chosen to tell the methods apart: the shipped grey pictures,
# two-population mixtures, exact ties, empty gaps, equal tails and single spikes. Run from the
# repository's root:
#   /usr/bin/python3 testing/data/thresholds/make_methods.py > testing/data/thresholds/methods.txt
import sys

import numpy as np
import skimage
from PIL import Image
from skimage.filters import (threshold_isodata, threshold_li, threshold_mean, threshold_minimum,
                             threshold_otsu, threshold_triangle, threshold_yen)

PICTURES = ["samples/grey/coins_384x303.bmp", "samples/grey/camera_crop_301x299.bmp",
            "samples/grey/camera_x4_2048x2048.bmp"]
METHODS = ["IsoData", "Yen", "Minimum", "Otsu", "Li", "Triangle", "Mean"]


def minimum(counts):
    # Smoothed over the whole histogram given (0 to the top level, or the 256 bins), as the
    # method smooths it; "-" where it finds no two maxima.
    try:
        return threshold_minimum(hist=(counts.astype(np.float64), np.arange(counts.size)))
    except RuntimeError:
        return None


def references(image, counts):
    values = [threshold_isodata(image), threshold_yen(image), minimum(counts),
              threshold_otsu(image), threshold_li(image), threshold_triangle(image),
              threshold_mean(image)]
    return " ".join("-" if v is None else str(int(np.floor(v))) for v in values)


def picture(levels, counts):
    return np.repeat(np.asarray(levels), np.asarray(counts))


def bins(image):
    # 256 bins between the lowest and the highest level: floor(256 (v - lo) / (hi - lo)), the
    # highest level in the last bin.
    lo, hi = int(image.min()), int(image.max())
    return np.minimum(256 * (image.astype(np.int64) - lo) // (hi - lo), 255), lo, hi


def top_of_bin(b, lo, hi):
    return hi if b >= 255 else lo + -(-(b + 1) * (hi - lo) // 256) - 1


def eight_bit(rng):
    cases = []
    for path in PICTURES:
        cases.append((path, np.array(Image.open(path)).ravel()))
    for k in range(12):
        n = int(rng.integers(3000, 30000))
        share = rng.uniform(0.1, 0.9)
        low, high = rng.uniform(15, 110), rng.uniform(130, 240)
        a = rng.normal(low, rng.uniform(3, 30), int(n * share))
        b = rng.normal(high, rng.uniform(3, 30), n - int(n * share))
        mixed = np.clip(np.rint(np.concatenate([a, b])), 0, 255).astype(np.uint8)
        cases.append(("mixture-%02d" % (k + 1), mixed))
    # Two equal blocks: every criterion ties across the gap between them.
    cases.append(("tie-blocks", picture(list(range(10, 21)) + list(range(200, 211)), [50] * 22)))
    # Few levels with empty gaps between them.
    cases.append(("gaps", picture([3, 50, 51, 200, 201, 250], [40, 7, 9, 30, 12, 5])))
    # One peak with two tails of equal length and height.
    tails = list(range(40, 121))
    cases.append(("equal-tails", picture(tails, [1 + min(v - 40, 120 - v) * 3 for v in tails])))
    # A single spike over a broad population.
    broad = np.clip(np.rint(rng.normal(160, 25, 4000)), 0, 255).astype(np.uint8)
    cases.append(("spike", np.concatenate([broad, np.full(30000, 30, np.uint8)])))
    # Two spikes of unequal height.
    cases.append(("two-spikes", picture([60, 190], [900, 100])))
    return [(name, image.astype(np.uint8)) for name, image in cases]


def sixteen_bit(rng):
    cases = []
    # 12 bits in 16: two populations within 0..4095.
    a = rng.normal(1000, 150, 30000)
    b = rng.normal(2800, 300, 12000)
    cases.append(("twelve-bit", np.clip(np.rint(np.concatenate([a, b])), 0, 4095)))
    a = rng.normal(14000, 2500, 8000)
    b = rng.normal(47000, 4000, 9000)
    cases.append(("wide", np.clip(np.rint(np.concatenate([a, b])), 0, 65535)))
    coins = np.array(Image.open(PICTURES[0])).ravel().astype(np.int64) * 257
    cases.append(("coins-x257", coins))
    broad = np.clip(np.rint(rng.normal(30000, 3000, 5000)), 0, 65535)
    cases.append(("spike", np.concatenate([broad, np.full(20000, 9000)])))
    cases.append(("narrow", picture([1000, 1001, 1002, 1003, 1004], [30, 5, 1, 8, 40])))
    return [(name, image.astype(np.uint16)) for name, image in cases]


def main():
    out = sys.stdout
    out.write("# scikit-image %s, numpy %s: made by /usr/bin/python3 "
              "testing/data/thresholds/make_methods.py\n" % (skimage.__version__, np.__version__))
    out.write("# each line: NAME BITS RULE, then the floor of %s ('-': the method finds no two "
              "maxima); RULE 'levels' is over every level, 'bins' over 256 bins between the lowest "
              "and highest level, mapped to the top level of the bin picked; then ':' and the "
              "histogram as LEVEL:COUNT pairs\n" % " ".join(METHODS))
    rng = np.random.default_rng(20270105)
    for bits, cases in ((8, eight_bit(rng)), (16, sixteen_bit(rng))):
        for name, image in cases:
            levels = np.bincount(image, minlength=256 if bits == 8 else 65536)
            pairs = " ".join("%d:%d" % (v, c) for v, c in enumerate(levels) if c)
            out.write("%s %d levels %s : %s\n" % (name, bits, references(image, levels), pairs))
            if bits == 16:
                binned, lo, hi = bins(image)
                counts = np.bincount(binned, minlength=256)
                picks = references(binned.astype(np.uint8), counts).split()
                mapped = " ".join(p if p == "-" else str(top_of_bin(int(p), lo, hi)) for p in picks)
                out.write("%s %d bins %s : %s\n" % (name, bits, mapped, pairs))


main()
