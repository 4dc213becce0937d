#!/usr/bin/python3
"""The hand edits a careful engineer makes from the truth, and what they do.

Usage: edits_from_truth.py HUSHLING CASE_DIR WORK [--name NAME] [--corpus DIR]

Gates CASE_DIR/mix/*.flac with `hushling gate --hits`, then writes the edits
an engineer makes who knows the truth (CASE_DIR/truth.csv): every own hit no
kept hit answers (one to one within 25 ms, as the corpus's scorer matches)
added, every kept hit that answers none refused. Gates again with `--edits`
and prints, per track, the kept hits' F at 25 ms before and after, the edits,
and how many verdicts the edits did not name changed: a hit of the first run
that no edit names (a refusal names the hit at its time, an add the hits
within 10 ms of the hit it gave) whose verdict differs in the second, is
gone, or a hit of the second run no edit made that the first did not have.

One line per track for bench/report.py:
  truth case="NAME" track="T" f_before=.. f_after=.. adds=N refuses=N changed=N
then `truth case="NAME" tracks=N converged=N changed=N` for the case.
Needs the corpus's scorer (DIR/tools, else beside the case or in
$HUSHLING_CORPUS/tools) and Debian's python3-numpy.
"""
import argparse, csv, importlib.util, io, contextlib, os, subprocess, sys

TOLERANCE = 0.025   # the scorer's matching distance, s
REFUSED_AT = 0.0002  # a refusal names the hit at its time (the hits file keeps 0.1 ms)
ADD_TAKES = 0.010   # an added hit takes the place of a found hit this near
SAME_HIT = 0.0005   # a hit of both runs at one place


def scorer(case_dir, corpus_dir=None):
    for corpus in [corpus_dir or '', os.path.dirname(os.path.abspath(case_dir)), os.environ.get('HUSHLING_CORPUS', '')]:
        path = os.path.join(corpus, 'tools', 'score_onsets.py')
        if os.path.isfile(path):
            found = importlib.util.spec_from_file_location('score_onsets', path)
            mod = importlib.util.module_from_spec(found)
            found.loader.exec_module(mod)
            return mod
    raise SystemExit(f'no corpus scorer (tools/score_onsets.py) beside {case_dir} or in $HUSHLING_CORPUS')


def f_score(mod, case_dir, track, times, work):
    path = os.path.join(work, 'det.txt')
    with open(path, 'w') as f:
        f.writelines(f'{t:.6f}\n' for t in times)
    saved, buf = sys.argv, io.StringIO()
    try:
        sys.argv = ['score_onsets', case_dir, track, path, str(TOLERANCE * 1000)]
        with contextlib.redirect_stdout(buf):
            mod.main()
    finally:
        sys.argv = saved
    return float(buf.getvalue().split('F=')[1].split()[0])


def gate(hushling, files, work, label, edits=None):
    hits = os.path.join(work, f'hits-{label}.csv')
    cmd = [hushling, 'gate', '--quiet', '-o', os.path.join(work, f'gated-{label}'), '--hits', hits]
    if edits:
        cmd += ['--edits', edits]
    p = subprocess.run(cmd + files, capture_output=True, text=True)
    if p.returncode != 0:
        raise SystemExit(f'hushling gate ({label}) failed ({p.returncode}):\n{p.stdout[-2000:]}\n{p.stderr[-2000:]}')
    out = {}
    for r in csv.DictReader(open(hits)):
        out.setdefault(r['track'], []).append((float(r['seconds']), r['verdict'], r['by_hand'] == '1'))
    return out


def own_hits(case_dir, track):
    rows = csv.DictReader(open(os.path.join(case_dir, 'truth.csv')))
    return sorted(float(r['time_s']) for r in rows if track in r['tracks'].split(';'))


def match(truth, kept):
    """The scorer's matching: per own hit in time order, the nearest kept hit
    within the tolerance that no earlier one took. Returns the own hits
    unanswered and the kept hits that answer none."""
    used = [False] * len(kept)
    missed = []
    for t in truth:
        near = [j for j, k in enumerate(kept) if not used[j] and abs(k - t) <= TOLERANCE]
        if near:
            used[min(near, key=lambda j: abs(kept[j] - t))] = True
        else:
            missed.append(t)
    return missed, [k for j, k in enumerate(kept) if not used[j]]


def changed_verdicts(first, second, refuses):
    """Verdicts the edits did not name that differ between the runs: each
    hit of the first run paired with the nearest of the second at its place."""
    made = [s for s, _, hand in second if hand]
    named = lambda t: any(abs(t - r) <= REFUSED_AT for r in refuses) or any(abs(t - m) <= ADD_TAKES for m in made)
    paired = [False] * len(second)
    changed = 0
    for t, verdict, _ in first:
        near = [j for j, (s, _, _) in enumerate(second) if not paired[j] and abs(s - t) <= SAME_HIT]
        twin = min(near, key=lambda j: abs(second[j][0] - t)) if near else None
        if twin is not None:
            paired[twin] = True
        if not named(t) and (twin is None or second[twin][1] != verdict):
            changed += 1
    changed += sum(1 for j, (s, _, hand) in enumerate(second) if not paired[j] and not hand and not named(s))
    return changed


def measure(hushling, case, work, mod):
    """The edits from the truth on one case: per track (track, F before, F after, adds, refusals, verdicts
    changed that the edits did not name), in file order."""
    os.makedirs(work, exist_ok=True)
    mix = os.path.join(case, 'mix')
    files = sorted(os.path.join(mix, f) for f in os.listdir(mix) if f.endswith('.flac'))
    tracks = [os.path.splitext(os.path.basename(f))[0] for f in files]

    first = gate(hushling, files, work, 'first')
    edits, plan = [], {}
    for t in tracks:
        kept = [s for s, v, _ in first.get(t, []) if v == 'kept']
        missed, false = match(own_hits(case, t), kept)
        plan[t] = (kept, missed, false)
        edits += [(t, s, 'add') for s in missed] + [(t, s, 'refuse') for s in false]
    path = os.path.join(work, 'edits.csv')
    with open(path, 'w', newline='') as f:
        w = csv.writer(f)
        w.writerow(['track', 'seconds', 'action'])
        w.writerows((t, f'{s:.4f}', action) for t, s, action in edits)
    second = gate(hushling, files, work, 'second', path) if edits else first

    rows = []
    for t in tracks:
        kept, missed, false = plan[t]
        after = [s for s, v, _ in second.get(t, []) if v == 'kept']
        rows.append((t, f_score(mod, case, t, kept, work), f_score(mod, case, t, after, work), len(missed), len(false),
                     changed_verdicts(first.get(t, []), second.get(t, []), false)))
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('hushling')
    ap.add_argument('case')
    ap.add_argument('work')
    ap.add_argument('--name')
    ap.add_argument('--corpus')
    a = ap.parse_args()
    name = a.name or os.path.basename(os.path.abspath(a.case))
    rows = measure(a.hushling, a.case, a.work, scorer(a.case, a.corpus))
    for t, before, after, adds, refuses, changed in rows:
        print(f'truth case="{name}" track="{t}" f_before={before:.3f} f_after={after:.3f} adds={adds} '
              f'refuses={refuses} changed={changed}', flush=True)
    print(f'truth case="{name}" tracks={len(rows)} converged={sum(1 for r in rows if r[2] >= 0.9995)} '
          f'changed={sum(r[5] for r in rows)}')


if __name__ == '__main__':
    main()
