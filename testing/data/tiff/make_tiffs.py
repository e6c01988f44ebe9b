#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
# Small TIFF files written by tifffile (Debian's python3-tifffile), an independent writer, for the
# multi-page and resolution tests of merivon-measure. Page k (from 0) of every file holds the
# levels 10 k + (x + y) % 7 (16-bit ones 1000 times as much), so each page's minimum, maximum and
# count are known. Run from the repository's root:
#   /usr/bin/python3 testing/data/tiff/make_tiffs.py
import numpy as np
import tifffile

FOLDER = "testing/data/tiff/"


def pages(count, dtype, scale=1, rgb=False):
    y, x = np.mgrid[0:10, 0:20]
    stack = [((10 * k + (x + y) % 7) * scale).astype(dtype) for k in range(count)]
    if rgb:
        # red the level, green twice it, blue 0: (R + G + B) / 3 is the level itself
        stack = [np.stack([p, 2 * p, np.zeros_like(p)], axis=-1) for p in stack]
    return np.stack(stack)


def main():
    # ImageJ's own hyperstack: 3 pages of 16 bits, 0.65 micron a pixel in its description.
    tifffile.imwrite(FOLDER + "imagej-micron.tif", pages(3, np.uint16, 1000), imagej=True,
                     resolution=(1 / 0.65, 1 / 0.65), metadata={"unit": "micron"})
    # A plain TIFF of 2 pages, 0.25 cm a pixel in its resolution tags.
    tifffile.imwrite(FOLDER + "centimetre.tif", pages(2, np.uint8), resolution=(4, 4, "CENTIMETER"))
    # 72 dots an inch: the writers' default, no calibration.
    tifffile.imwrite(FOLDER + "dpi72.tif", pages(1, np.uint8), resolution=(72, 72, "INCH"))
    # Colour pages, in planes, deflated.
    planes = np.moveaxis(pages(2, np.uint8, rgb=True), -1, 1)  # page, sample, row, column
    tifffile.imwrite(FOLDER + "rgb-planes.tif", planes, photometric="rgb",
                     planarconfig="separate", compression="zlib")
    # A second page in tiles, a layout the page reader refuses.
    with tifffile.TiffWriter(FOLDER + "tiled-second.tif") as tiff:
        tiff.write(pages(1, np.uint8)[0])
        tiff.write(np.zeros((32, 32), np.uint8), tile=(16, 16))


main()
