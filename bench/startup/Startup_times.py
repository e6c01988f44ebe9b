#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Median wall time of a command over runs, each run alone: Startup_times.py RUNS COMMAND...
The runs of two programs alternate when several commands are given, separated by '--'."""
import statistics
import subprocess
import sys
import time

runs = int(sys.argv[1])
commands, current = [], []
for word in sys.argv[2:] + ['--']:
    if word == '--':
        if current:
            commands.append(current)
        current = []
    else:
        current.append(word)
times = [[] for _ in commands]
for _ in range(runs):
    for k, command in enumerate(commands):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[k].append(1000 * (time.perf_counter() - start))
for command, t in zip(commands, times):
    print(f"{statistics.median(t):8.1f} ms median, {min(t):8.1f} min  {' '.join(command)}")
