#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
# The grey-level histograms of the shipped colour picture samples/triplet-fountain/view1.bmp
# under each colour rule, decoded by PIL and converted by numpy: (R + G + B) / 3 rounded down,
# 0.299 R + 0.587 G + 0.114 B rounded half up, (11 R + 16 G + 5 B) / 32 rounded down. Run from the
# repository's root:
#   /usr/bin/python3 testing/data/greyrules/make_greyrules.py > testing/data/greyrules/fountain.txt
import sys

import numpy as np
import PIL
from PIL import Image

PICTURE = "samples/triplet-fountain/view1.bmp"


def main():
    rgb = np.asarray(Image.open(PICTURE).convert("RGB")).astype(np.int64)
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    rules = {
        "average": (r + g + b) // 3,
        "weighted": np.floor(r * 0.299 + g * 0.587 + b * 0.114 + 0.5).astype(np.int64),
        "window": (11 * r + 16 * g + 5 * b) // 32,
    }
    out = sys.stdout
    out.write("# PIL %s, numpy %s: made by /usr/bin/python3 testing/data/greyrules/make_greyrules.py\n"
              % (PIL.__version__, np.__version__))
    out.write("# each line: RULE, the percentage of %s's pixels in the band 0..100 as numpy "
              "computes it, then ':' and the 256 level counts\n" % PICTURE)
    for name, grey in rules.items():
        counts = np.bincount(grey.ravel(), minlength=256)
        out.write("%s %r : %s\n" % (name, float(100 * np.count_nonzero(grey <= 100) / grey.size),
                                    " ".join(str(c) for c in counts)))


main()
