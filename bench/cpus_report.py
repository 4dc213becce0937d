#!/usr/bin/python3
"""The whole tool on the CPUs an engineer's machine gives it: `hushling gate` on the corpus groove beside aubio and
the floor, in one alternating run on two CPUs; how it scales over 1, 2, 4 and 8 CPUs; its peak memory per
track-minute up to four minutes; and the renderer's CPU per track.

Usage: cpus_report.py BUILD_DIR [--corpus DIR] [--case DIR] [--work DIR] [--cpus LIST] [--runs N]

  BUILD_DIR  the release build (hushling, bench/hushling_bench)
  --case     another case for the side-by-side run and the scaling: a folder of audio files, or one whose mix/
             holds them (default: the corpus's groove)
  --cpus     the two CPUs of the side-by-side run (default: the first two this process may use)
  --runs     turns of each in the alternating run (default 5)

Every command runs under `taskset -c`, so the process sees only the CPUs it is given, as in a container or a CI job.
Wall times are medians; CPU is user + system of the process and its children. The floor is what any tool that gates
these files must spend: decoding the seven FLACs, encoding seven outputs at FLAC level 5, and a 2048-point real
transform every 512 samples over all of it (`hushling_bench floor`). report.py runs this as its section 6; alone,
it writes WORK/cpus/report.md.
"""
import argparse, os, re, statistics, subprocess, sys, time

TRACKS = ['Kick In', 'Snare Top', 'Snare Bottom', 'Tom 1', 'Tom 2', 'Tom 3', 'Floor Tom']


def measured(cmd, cpus):
    """Runs a command held to `cpus` under /usr/bin/time; (wall s, CPU s, peak RSS bytes, stdout)."""
    start = time.perf_counter()
    p = subprocess.run(['/usr/bin/time', '-f', 'rusage %e %U %S %M', 'taskset', '-c', cpus, *cmd],
                       capture_output=True, text=True)
    wall = time.perf_counter() - start
    if p.returncode != 0:
        raise SystemExit(f'{" ".join(cmd)} failed ({p.returncode}):\n{p.stderr[-2000:]}')
    m = re.findall(r'rusage (\S+) (\S+) (\S+) (\d+)', p.stderr)[-1]
    return wall, float(m[1]) + float(m[2]), int(m[3]) * 1024, p.stdout


def allowed_cpus():
    return sorted(os.sched_getaffinity(0))


def cpu_list(cpus):
    return ','.join(str(c) for c in cpus)


def decoded_bytes(files):
    import soundfile as sf
    return sum(sf.info(f).frames * sf.info(f).channels * 4 for f in files)


def kv(line):
    return {k: float(v) for k, v in re.findall(r'(\w+)=([-\d.]+)', line)}


