#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""merivon-measure's batch speed, timed on the command line:
    Measure_speed.py BUILD_DIR [--runs N] [--pictures N] [--jobs N] [--before PROGRAM]
Makes grey 8-bit BMPs of 4000 x 3000 in a temporary folder (200: about 2.4 GB), then times, in
alternating runs: merivon-measure --jobs 1, the plain OpenCV yardstick (merivon-measure-reference:
read grey, inRange, countNonZero), merivon-measure --jobs N, merivon-measure --jobs 1 and --jobs N
with the particle table and its summary (--particles, --particle-summary), and optionally an earlier
merivon-measure (--before). Prints each one's median and range of wall times, the load average
before and after, and checks that every run's CSV is byte-identical to the first one's. The folder
is deleted at the end. Build with -DBUILD_BENCHMARKS=ON and -DCMAKE_BUILD_TYPE=Release."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 4000, 3000


def grey_bmp(seed, texture):
    """An 8-bit grey BMP (identity palette, bottom-up rows): a texture that spreads the levels,
    shifted and offset by the seed, so that each picture differs."""
    stride = (WIDTH + 3) // 4 * 4
    offset = 14 + 40 + 1024
    header = bytearray(offset)
    header[0:2] = b'BM'
    header[2:6] = (offset + stride * HEIGHT).to_bytes(4, 'little')
    header[10:14] = offset.to_bytes(4, 'little')
    header[14:18] = (40).to_bytes(4, 'little')
    header[18:22] = WIDTH.to_bytes(4, 'little')
    header[22:26] = HEIGHT.to_bytes(4, 'little')
    header[26:28] = (1).to_bytes(2, 'little')
    header[28:30] = (8).to_bytes(2, 'little')
    header[46:50] = (256).to_bytes(4, 'little')
    for i in range(256):
        header[54 + 4 * i:57 + 4 * i] = bytes((i, i, i))
    shift = bytes((v + seed * 7) % 256 for v in range(256))
    rows = bytearray()
    for y in range(HEIGHT):
        start = (y * 131 + seed * 977) % (len(texture) - WIDTH)
        rows += texture[start:start + WIDTH]
    return bytes(header) + bytes(rows).translate(shift)


def make_pictures(folder, count):
    # A smooth field with noise on it, as a micrograph's levels spread.
    state = 12345
    texture = bytearray()
    for k in range(WIDTH * 8):
        state = (state * 1103515245 + 12345) % 2**31
        texture.append((int(96 + 64 * ((k % 997) / 997.0)) + (state >> 24) % 48) % 256)
    files = []
    for seed in range(count):
        path = os.path.join(folder, f'p{seed:03d}.bmp')
        with open(path, 'wb') as out:
            out.write(grey_bmp(seed, texture))
        files.append(path)
    return files


def timed(command):
    start = time.perf_counter()
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return time.perf_counter() - start, run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('build')
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--pictures', type=int, default=200)
    parser.add_argument('--jobs', type=int, default=15)
    parser.add_argument('--before', help='an earlier merivon-measure to time beside')
    args = parser.parse_args()
    measure = os.path.join(args.build, 'merivon', 'measure', 'merivon-measure')
    reference = os.path.join(args.build, 'bench', 'measure', 'merivon-measure-reference')
    folder = tempfile.mkdtemp(prefix='merivon-measure-speed-')
    try:
        files = make_pictures(folder, args.pictures)
        os.sync()  # the new files written back first: writing them meanwhile would slow every run
        band = ['100', '180']
        commands = {
            'merivon-measure --jobs 1': [measure, '--band', *band, '--jobs', '1', *files],
            'plain OpenCV (read grey, inRange, countNonZero)': [reference, *band, *files],
            f'merivon-measure --jobs {args.jobs}':
                [measure, '--band', *band, '--jobs', str(args.jobs), *files],
        }
        tables = ['--particles', os.path.join(folder, 'particles.csv'),
                  '--particle-summary', os.path.join(folder, 'summary.csv')]
        commands['merivon-measure --jobs 1 --particles'] = [
            measure, '--band', *band, '--jobs', '1', *tables, *files]
        commands[f'merivon-measure --jobs {args.jobs} --particles'] = [
            measure, '--band', *band, '--jobs', str(args.jobs), *tables, *files]
        if args.before:
            commands['earlier merivon-measure'] = [args.before, '--band', *band, *files]
        # Every file read once before timing: all runs find them in the page cache.
        timed([reference, *band, *files])
        load_before = os.getloadavg()
        times = {name: [] for name in commands}
        outputs = {}
        for _ in range(args.runs):
            for name, command in commands.items():
                seconds, run = timed(command)
                if run.returncode != 0:
                    sys.exit(f'{name} failed: {run.stderr.decode(errors="replace")}')
                times[name].append(seconds)
                outputs.setdefault(name, set()).add(run.stdout)
        load_after = os.getloadavg()
    finally:
        shutil.rmtree(folder)

    print(f'{args.pictures} grey BMPs of {WIDTH} x {HEIGHT}, {args.runs} alternating runs, '
          f'load average {load_before[0]:.1f} before, {load_after[0]:.1f} after')
    medians = {name: statistics.median(t) for name, t in times.items()}
    for name, t in times.items():
        print(f'{medians[name]:8.2f} s median ({min(t):.2f} to {max(t):.2f})  {name}')
    one = medians['merivon-measure --jobs 1']
    print(f'one job / plain OpenCV: {one / medians["plain OpenCV (read grey, inRange, countNonZero)"]:.2f}x')
    print(f'one job / {args.jobs} jobs: {one / medians[f"merivon-measure --jobs {args.jobs}"]:.2f}x')
    print(f'one job with the particle tables / without: '
          f'{medians["merivon-measure --jobs 1 --particles"] / one:.2f}x')
    many = medians[f'merivon-measure --jobs {args.jobs}']
    print(f'{args.jobs} jobs with the particle tables / without: '
          f'{medians[f"merivon-measure --jobs {args.jobs} --particles"] / many:.2f}x')
    csv = {name: outs for name, outs in outputs.items() if name.startswith('merivon')}
    every = set().union(*csv.values())
    print('CSV of every merivon-measure run byte-identical:', 'yes' if len(every) == 1 else 'NO')
    return 0 if len(every) == 1 else 1


if __name__ == '__main__':
    sys.exit(main())
