#!/usr/bin/python3
# SPDX-License-Identifier: BSD-3-Clause
"""How far each step of the COLMAP continuation moves the exported model, run by hand (never in
CI: it needs the colmap program).

  Continuation_steps.py [--colmap PROGRAM] [--fourth-offset PX] [--keep DIR]
                        VISTREL_CALIBRATE TRIPLET_FOLDER...

For each triplet folder (view1.bmp, view2.bmp, view3.bmp and the true cameras.txt, as under
samples/) the refined model is exported with `--refine --colmap`, a fourth picture is made from
view 2 turned by 5 degrees about the model's principal point (as ColmapContinuation makes it), and
COLMAP's steps run one at a time, each from the previous one's model:

  ours          the export as written
  ba-alone      bundle_adjuster on the export alone (three views, our points), with each of its
                option sets below (default: focal length and radial term free, principal point
                held; COLMAP's loss is plain squares)
  own solver    the export alone adjusted by a small solver of this script (focal length free,
                principal point held), plain squares and the Cauchy loss of a few scales: plain
                squares must land on ba-alone when COLMAP reads the files as we mean them
  registered    feature_extractor, exhaustive_matcher, image_registrator (the fourth picture)
  triangulated  point_triangulator (its new points)
  ba-all        bundle_adjuster over all four
  filtered L    point_filtering --max_reproj_error L of the triangulated model, then ba-L: adjusted
  ba-3-new      the triangulated model without the fourth picture (image_deleter), adjusted: the
                new points' pull on the three views without the fourth's observations

For each model: the change of the three relative rotations against ours (views 1-2, 2-3, 1-3,
degrees), the focal length and radial term, the same rotations' errors against the true cameras
(so whether COLMAP moves towards or away from them), and the points with their mean
reprojection errors. Before the steps, the keypoints COLMAP's own extractor finds on view 1 are
compared with ours (the median offset, ours less COLMAP's, of the features both find at one place,
scale and angle): the frames agree when it is a small fraction of a pixel. --fourth-offset moves
the fourth picture's keypoints by that many pixels in x and y before matching (to see whether an
offset between the frames moves the model); --keep works in DIR and keeps every model."""
import argparse
import math
import os
import shutil
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

TURN = 5.0  # degrees, the fourth picture's turn, as the test's


def run(command):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    if done.returncode != 0:
        sys.exit(f"{' '.join(command)} failed:\n{done.stdout.decode(errors='replace')[-1500:]}")
    return done.stdout.decode(errors="replace")


def rotation(q):
    w, x, y, z = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                     [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                     [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]])


def angle(a, b):
    c = (np.trace(a.T @ b) - 1) / 2
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def read_text_model(folder):
    """camera parameters, {name: (R, t)}, number of points."""
    with open(os.path.join(folder, "cameras.txt")) as f:
        camera = [line.split() for line in f if line.strip() and not line.startswith("#")][0]
    params = [float(v) for v in camera[4:]]
    images = {}
    with open(os.path.join(folder, "images.txt")) as f:
        lines = [line for line in f if not line.startswith("#")]
    for k in range(0, len(lines), 2):
        words = lines[k].split()
        if len(words) < 10:
            continue
        images[words[9]] = (rotation([float(v) for v in words[1:5]]),
                            np.array([float(v) for v in words[5:8]]))
    with open(os.path.join(folder, "points3D.txt")) as f:
        rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
    errors = np.array([float(r[7]) for r in rows])
    return params, images, errors


def read_model(colmap, folder, scratch):
    """A model folder as COLMAP reads it (the binary files first), through model_converter."""
    text = os.path.join(scratch, "text-" + os.path.basename(folder))
    os.makedirs(text, exist_ok=True)
    run([colmap, "model_converter", "--input_path", folder, "--output_path", text,
         "--output_type", "TXT"])
    return read_text_model(text)


def read_truth(path):
    rotations = {}
    with open(path) as f:
        name = None
        for line in f:
            words = line.split()
            if words and words[0] == "view":
                name = words[2]
            elif words and words[0] == "R":
                rotations[name] = np.array([float(v) for v in words[1:10]]).reshape(3, 3)
    return rotations