def looped_case(groove_files, minutes, folder):
    """The groove's tracks looped to `minutes` each, as 24-bit FLAC (made once)."""
    import numpy as np, soundfile as sf
    os.makedirs(folder, exist_ok=True)
    out = []
    for f in groove_files:
        target = os.path.join(folder, os.path.basename(f))
        out.append(target)
        if os.path.exists(target):
            continue
        x, rate = sf.read(f, dtype='int32')
        n = int(round(minutes * 60 * rate))
        sf.write(target, np.concatenate([x] * (n // len(x) + 1))[:n], rate, subtype='PCM_24')
    return out


def case_files(case):
    folder = os.path.join(case, 'mix') if os.path.isdir(os.path.join(case, 'mix')) else case
    return sorted(os.path.join(folder, f) for f in os.listdir(folder)
                  if f.lower().endswith(('.wav', '.flac', '.aif', '.aiff', '.ogg')))


def section(build, corpus, work, say, headline, cpus=None, runs=5, case=None):
    hushling = os.path.join(build, 'hushling')
    bench = os.path.join(build, 'bench', 'hushling_bench')
    allowed = allowed_cpus()
    two = cpus or cpu_list(allowed[:2])
    groove = case or os.path.join(corpus, 'groove')
    files = case_files(groove)
    what = f'`{os.path.basename(os.path.normpath(groove))}`, {len(files)} tracks' if case else 'corpus groove, 7 tracks x 79.4 s'
    if not case:
        files = [os.path.join(groove, 'mix', t + '.flac') for t in TRACKS]
    out_dir = os.path.join(work, 'cpus-gated')
    gate = lambda f, c: measured([hushling, 'gate', '--quiet', '-o', out_dir, *f], c)
    decoded = decoded_bytes(files)

    # ------------------------------------------------------------ side by side, taking turns
    ours, aubio, floors = [], [], []
    for _ in range(runs):
        ours.append(gate(files, two))
        w = c = rss = 0.0
        for f in files:
            dw, dc, dr, _ = measured(['aubioonset', '-i', f, '-O', 'hfc'], two)
            w, c, rss = w + dw, c + dc, max(rss, dr)
        aubio.append((w, c, rss))
        _, _, _, text = measured([bench, 'floor', '--case', groove], two)
        floors.append(kv(next(l for l in text.splitlines() if l.startswith('floor '))))

    med = lambda rows, i: statistics.median(r[i] for r in rows)
    fmed = lambda key: statistics.median(r[key] for r in floors)
    ow, oc, orss = med(ours, 0), med(ours, 1), max(r[2] for r in ours)
    aw, ac, arss = med(aubio, 0), med(aubio, 1), max(r[2] for r in aubio)
    floor = fmed('total_wall')
    say(f'## 6. On two CPUs: the whole tool beside aubio and the floor ({what}, '
        f'`taskset -c {two}`, {runs} turns each, medians)')
    say()
    say('| | wall s | CPU s | peak memory MB | |')
    say('| --- | ---: | ---: | ---: | --- |')
    say(f'| `hushling gate -q` | {ow:.2f} | {oc:.2f} | {orss / 1e6:.0f} | {orss / decoded:.2f}x the decoded audio '
        f'({decoded / 1e6:.1f} MB) |')
    say(f'| aubio (`aubioonset -O hfc`, the {len(files)} files one after another) | {aw:.2f} | {ac:.2f} | {arss / 1e6:.0f} | |')
    say(f'| the floor: decoding the {len(files)} files | {fmed("decode_wall"):.2f} | {fmed("decode_cpu"):.2f} | | |')
    say(f'| the floor: encoding {len(files)} outputs at FLAC level 5 | {fmed("encode_wall"):.2f} | {fmed("encode_cpu"):.2f} | | |')
    say(f'| the floor: a 2048-point real transform every 512 samples | {fmed("fft_wall"):.2f} | {fmed("fft_cpu"):.2f} | | |')
    say(f'| **the floor** | {floor:.2f} | {fmed("total_cpu"):.2f} | | |')
    say()
    verdict = lambda ok: 'met' if ok else 'MISSED'
    say('| target | figure | |')
    say('| --- | ---: | --- |')
    say(f'| wall at most 0.7x aubio\'s | {ow / aw:.2f}x | {verdict(ow / aw <= 0.7)} |')
    say(f'| wall at most 2x the floor | {ow / floor:.2f}x | {verdict(ow / floor <= 2.0)} |')
    say(f'| peak memory at most 1.5x the decoded audio | {orss / decoded:.2f}x | {verdict(orss / decoded <= 1.5)} |')
    say()
    say('Every turn (wall s): hushling ' + ', '.join(f'{r[0]:.2f}' for r in ours) + '; aubio '
        + ', '.join(f'{r[0]:.2f}' for r in aubio) + '; floor ' + ', '.join(f'{r["total_wall"]:.2f}' for r in floors) + '.')
    say()
    headline.append(f'- **On two CPUs** (`taskset -c {two}`, {what}): `hushling gate` {ow:.2f} s wall, {oc:.2f} s CPU, '
                    f'{orss / 1e6:.0f} MB ({orss / decoded:.2f}x the decoded audio); aubio {aw:.2f} s wall; the floor '
                    f'{floor:.2f} s: {ow / aw:.2f}x aubio\'s wall, {ow / floor:.2f}x the floor.')

    # ------------------------------------------------------------ scaling
    say('### 6b. Over 1, 2, 4 and 8 CPUs (medians of 3)')
    say()
    say('| CPUs | wall s | CPU s | x the wall on 1 CPU |')
    say('| ---: | ---: | ---: | ---: |')
    one = None
    for n in (1, 2, 4, 8):
        if n > len(allowed):
            say(f'| {n} | | | (this process may use {len(allowed)}) |')
            continue
        rows = [gate(files, cpu_list(allowed[:n])) for _ in range(3)]
        w, c = med(rows, 0), med(rows, 1)
        one = one or w
        say(f'| {n} | {w:.2f} | {c:.2f} | {one / w:.2f} |')
    say()

    # ------------------------------------------------------------ memory per track-minute
    say(f'### 6c. Peak memory per track-minute ({what} looped, `taskset -c {two}`)')
    say()
    say('| minutes per track | peak MB | decoded audio MB | MB per track-minute | x the decoded audio |')
    say('| ---: | ---: | ---: | ---: | ---: |')
    per_minute = None
    for minutes in (1, 2, 4):
        looped = looped_case(files, minutes, os.path.join(work, 'minutes', os.path.basename(os.path.normpath(groove)), str(minutes)))
        _, _, rss, _ = gate(looped, two)
        dec = decoded_bytes(looped)
        per_minute = rss / 1e6 / (len(looped) * minutes)
        say(f'| {minutes} | {rss / 1e6:.0f} | {dec / 1e6:.0f} | {per_minute:.1f} | {rss / dec:.2f} |')
    say()
    say(f'At 4 minutes: {per_minute:.1f} MB per track-minute (target at most 13: {verdict(per_minute <= 13.0)}); the '
        'decoded audio alone is 10.6 MB per track-minute as 32-bit floats at 44.1 kHz.')
    say()
    headline.append(f'- **Memory per track-minute**: {per_minute:.1f} MB on a 4-minute case ({len(files)} tracks, two CPUs).')

    # ------------------------------------------------------------ the renderer
    _, _, _, text = measured([bench, 'renderer', corpus], cpu_list(allowed[:1]))
    shares = {m[1]: float(m[2]) for m in re.finditer(r'(offline|realtime)\s.*?\(([\d.]+) % of one core\)', text)}
    if shares:
        say('### 6d. The renderer per track, gate and clean plan active (`hushling_bench renderer`)')
        say()
        say('| | % of one core | target |')
        say('| --- | ---: | --- |')
        for k, v in shares.items():
            say(f'| {k} | {v:.3f} | at most 0.2: {verdict(v <= 0.2)} |')
        say()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('build')
    ap.add_argument('--corpus')
    ap.add_argument('--case')
    ap.add_argument('--work')
    ap.add_argument('--cpus')
    ap.add_argument('--runs', type=int, default=5)
    a = ap.parse_args()
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    corpus = next((c for c in [a.corpus, os.environ.get('HUSHLING_CORPUS'), os.path.join(repo, '..', 'shared', 'corpus')]
                   if c and os.path.isdir(os.path.join(c, 'groove', 'mix'))), None)
    if corpus is None:
        raise SystemExit('no drum corpus (--corpus, $HUSHLING_CORPUS or ../shared/corpus)')
    build = os.path.abspath(a.build)
    work = os.path.abspath(a.work or os.path.join(build, 'bench-work'))
    lines, headline = [], []

    def say(line=''):
        print(line, flush=True)
        lines.append(line)

    section(build, os.path.abspath(corpus), work, say, headline, a.cpus, a.runs, a.case and os.path.abspath(a.case))
    path = os.path.join(work, 'cpus', 'report.md')
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w') as f:
        f.write('\n'.join(lines + [''] + headline) + '\n')
    print(f'  .. written to {path}', file=sys.stderr)


if __name__ == '__main__':
    main()
