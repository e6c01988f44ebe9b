#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
# The reference thresholds of scikit-image (Debian's python3-skimage) for the automatic bands of
# merivon-measure: every shipped grey picture and 20 generated two-level histograms. Run from the
# repository's root: /usr/bin/python3 testing/data/thresholds/make_levels.py > testing/data/thresholds/levels.txt
import sys

import numpy as np
import skimage
from PIL import Image
from skimage.filters import (threshold_isodata, threshold_li, threshold_mean, threshold_otsu,
                             threshold_triangle)

PICTURES = ["samples/grey/coins_384x303.bmp", "samples/grey/camera_crop_301x299.bmp",
            "samples/grey/camera_x4_2048x2048.bmp"]


def levels(image):
    inner = image[(image != 0) & (image != 255)]
    return [threshold_otsu(image), threshold_li(image), threshold_triangle(image),
            threshold_isodata(image), threshold_isodata(inner if inner.size else image),
            threshold_mean(image)]


def generated(k, rng):
    # Two populations of normal grey levels: means, spreads, shares and sizes vary with k; the
    # last ones reach the ends 0 and 255 so that the left-out end levels matter.
    n = int(rng.integers(2000, 20000))
    share = rng.uniform(0.1, 0.9)
    low, high = rng.uniform(20, 110), rng.uniform(130, 235)
    spread_low, spread_high = rng.uniform(3, 30), rng.uniform(3, 30)
    if k >= 16:
        low, high = low - 60, high + 40
    a = rng.normal(low, spread_low, int(n * share))
    b = rng.normal(high, spread_high, n - int(n * share))
    return np.clip(np.rint(np.concatenate([a, b])), 0, 255).astype(np.uint8)


def main():
    out = sys.stdout
    out.write("# scikit-image %s, numpy %s: made by /usr/bin/python3 "
              "testing/data/thresholds/make_levels.py\n" % (skimage.__version__, np.__version__))
    out.write("# each line: NAME, then threshold_otsu threshold_li threshold_triangle "
              "threshold_isodata, threshold_isodata without the levels 0 and 255, threshold_mean; "
              "a generated line then ':' and its 256 level counts\n")
    for path in PICTURES:
        image = np.array(Image.open(path))
        assert image.dtype == np.uint8 and image.ndim == 2
        out.write(path + " " + " ".join(repr(float(v)) for v in levels(image)) + "\n")
    rng = np.random.default_rng(20251221)
    for k in range(20):
        image = generated(k, rng)
        counts = np.bincount(image, minlength=256)
        out.write("generated-%02d " % (k + 1) + " ".join(repr(float(v)) for v in levels(image)) +
                  " : " + " ".join(str(c) for c in counts) + "\n")


main()