PAIRS = (("view1.bmp", "view2.bmp"), ("view2.bmp", "view3.bmp"), ("view1.bmp", "view3.bmp"))


def relative(rotations, a, b):
    return rotations[b] @ rotations[a].T


def cubic_weights(t):
    """OpenCV's bicubic kernel (a = -0.75) at the four taps around a fraction t."""
    a = -0.75
    x = np.stack([t + 1, t, 1 - t, 2 - t])
    near = ((a + 2) * x - (a + 3)) * x * x + 1
    far = ((a * x - 5 * a) * x + 8 * a) * x - 4 * a
    return np.where(x <= 1, near, far)


def turned(picture, centre, degrees):
    """The picture turned by degrees (counter-clockwise on the screen, as OpenCV's
    getRotationMatrix2D) about centre, in pixels whose centres are at integers, bicubic, black
    outside: what ColmapContinuation makes with warpAffine."""
    h, w = picture.shape[:2]
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    # getRotationMatrix2D maps a source pixel to its destination; sampling takes the inverse.
    forward = np.array([[c, s, (1 - c) * centre[0] - s * centre[1]],
                        [-s, c, s * centre[0] + (1 - c) * centre[1]], [0, 0, 1]])
    inverse = np.linalg.inv(forward)
    ys, xs = np.mgrid[0:h, 0:w].astype(float)
    sx = inverse[0, 0] * xs + inverse[0, 1] * ys + inverse[0, 2]
    sy = inverse[1, 0] * xs + inverse[1, 1] * ys + inverse[1, 2]
    x0, y0 = np.floor(sx).astype(int), np.floor(sy).astype(int)
    wx, wy = cubic_weights(sx - x0), cubic_weights(sy - y0)
    out = np.zeros(picture.shape, float)
    source = picture.astype(float)
    for j in range(4):
        for i in range(4):
            xi, yi = x0 + i - 1, y0 + j - 1
            inside = (xi >= 0) & (xi < w) & (yi >= 0) & (yi < h)
            sample = source[np.clip(yi, 0, h - 1), np.clip(xi, 0, w - 1)]
            weight = (wx[i] * wy[j] * inside)[..., None]
            out += weight * sample
    return np.clip(np.round(out), 0, 255).astype(np.uint8)


def keypoints(database, image_id):
    with sqlite3.connect(database) as db:
        rows, cols, data = db.execute("SELECT rows, cols, data FROM keypoints WHERE image_id = ?",
                                      (image_id,)).fetchone()
    return np.frombuffer(data, np.float32).reshape(rows, cols)


def keypoint_offset(colmap, ours_database, view, scratch):
    """Median (x, y) of ours less COLMAP's own for the features both find on one picture at one
    place (within 0.5 px), scale (10 %) and angle (0.1 rad), and how many."""
    own = os.path.join(scratch, "own")
    os.makedirs(os.path.join(own, "images"))
    shutil.copy(view, os.path.join(own, "images", "view1.bmp"))
    database = os.path.join(own, "database.db")
    run([colmap, "feature_extractor", "--database_path", database, "--image_path",
         os.path.join(own, "images"), "--SiftExtraction.use_gpu", "0"])
    theirs, ours = keypoints(database, 1), keypoints(ours_database, 1)
    dx, dy = [], []
    for p in theirs:
        d = np.hypot(ours[:, 0] - p[0], ours[:, 1] - p[1])
        k = int(np.argmin(d))
        q = ours[k]
        scale = math.hypot(p[2], p[4]) / math.hypot(q[2], q[4])
        turn = math.remainder(math.atan2(p[4], p[2]) - math.atan2(q[4], q[2]), 2 * math.pi)
        if d[k] < 0.5 and abs(scale - 1) < 0.1 and abs(turn) < 0.1:
            dx.append(q[0] - p[0])
            dy.append(q[1] - p[1])
    return statistics.median(dx), statistics.median(dy), len(dx)


