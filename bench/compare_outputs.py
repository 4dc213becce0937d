#!/usr/bin/python3
"""Gates the same tracks with two builds of `hushling` and tells how far their outputs lie apart.

Usage: compare_outputs.py REFERENCE NEW CASE... [--work DIR] [--limit DB] [--listen] [--cpus LIST]
                          [-- GATE-ARGUMENTS...]

  REFERENCE, NEW  two `hushling` binaries (e.g. a release build of the commit a branch started from, and the
                  branch's own)
  CASE            a folder of audio files, or a corpus case (its mix/ folder is taken)
  --work          where the outputs go (default: a temporary folder, removed afterwards)
  --limit         the largest residual a file may have, dB (default -100)
  --listen        compare what the gate takes out instead (`hushling gate --listen`)
  --cpus          run both under `taskset -c LIST`
  GATE-ARGUMENTS  given to both runs of `hushling gate` (e.g. --set "Tom 1:clean=100")

For every output file: the residual, the energy of the difference over the energy of the reference's output,
in dB (-inf when they are equal); and whether the --hits files and the summary lines are identical. Exits 1
when a file is above the limit, a hits file or a summary differs, or the two runs wrote different files.

A session as a real one sounds (trimmed, with a noise floor, hum, at 48 kHz) from a corpus case:
  CORPUS/tools/make_session.py CORPUS/groove /tmp/session --trim -12 --noise-db -72 --hum-db -70 --rate 48000
"""
import argparse, math, os, shutil, subprocess, sys, tempfile

import numpy as np
import soundfile as sf

AUDIO = ('.wav', '.flac', '.aif', '.aiff', '.ogg')


def inputs_of(case):
    folder = os.path.join(case, 'mix') if os.path.isdir(os.path.join(case, 'mix')) else case
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.lower().endswith(AUDIO))
    if not files:
        raise SystemExit(f'no audio files in {folder}')
    return files


def gate(binary, files, out, extra, cpus, listen):
    cmd = ([ 'taskset', '-c', cpus ] if cpus else []) + [binary, 'gate', '--quiet', '-o', os.path.join(out, 'gated'),
                                                         '--hits', os.path.join(out, 'hits.csv')]
    if listen:
        cmd.append('--listen')
    p = subprocess.run(cmd + extra + ['--'] + files, capture_output=True, text=True)
    if p.returncode != 0:
        raise SystemExit(f'{binary} failed ({p.returncode}):\n{p.stderr[-2000:]}')
    return p.stdout


def residual_db(reference, new):
    a, ra = sf.read(reference, dtype='float64', always_2d=True)
    b, rb = sf.read(new, dtype='float64', always_2d=True)
    if ra != rb or a.shape != b.shape:
        return None, f'{a.shape[0]} x {a.shape[1]} at {ra} Hz against {b.shape[0]} x {b.shape[1]} at {rb} Hz'
    difference = float(np.sum((b - a) ** 2))
    energy = float(np.sum(a ** 2))
    if difference == 0.0:
        return -math.inf, ''
    if energy == 0.0:
        return math.inf, 'the reference is silent'
    return 10.0 * math.log10(difference / energy), ''


def compare_case(args, case, work):
    files = inputs_of(case)
    name = os.path.basename(os.path.normpath(case))
    runs = {}
    for which, binary in (('reference', args.reference), ('new', args.new)):
        out = os.path.join(work, name, which)
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        runs[which] = (out, gate(binary, files, out, args.gate_args, args.cpus, args.listen))

    ok = True
    ref_dir, new_dir = (os.path.join(runs[w][0], 'gated') for w in ('reference', 'new'))
    ref_files, new_files = sorted(os.listdir(ref_dir)), sorted(os.listdir(new_dir))
    print(f'\n{name} ({len(files)} tracks)\n')
    print('| file | residual dB | |')
    print('| --- | ---: | --- |')
    if ref_files != new_files:
        ok = False
        print(f'| (files) | | the two runs wrote different files: {ref_files} against {new_files} |')
    worst = -math.inf
    for f in ref_files:
        if f not in new_files:
            continue
        r, why = residual_db(os.path.join(ref_dir, f), os.path.join(new_dir, f))
        passed = r is not None and r <= args.limit
        ok = ok and passed
        if r is not None:
            worst = max(worst, r)
        shown = 'n/a' if r is None else ('-inf' if r == -math.inf else f'{r:.1f}')
        print(f'| {f} | {shown} | {"ok" if passed else "ABOVE THE LIMIT"}{"; " + why if why else ""} |')

    with open(os.path.join(runs['reference'][0], 'hits.csv'), 'rb') as a, open(os.path.join(runs['new'][0], 'hits.csv'), 'rb') as b:
        hits_same = a.read() == b.read()
    summaries_same = runs['reference'][1] == runs['new'][1]
    ok = ok and hits_same and summaries_same
    print(f'\nhits: {"identical" if hits_same else "DIFFERENT"}; summary lines: {"identical" if summaries_same else "DIFFERENT"}; '
          f'worst residual {"-inf" if worst == -math.inf else f"{worst:.1f}"} dB (limit {args.limit:g})')
    if not summaries_same:
        print('reference:\n' + runs['reference'][1] + 'new:\n' + runs['new'][1])
    return ok


def main():
    argv = sys.argv[1:]
    gate_args = []
    if '--' in argv:
        gate_args = argv[argv.index('--') + 1:]
        argv = argv[:argv.index('--')]
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('reference')
    ap.add_argument('new')
    ap.add_argument('cases', nargs='+')
    ap.add_argument('--work')
    ap.add_argument('--limit', type=float, default=-100.0)
    ap.add_argument('--listen', action='store_true')
    ap.add_argument('--cpus')
    args = ap.parse_args(argv)
    args.gate_args = gate_args

    work = args.work or tempfile.mkdtemp(prefix='hushling-compare-')
    try:
        results = [compare_case(args, case, work) for case in args.cases]
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print('\nall within the limit, hits identical' if all(results) else '\nSOME OUTPUTS DIFFER')
    return 0 if all(results) else 1


if __name__ == '__main__':
    sys.exit(main())
