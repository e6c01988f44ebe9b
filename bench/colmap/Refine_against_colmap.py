#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""vistrel-calibrate --refine beside a whole COLMAP run on the same three pictures, run by hand
(never in CI: it needs the colmap program, and wall times on a shared machine need a person to
read the load beside them).

  Refine_against_colmap.py [--runs N] [--colmap PROGRAM] VISTREL_CALIBRATE IMAGE1 IMAGE2 IMAGE3

A COLMAP run is its feature extraction with one camera for the three pictures (on the CPU), its
exhaustive matching and its mapper, each in a fresh folder. The two programs alternate, the one
that starts a round alternating too, so a change of the machine's load falls on both; the medians
of each and the ratio of the medians are printed with the load average before and after."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(command, cwd=None):
    start = time.perf_counter()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed: {done.stderr.decode(errors='replace')[-400:]}")
    return elapsed


def colmap_run(colmap, images, work):
    """The whole COLMAP reconstruction in a fresh folder; its wall time in seconds."""
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "sparse"))
    database = os.path.join(work, "database.db")
    start = time.perf_counter()
    timed([colmap, "feature_extractor", "--database_path", database, "--image_path", images,
           "--ImageReader.single_camera", "1", "--SiftExtraction.use_gpu", "0"])
    timed([colmap, "exhaustive_matcher", "--database_path", database,
           "--SiftMatching.use_gpu", "0"])
    # The mapper's exit status is 0 also when it finds no initial pair: the time to give up counts.
    timed([colmap, "mapper", "--database_path", database, "--image_path", images,
           "--output_path", os.path.join(work, "sparse")])
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--colmap", default="colmap")
    parser.add_argument("calibrate")
    parser.add_argument("images", nargs=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        images = os.path.join(scratch, "images")
        os.makedirs(images)
        for k, image in enumerate(args.images):
            shutil.copy(image, os.path.join(images, f"view{k + 1}{os.path.splitext(image)[1]}"))
        ours = [os.path.realpath(args.calibrate)] + [
            os.path.join(images, name) for name in sorted(os.listdir(images))] + ["--refine"]
        load_before = os.getloadavg()[0]
        mine, theirs = [], []
        for run in range(args.runs):
            steps = [lambda: mine.append(timed(ours)),
                     lambda: theirs.append(colmap_run(args.colmap, images,
                                                      os.path.join(scratch, "colmap")))]
            for step in steps if run % 2 == 0 else reversed(steps):
                step()
        load_after = os.getloadavg()[0]
    ratio = statistics.median(mine) / statistics.median(theirs)
    print(f"vistrel-calibrate --refine {1000 * statistics.median(mine):8.1f} ms median "
          f"({', '.join(f'{1000 * t:.0f}' for t in mine)})")
    print(f"COLMAP whole run           {1000 * statistics.median(theirs):8.1f} ms median "
          f"({', '.join(f'{1000 * t:.0f}' for t in theirs)})")
    print(f"ratio {ratio:.3f}, {args.runs} alternating runs, load average "
          f"{load_before:.1f} before, {load_after:.1f} after")


if __name__ == "__main__":
    main()