def report(label, model, ours, truth):
    params, images, errors = model
    change = [angle(relative(ours[1], a, b), relative({n: r for n, (r, _) in images.items()}, a, b))
              for a, b in PAIRS]
    error = [angle(relative(truth, a, b), relative({n: r for n, (r, _) in images.items()}, a, b))
             for a, b in PAIRS]
    radial = f"{params[3]:+.5f}" if len(params) > 3 else "   -    "
    print(f"  {label:<22} change {change[0]:.3f} {change[1]:.3f} {change[2]:.3f}  "
          f"focal {params[0]:7.1f} k {radial}  truth error {error[0]:.3f} {error[1]:.3f} "
          f"{error[2]:.3f}  images {len(images)} points {len(errors)}, errors median "
          f"{np.median(errors):.3f} mean {np.mean(errors):.3f} max {np.max(errors):.2f} px")


def observations(folder):
    """The three-view model's camera, poses, points and observations, from its text files."""
    params, images, _ = read_text_model(folder)
    names = sorted(images)
    points, seen = {}, []
    with open(os.path.join(folder, "points3D.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                words = line.split()
                points[int(words[0])] = [float(v) for v in words[1:4]]
    with open(os.path.join(folder, "images.txt")) as f:
        lines = [line for line in f if not line.startswith("#")]
    for k in range(0, len(lines), 2):
        view = names.index(lines[k].split()[9])
        row = np.array([float(v) for v in lines[k + 1].split()]).reshape(-1, 3)
        for x, y, point in row:
            if point >= 0:
                seen.append((view, int(point), x, y))
    ids = sorted(points)
    index = {pid: i for i, pid in enumerate(ids)}
    obs = np.array([(v, index[p], x, y) for v, p, x, y in seen])
    return params, [images[n] for n in names], np.array([points[i] for i in ids]), obs, names


def rodrigues(w):
    theta = np.linalg.norm(w)
    if theta < 1e-15:
        return np.eye(3)
    k = w / theta
    K = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return np.eye(3) + math.sin(theta) * K + (1 - math.cos(theta)) * K @ K


def own_adjustment(folder, loss_scale=None):
    """The exported model adjusted by a small Gauss-Newton of our own: view 1 held, the focal
    length, the other poses and the points free, the principal point held, as COLMAP's adjuster
    does; plain squares, or the Cauchy loss of that scale (as iteratively reweighted squares,
    whose fixed point is the robust fit's). Returns the relative rotations and the focal length:
    plain squares reproduce COLMAP's result on the same files when both read the same model."""
    params, poses, X, obs, names = observations(folder)
    f, cx, cy = params[:3]
    R = [r for r, _ in poses]
    t = [tt.copy() for _, tt in poses]
    view, point = obs[:, 0].astype(int), obs[:, 1].astype(int)
    seen = obs[:, 2:4]

    def residuals(R, t, f, X):
        out = np.empty_like(seen)
        for v in range(3):
            m = view == v
            c = X[point[m]] @ R[v].T + t[v]
            out[m] = f * c[:, :2] / c[:, 2:3] + [cx, cy] - seen[m]
        return out

    n = len(X)
    for _ in range(1000):
        r = residuals(R, t, f, X)
        weight = np.ones(len(r)) if loss_scale is None else \
            1 / (1 + (r * r).sum(1) / loss_scale ** 2)
        # Jacobian by differences: 13 camera columns (views 2, 3: turn, shift; the focal length),
        # and each point's 3 columns, all points at once (a point moves its residuals only).
        h = 1e-6
        cams = []
        for v in (1, 2):
            for k in range(3):
                w = np.zeros(3)
                w[k] = h
                R2 = list(R)
                R2[v] = rodrigues(w) @ R[v]
                cams.append((residuals(R2, t, f, X) - r) / h)
            for k in range(3):
                t2 = [tt.copy() for tt in t]
                t2[v][k] += h
                cams.append((residuals(R, t2, f, X) - r) / h)
        cams.append((residuals(R, t, f * (1 + h), X) - r) / (f * h))
        Jc = np.stack(cams, 2)  # observation, 2, 13
        Jp = []
        for k in range(3):
            X2 = X.copy()
            X2[:, k] += h
            Jp.append((residuals(R, t, f, X2) - r) / h)
        Jp = np.stack(Jp, 2)  # observation, 2, 3
        # The normal equations with the points eliminated (each point's 3 x 3 block).
        w = weight[:, None, None]
        A = np.einsum("oai,oaj->ij", Jc * w, Jc)
        gc = np.einsum("oai,oa->i", Jc * w, r)
        B = np.zeros((n, 3, 3))
        E = np.zeros((n, 13, 3))
        gp = np.zeros((n, 3))
        np.add.at(B, point, np.einsum("oai,oaj->oij", Jp * w, Jp))
        np.add.at(E, point, np.einsum("oai,oaj->oij", Jc * w, Jp))
        np.add.at(gp, point, np.einsum("oai,oa->oi", Jp * w, r))
        Binv = np.linalg.inv(B)
        EB = np.einsum("nij,njk->nik", E, Binv)
        S = A - np.einsum("nij,nkj->ik", EB, E)
        rhs = -gc + np.einsum("nij,nj->i", EB, gp)
        dc = np.linalg.solve(S + 1e-12 * np.eye(13) * np.trace(S), rhs)
        dp = np.einsum("nij,nj->ni", Binv, -gp - np.einsum("nij,i->nj", E, dc))
        step = np.concatenate([dc, dp.reshape(-1)])
        for i, v in enumerate((1, 2)):
            R[v] = rodrigues(step[6 * i:6 * i + 3]) @ R[v]
            t[v] = t[v] + step[6 * i + 3:6 * i + 6]
        f += step[12]
        X = X + step[13:].reshape(n, 3)
        # Converged when a step moves the cameras by under a nanoradian and the focal length by
        # under a millionth of a pixel (the valley along the focal length is slow to descend).
        if np.abs(step[:12]).max() < 1e-9 and abs(step[12]) < 1e-6:
            break
    return {name: R[k] for k, name in enumerate(names)}, f


def report_own(label, rotations, focal, ours, truth):
    change = [angle(relative(ours[1], a, b), relative(rotations, a, b)) for a, b in PAIRS]
    error = [angle(relative(truth, a, b), relative(rotations, a, b)) for a, b in PAIRS]
    print(f"  {label:<22} change {change[0]:.3f} {change[1]:.3f} {change[2]:.3f}  "
          f"focal {focal:7.1f}             truth error {error[0]:.3f} {error[1]:.3f} "
          f"{error[2]:.3f}")


def adjust(colmap, source, target, options):
    os.makedirs(target)
    run([colmap, "bundle_adjuster", "--input_path", source, "--output_path", target] + options)


BA_VARIANTS = (
    ("default", []),
    ("focal held", ["--BundleAdjustment.refine_focal_length", "0"]),
    ("focal, k held", ["--BundleAdjustment.refine_focal_length", "0",
                       "--BundleAdjustment.refine_extra_params", "0"]),
    ("default, 1000 iter.", ["--BundleAdjustment.max_num_iterations", "1000"]),
)


def shift_keypoints(database, image_id, offset):
    """Moves one image's keypoints by offset pixels in x and y (an experiment on the frames)."""
    rows = keypoints(database, image_id).copy()
    rows[:, :2] += offset
    with sqlite3.connect(database) as db:
        db.execute("UPDATE keypoints SET data = ? WHERE image_id = ?", (rows.tobytes(), image_id))


def continue_triplet(colmap, calibrate, triplet, scratch, fourth_offset):
    print(os.path.basename(os.path.normpath(triplet)))
    images = os.path.join(scratch, "images")
    model = os.path.join(scratch, "model")
    os.makedirs(images)
    views = [os.path.join(triplet, f"view{k}.bmp") for k in (1, 2, 3)]
    for view in views:
        shutil.copy(view, images)
    print("  " + run([calibrate] + views + ["--refine", "--colmap", model, "--quiet"]).strip())
    database = os.path.join(model, "database.db")
    truth = read_truth(os.path.join(triplet, "cameras.txt"))
    ours_model = read_model(colmap, model, scratch)
    ours = (ours_model[0], {n: r for n, (r, _) in ours_model[1].items()})
    dx, dy, n = keypoint_offset(colmap, database, views[0], scratch)
    print(f"  keypoints on view 1, ours less COLMAP's own: median {dx:+.3f}, {dy:+.3f} px "
          f"({n} features)")
    report("ours", ours_model, ours, truth)
    for name, options in BA_VARIANTS:
        target = os.path.join(scratch, "alone-" + name.replace(" ", "").replace(",", ""))
        adjust(colmap, model, target, options)
        report("ba-alone " + name, read_model(colmap, target, scratch), ours, truth)

    text = os.path.join(scratch, "text-model")
    report_own("own solver, squares", *own_adjustment(text), ours, truth)
    for scale in (0.05, 0.08, 0.1, 0.12, 0.15):
        report_own(f"own solver, Cauchy {scale}", *own_adjustment(text, scale), ours, truth)

    params = ours_model[0]
    middle = np.asarray(Image.open(views[1]).convert("RGB"))
    fourth = turned(middle, (params[1] - 0.5, params[2] - 0.5), TURN)
    Image.fromarray(fourth).save(os.path.join(images, "view4.png"))
    run([colmap, "feature_extractor", "--database_path", database, "--image_path", images,
         "--SiftExtraction.use_gpu", "0", "--ImageReader.existing_camera_id", "1"])
    if fourth_offset:
        shift_keypoints(database, 4, fourth_offset)
        print(f"  the fourth picture's keypoints moved by {fourth_offset:+} px")
    run([colmap, "exhaustive_matcher", "--database_path", database, "--SiftMatching.use_gpu", "0"])
    registered = os.path.join(scratch, "registered")
    os.makedirs(registered)
    run([colmap, "image_registrator", "--database_path", database, "--input_path", model,
         "--output_path", registered])
    report("registered", read_model(colmap, registered, scratch), ours, truth)
    triangulated = os.path.join(scratch, "triangulated")
    os.makedirs(triangulated)
    run([colmap, "point_triangulator", "--database_path", database, "--image_path", images,
         "--input_path", registered, "--output_path", triangulated])
    report("triangulated", read_model(colmap, triangulated, scratch), ours, truth)
    for name, options in BA_VARIANTS:
        target = os.path.join(scratch, "all-" + name.replace(" ", "").replace(",", ""))
        adjust(colmap, triangulated, target, options)
        report("ba-all " + name, read_model(colmap, target, scratch), ours, truth)
    for limit in ("1", "0.5", "0.4", "0.3", "0.25", "0.2", "0.15", "0.1"):
        filtered = os.path.join(scratch, "filtered" + limit)
        os.makedirs(filtered)
        run([colmap, "point_filtering", "--input_path", triangulated, "--output_path", filtered,
             "--max_reproj_error", limit])
        report(f"filtered {limit} px", read_model(colmap, filtered, scratch), ours, truth)
        for name, options in BA_VARIANTS[:2]:
            target = os.path.join(scratch, f"filtered{limit}-" + name.replace(" ", ""))
            adjust(colmap, filtered, target, options)
            report(f"ba-{limit} " + name, read_model(colmap, target, scratch), ours, truth)
    # The new points without the fourth picture's observations.
    three = os.path.join(scratch, "three")
    os.makedirs(three)
    names = os.path.join(scratch, "delete.txt")
    with open(names, "w") as f:
        f.write("view4.png\n")
    run([colmap, "image_deleter", "--input_path", triangulated, "--output_path", three,
         "--image_names_path", names])
    report("triangulated - view 4", read_model(colmap, three, scratch), ours, truth)
    for name, options in BA_VARIANTS[:2]:
        target = os.path.join(scratch, "three-" + name.replace(" ", "").replace(",", ""))
        adjust(colmap, three, target, options)
        report("ba-3-new " + name, read_model(colmap, target, scratch), ours, truth)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--colmap", default="colmap")
    parser.add_argument("--fourth-offset", type=float, default=0,
                        help="move the fourth picture's keypoints by this in x and y")
    parser.add_argument("--keep", help="work in this folder (made) and keep it")
    parser.add_argument("calibrate")
    parser.add_argument("triplets", nargs="+")
    args = parser.parse_args()
    calibrate = os.path.realpath(args.calibrate)
    for triplet in args.triplets:
        if args.keep:
            scratch = os.path.join(args.keep, os.path.basename(os.path.normpath(triplet)))
            os.makedirs(scratch)
            continue_triplet(args.colmap, calibrate, triplet, scratch, args.fourth_offset)
            continue
        with tempfile.TemporaryDirectory() as scratch:
            continue_triplet(args.colmap, calibrate, triplet, scratch, args.fourth_offset)


if __name__ == "__main__":
    main()
