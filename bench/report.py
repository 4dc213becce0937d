#!/usr/bin/python3
"""Runs every benchmark and quality measurement and prints one table.

Usage: report.py BUILD_DIR [--corpus DIR | --no-corpus] [--work DIR] [--skip-scaling] [--sessions-only | --edits-only]

BUILD_DIR holds the release build (hushling, bench/hushling_bench). The drum
corpus is looked for in --corpus, $HUSHLING_CORPUS, then ../shared/corpus
beside the repository; without it the figures come from the synthetic kit and
the quality section is skipped. Scratch files go to --work (default
BUILD_DIR/bench-work). The table is printed and written to WORK/report.md and,
unless --no-publish, to docs/benchmarks.md with the date, the machine and the
commands that made it. --sessions-only measures section 4f alone (the groove
made into sessions as an engineer's files are) and writes it to
WORK/sessions/report.md only; --edits-only likewise section 4g (the hand
edits from the truth, in one round) to WORK/truth-edits/report.md.
"""
import argparse, contextlib, csv, io, importlib.util, os, platform, re, resource, shutil, subprocess, sys, time

TRACKS = ['Kick In', 'Snare Top', 'Snare Bottom', 'Tom 1', 'Tom 2', 'Tom 3', 'Floor Tom']
CASES = ['groove', 'groove-bleed12']
AUBIO_SILENCE = list(range(-60, -19, 5))   # the oracle's choices of -s, dB

out_lines = []


def say(line=''):
    print(line, flush=True)
    out_lines.append(line)


def subsection(title):
    say()
    say(f'### {title}')
    say()


def table_head(first, columns, align):
    say(f'| {first} | ' + ' | '.join(columns) + ' |')
    say('| --- |' + align * len(columns))


def note(text):
    print(f'  .. {text}', file=sys.stderr, flush=True)


def child_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed_run(cmd, **kw):
    """Runs a command; returns (wall s, CPU s of the command, completed process)."""
    c0, w0 = child_cpu(), time.perf_counter()
    p = subprocess.run(cmd, capture_output=True, text=True, **kw)
    return time.perf_counter() - w0, child_cpu() - c0, p


def check(p, what):
    if p.returncode != 0:
        raise SystemExit(f'{what} failed ({p.returncode}):\n{p.stdout[-2000:]}\n{p.stderr[-2000:]}')


def kv(line):
    def value(v):
        if v.startswith('"'):
            return v.strip('"')
        try:
            return float(v)
        except ValueError:
            return v
    return {k: value(v) for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', line)}


def load_tool(corpus, name):
    spec = importlib.util.spec_from_file_location(name, os.path.join(corpus, 'tools', name + '.py'))
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def run_tool(mod, argv):
    """Runs a corpus scorer's main() in this process and returns what it printed."""
    saved, buf = sys.argv, io.StringIO()
    try:
        sys.argv = [mod.__name__] + argv
        with contextlib.redirect_stdout(buf):
            mod.main()
    finally:
        sys.argv = saved
    return buf.getvalue().strip()


def onset_score(mod, case_dir, track, times, tol_ms, work):
    path = os.path.join(work, 'det.txt')
    with open(path, 'w') as f:
        f.writelines(f'{t:.6f}\n' for t in times)
    return kv(run_tool(mod, [case_dir, track, path, str(tol_ms)]))


def gate_score(corpus, case_dir, track, gated, delay=0):
    # Its own process: the lag search is heavy and the figures are its own.
    cmd = [sys.executable, os.path.join(corpus, 'tools', 'score_gate.py'), case_dir, track, gated]
    if delay:
        cmd += ['--delay', str(delay)]
    p = subprocess.run(cmd, capture_output=True, text=True)
    check(p, f'score_gate {track}')
    line = p.stdout.strip().split(': ', 1)[1]
    m = re.search(r'SDR=(\S+)dB \(mix (\S+)dB\) bleed_left=(\S+)dB attack_kept=(\S+)dB', line)
    num = lambda v: float('nan') if v == 'n/a' else float(v)
    return {'sdr': num(m[1]), 'mix': num(m[2]), 'bleed': num(m[3]), 'attack': num(m[4])}


def aubio_times(path, extra=()):
    p = subprocess.run(['aubioonset', '-i', path, '-O', 'hfc', *extra], capture_output=True, text=True)
    check(p, 'aubioonset')
    return [float(x.split()[0]) for x in p.stdout.split() if x.strip()]


def plain_gates(bench, case_dirs, work):
    """The plain gate set by hand (`hushling_bench hits --plain-gate`), threshold 1 dB above each track's
    loudest bleed: {(case, track): its figures}, its files under WORK/plain/<case>/<Track>.wav."""
    gated = os.path.join(work, 'plain')
    shutil.rmtree(gated, ignore_errors=True)
    p = subprocess.run([bench, 'hits', '--plain-gate', '--score', '--gated', gated, *case_dirs], capture_output=True, text=True)
    check(p, 'hushling_bench hits --plain-gate')
    gates = {}
    for line in p.stdout.splitlines():
        if line.startswith('plain '):
            r = kv(line)
            r['file'] = os.path.join(gated, r['case'], r['track'] + '.wav')
            gates[(r['case'], r['track'])] = r
    return gates


def hits_runs(bench, case_dirs, args, work=None):
    """`hushling_bench hits` over the cases: {case: {track: its key=value line}}; gated
    files under WORK/<case>/ when `work` is given."""
    cmd = [bench, 'hits', *args] + (['--gated', work] if work else []) + case_dirs
    p = subprocess.run(cmd, capture_output=True, text=True)
    check(p, 'hushling_bench hits')
    out = {}
    for line in p.stdout.splitlines():
        if line.startswith('hits '):
            r = kv(line)
            out.setdefault(r['case'], {})[r['track']] = r
    return out


def in_pool(fn, jobs, workers):
    """fn over the jobs, `workers` at a time; results in order."""
    from concurrent.futures import ThreadPoolExecutor
    with ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(fn, jobs))


def gate_scores(corpus, jobs, workers=2):
    """gate_score over (case_dir, track, file) jobs, two at a time unless told; results in order."""
    return in_pool(lambda j: gate_score(corpus, *j), jobs, workers)


# Each rule of hit finding alone and all four (hushling_bench hits --only / --without).
ABLATION = [('none (the rules before)', ['--without', 'all']),
            ('louder elsewhere as the bleed is heard', ['--only', 'bleed']),
            ('a louder onset re-arms', ['--only', 'ripple']),
            ('a swell in the ring is no hit', ['--only', 'ring']),
            ('an unplayed drum keeps none', ['--only', 'unplayed']),
            ('all four', [])]
# What keeps the toms' gated SDR down, one cause at a time, from the gate as it is.
CAUSES = [('as found (all four rules)', []),
          ('the hits: the truth\'s own hits through the same gate', ['--truth-hits']),
          ('tail and release: the gate held open from each hit to the next', ['--open-between-hits']),
          ('depth: no floor, closed fully between hits', ['--no-floor']),
          ('clean plan: none', ['--no-clean']),
          ('the truth\'s hits, held open, no clean plan', ['--truth-hits', '--open-between-hits', '--no-clean'])]
TOMS = ['Tom 1', 'Tom 2', 'Tom 3', 'Floor Tom']
# The Clean at 0, at each drum's default and at 100 (hushling_bench hits --clean).
CLEANS = [('0', ['--clean', '0']), ('default', []), ('100', ['--clean', '100'])]


# Sessions as engineers' files are: the corpus's make_session.py over the groove, every session trimmed 12 dB
# first (room for a mic 10 dB hotter). Each is (folder, what it is, the render it is made from, its own
# make_session.py options, the session it is set beside).
SESSION_TRIM_DB = -12
SESSION_NOISE = ['--noise-db', '-72', '--hum-db', '-70']
SESSION_BREAK_S = (40.0, 52.0)   # the groove's events left out for its break
SESSIONS = ([('equal', 'equal gains', 'groove', [], None)]
            + [(t.lower().replace(' ', '-') + '-quieter', f'{t} 12 dB quieter', 'groove', ['--gain', f'{t}=-12'], 'equal')
               for t in TRACKS]
            + [(t.lower().replace(' ', '-') + '-hotter', f'{t} 10 dB hotter', 'groove', ['--gain', f'{t}=10'], 'equal')
               for t in TRACKS]
            + [('noise', 'noise floor and hum', 'groove', SESSION_NOISE, 'equal'),
               ('flip', 'Snare Bottom inverted', 'groove', ['--flip', 'Snare Bottom'], 'equal'),
               ('rate48k', '48 kHz', 'groove', ['--rate', '48000'], 'equal'),
               ('break', '12 s break', 'break', [], None),
               ('break-noise', '12 s break, noise floor and hum', 'break', SESSION_NOISE, 'break'),
               ('tom2-twice', 'Tom 2 played twice', 'tom2-twice', [], None)])
# Hushling's runs over them, as (run, session, the tool's options): every session at default settings, and the
# tom played twice at Clean 0 as well, the SDR its default Clean is held to.
SESSION_RUNS = ([(key, key, []) for key, *_ in SESSIONS]
                + [('tom2-twice-clean0', 'tom2-twice', ['--set', 'Tom 2:clean=0'])])
CLOSEST_HITS_MS = 5.0


def run_all(cmds, what, workers):
    """Runs the commands, `workers` at a time; stops the report when one fails."""
    in_pool(lambda c: check(subprocess.run(c, capture_output=True, text=True), what), cmds, workers)


def session_renders(corpus, root, workers):
    """Renders the groove's events with a break (without 40-52 s) and with Tom 2 down to two strokes (its
    first and its loudest), as the corpus README says: {render: folder}, the groove itself among them."""
    with open(os.path.join(corpus, 'events', 'groove.csv'), newline='') as f:
        reader = csv.DictReader(f)
        fields, rows = reader.fieldnames, list(reader)
    tom2 = [r for r in rows if r['instrument'] == 'tom2']
    two = [tom2[0], max(tom2, key=lambda r: int(r['velocity']))]
    events = {'break': [r for r in rows if not SESSION_BREAK_S[0] <= float(r['time_s']) < SESSION_BREAK_S[1]],
              'tom2-twice': [r for r in rows if r['instrument'] != 'tom2' or any(r is k for k in two)]}
    renders, cmds = {'groove': os.path.join(corpus, 'groove')}, []
    for name, kept in events.items():
        path, out = os.path.join(root, 'events', name + '.csv'), os.path.join(root, 'renders', name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', newline='') as f:
            w = csv.DictWriter(f, fieldnames=fields)
            w.writeheader()
            w.writerows(kept)
        shutil.rmtree(out, ignore_errors=True)
        cmds.append([sys.executable, os.path.join(corpus, 'tools', 'render_corpus.py'), os.path.join(corpus, 'kit'),
                     path, out])
        renders[name] = out
    run_all(cmds, 'render_corpus.py', workers)
    return renders


def kept_gaps(kept):
    """Every two kept hits of one track next to each other: [(ms apart, track)]."""
    return [((b - a) * 1000, t) for t, times in kept.items() for a, b in zip(sorted(times), sorted(times)[1:])]


def worst_change(rows, ref, key):
    """The largest change of a figure from the session set beside, over the tracks: (signed change, track)."""
    return max(((rows[t][key] - ref[t][key], t) for t in TRACKS), key=lambda c: abs(c[0]))


def change_text(change, digits, unit=''):
    """A change (value, where...) as the tables give it: signed, with where it is unless it rounds to none."""
    text = f'{change[0]:+.{digits}f}{unit}'
    return text if abs(change[0]) < 0.5 * 10 ** -digits else f'{text} ({", ".join(change[1:])})'


def verdict(ok):
    return 'met' if ok else 'MISSED'


def sessions_ready(corpus):
    """Whether the corpus has what the sessions are made from: the groove, its events, the kit and the tools."""
    return corpus is not None and all(os.path.exists(os.path.join(corpus, p)) for p in
                                      ('groove/truth.csv', 'events/groove.csv', 'kit', 'tools/make_session.py',
                                       'tools/render_corpus.py'))


def make_sessions(corpus, work, workers):
    """Renders and makes SESSIONS under WORK/sessions/ (events/ and renders/: the break, the tom played twice;
    made/<session>/: the sessions' files); returns the folder of a session by its key."""
    root = os.path.join(work, 'sessions')
    made = lambda key: os.path.join(root, 'made', key)
    os.makedirs(os.path.join(root, 'made'), exist_ok=True)
    note(f'sessions: rendering and making {len(SESSIONS)} sessions, {workers} at a time')
    renders = session_renders(corpus, root, workers)
    for key, *_ in SESSIONS:   # a session made anew keeps nothing of an earlier one
        shutil.rmtree(made(key), ignore_errors=True)
    run_all([[sys.executable, os.path.join(corpus, 'tools', 'make_session.py'), renders[base], made(key),
              '--trim', str(SESSION_TRIM_DB), *args] for key, _, base, args, _ in SESSIONS],
            'make_session.py', workers)
    return made


# Songs other than the groove (make_groove.py's bars, bpm and seed), each at natural bleed and 12 dB more: on
# some tracks of these the analysis alone falls short, which the groove's renders do not show.
TRUTH_SONGS = [('song-8-140-2', '8 bars at 140 bpm, seed 2', ['8', '140', '2']),
               ('song-12-90-3', '12 bars at 90 bpm, seed 3', ['12', '90', '3'])]


def song_renders(corpus, root, workers):
    """TRUTH_SONGS made and rendered under ROOT: [(what, folder)], each at natural bleed and +12 dB."""
    cmds, made, out = [], [], []
    for name, what, args in TRUTH_SONGS:
        events = os.path.join(root, 'events', name + '.csv')
        os.makedirs(os.path.dirname(events), exist_ok=True)
        made.append([sys.executable, os.path.join(corpus, 'tools', 'make_groove.py'),
                     os.path.join(root, 'events', name + '.mid'), events, *args])
        for suffix, extra, label in (('', [], what), ('-bleed12', ['--bleed-db', '12'], what + ', bleed +12 dB')):
            folder = os.path.join(root, 'renders', name + suffix)
            shutil.rmtree(folder, ignore_errors=True)
            cmds.append([sys.executable, os.path.join(corpus, 'tools', 'render_corpus.py'), os.path.join(corpus, 'kit'),
                         events, folder, *extra])
            out.append((label, folder))
    run_all(made, 'make_groove.py', workers)
    run_all(cmds, 'render_corpus.py', workers)
    return out


def truth_edits_section(corpus, hushling, work, headline, made):
    """4g: the hand edits a careful engineer makes from the truth (bench/edits_from_truth.py) on the corpus's
    cases, the sessions of 4f (`made`, by key) and other songs: per track the kept hits' F before and after one
    round of `hushling gate --edits`, and the verdicts the edits did not name that changed."""
    started = time.perf_counter()
    workers = len(os.sched_getaffinity(0))
    root = os.path.join(work, 'truth-edits')
    cases = ([(c, os.path.join(corpus, c)) for c in CASES]
             + [(f'groove session: {what}', made(key)) for key, what, *_ in SESSIONS]
             + song_renders(corpus, root, workers))
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'edits_from_truth.py')
    note(f'edits from the truth: {len(cases)} cases, {workers} at a time')

    def one(job):
        i, (what, folder) = job
        p = subprocess.run([sys.executable, script, hushling, folder, os.path.join(root, 'work', str(i)), '--corpus', corpus],
                           capture_output=True, text=True)
        check(p, f'edits_from_truth.py {what}')
        return {r['track']: r for r in map(kv, p.stdout.splitlines()) if 'track' in r}

    results = in_pool(one, list(enumerate(cases)), workers)
    took = time.perf_counter() - started

    say('## 4g. Hand edits from the truth: one round, and what they leave alone')
    say()
    say('For each case, `hushling gate --hits` at default settings, then the edits an engineer makes who knows the '
        'truth: every own hit that no kept hit answers (one to one within 25 ms, as `score_onsets.py` matches) '
        'added, every kept hit that answers none refused; then `hushling gate --edits` once (`bench/edits_from_truth.py '
        'HUSHLING CASE WORK`). Cells: the kept hits\' F at 25 ms before → after, and in brackets the verdicts the edits '
        'did not name that changed (a hit of the first run no edit names whose verdict differs, or that is gone, or a '
        'hit no edit made that is new), where not 0. Cases: the corpus\'s two, the sessions of section 4f, and other '
        f'songs made with `make_groove.py` and rendered at natural bleed and with 12 dB more. {len(cases)} cases '
        f'in {took:.0f} s wall, {workers} at a time.')
    say()
    table_head('case', TRACKS + ['edits: add / refuse', 'all at F 1.00, nothing else moved'], ' --- |')
    short = full = moved = 0
    for (what, _), rows in zip(cases, results):
        cell = lambda r: (f'{r["f_before"]:.2f} → {r["f_after"]:.2f}'
                          + (f' ({int(r["changed"])})' if r['changed'] else ''))
        ok = all(r['f_after'] >= 0.9995 and r['changed'] == 0 for r in rows.values())
        short += sum(1 for r in rows.values() if r['f_before'] < 0.9995)
        full += ok
        moved += sum(int(r['changed']) for r in rows.values())
        say(f'| {what} | ' + ' | '.join(cell(rows[t]) for t in TRACKS)
            + f' | {sum(int(r["adds"]) for r in rows.values())} / {sum(int(r["refuses"]) for r in rows.values())} '
            + f'| {verdict(ok)} |')
    say()
    headline.append(f'- **Hand edits from the truth** (section 4g, {len(cases)} cases: the corpus, the sessions, '
                    f'other songs): {short} tracks short of F 1.00 at default settings; after one round of the '
                    f'engineer\'s edits {full} of {len(cases)} cases have every track at F 1.00, and {moved} verdicts '
                    'the edits did not name changed.')


def sessions_section(corpus, hushling, bench, work, headline):
    """4f: the groove made into sessions as an engineer's files are, gated by Hushling and by the plain gate set
    by hand, scored by the corpus's scorers, with this issue's targets checked. Runs as many jobs at once as
    this process may use CPUs."""
    started = time.perf_counter()
    workers = len(os.sched_getaffinity(0))
    # WORK/sessions/: events/ and renders/ (the break, the tom played twice), made/<session>/ (the sessions'
    # files), gated/<run>/ and hits/<run>.csv (what Hushling made of them).
    root = os.path.join(work, 'sessions')
    made = make_sessions(corpus, work, workers)
    for sub in ('gated', 'hits'):
        os.makedirs(os.path.join(root, sub), exist_ok=True)

    note(f'sessions: {len(SESSION_RUNS)} runs of hushling gate and {len(SESSIONS)} of the plain gate')

    def gate_run(job):
        kind, key = job
        if kind == 'plain':
            scratch = os.path.join(root, 'plain-' + key)
            os.makedirs(scratch, exist_ok=True)
            gates = plain_gates(bench, [made(key)], scratch)
            shutil.rmtree(scratch)
            return {t: gates[(key, t)] for t in TRACKS}
        _, session, extra = next(r for r in SESSION_RUNS if r[0] == key)
        hits_csv = os.path.join(root, 'hits', key + '.csv')
        hushling_gate(hushling, [os.path.join(made(session), 'mix', t + '.flac') for t in TRACKS],
                      os.path.join(root, 'gated', key), hits_csv, extra)
        return kept_hits(hits_csv)

    jobs = [('hushling', r[0]) for r in SESSION_RUNS] + [('plain', s[0]) for s in SESSIONS]
    done = dict(zip(jobs, in_pool(gate_run, jobs, workers)))
    plain = {key: done[('plain', key)] for key, *_ in SESSIONS}
    kept = {run: done[('hushling', run)] for run, *_ in SESSION_RUNS}

    note('sessions: scoring')
    scored = [(run, t) for run, *_ in SESSION_RUNS for t in TRACKS]
    session_of = {run: session for run, session, _ in SESSION_RUNS}
    gates = gate_scores(corpus, [(made(session_of[run]), t, os.path.join(root, 'gated', run, t + '.flac'))
                                 for run, t in scored], workers)
    onsets = load_tool(corpus, 'score_onsets')
    ours = {}
    for (run, t), g in zip(scored, gates):
        f = onset_score(onsets, made(session_of[run]), t, kept[run].get(t, []), 25, work)
        ours.setdefault(run, {})[t] = {'F': f['F'], 'sdr': g['sdr'], 'bleed': g['bleed']}
    for rows in plain.values():
        for r in rows.values():
            r['bleed'] = r['bleed_silent']
    took = time.perf_counter() - started

    label = {key: what for key, what, *_ in SESSIONS}
    label['tom2-twice-clean0'] = 'Tom 2 played twice, Tom 2 at Clean 0'
    beside = {key: ref for key, _, _, _, ref in SESSIONS}
    gains = [key for key, *_ in SESSIONS if key.endswith(('-quieter', '-hotter'))]

    def within(rows, ref):
        f, sdr = worst_change(rows, ref, 'F'), worst_change(rows, ref, 'sdr')
        return f, sdr, abs(f[0]) <= 0.02 and abs(sdr[0]) <= 1.0

    say('## 4f. Sessions as engineers\' files are: the groove through the corpus\'s make_session.py')
    say()
    say(f'Every session is the groove trimmed {-SESSION_TRIM_DB} dB (`make_session.py groove OUT --trim '
        f'{SESSION_TRIM_DB}`), then: each track in turn 12 dB quieter and 10 dB hotter (`--gain "TRACK=-12"`, '
        '`"TRACK=10"`); a noise floor of -72 dBFS and mains hum peaking at -70 dBFS on every mic '
        f'(`{" ".join(SESSION_NOISE)}`); the snare bottom inverted (`--flip`); 48 kHz (`--rate 48000`); the '
        f'groove with a 12 s break (its events without {SESSION_BREAK_S[0]:.0f}-{SESSION_BREAK_S[1]:.0f} s, '
        'rendered by `render_corpus.py`), alone and with the noise floor and hum; Tom 2 played twice (its first and '
        'its loudest stroke kept of its 13, rendered likewise), at default settings and with `--set "Tom 2:clean=0"`. '
        'Hushling is `hushling gate` over the seven files at default settings; its cells are the kept hits\' F '
        'at 25 ms against the truth / SDR against the clean stem / bleed left where the drum is silent, dB '
        '(`score_onsets.py`, `score_gate.py`). The plain gate set by hand is section 4\'s, its threshold 1 dB '
        'above the track\'s loudest bleed moved by the track\'s gain in the session (`hushling_bench hits '
        '--plain-gate --score`: the scorer\'s SDR and bleed left, no lag to remove). The last column is the '
        'largest change of any track from the session set beside it (equal gains; for the break with noise, '
        f'the break alone). {len(SESSIONS)} sessions, {len(SESSION_RUNS)} runs, made and scored in {took:.0f} s '
        f'wall, {workers} jobs at a time.')

    subsection('Hushling: F / SDR / bleed left')
    table_head('session', TRACKS + ['largest change from the session beside'], ' --- |')
    for run, session, _ in SESSION_RUNS:
        rows, ref = ours[run], beside.get(run)
        change = ''
        if ref:
            f, sdr, ok = within(rows, ours[ref])
            change = (f'F {change_text(f, 2)}, SDR {change_text(sdr, 1)}'
                      + (f': {verdict(ok)}' if run in gains else ''))
        say(f'| {label[run]} | ' + ' | '.join(f'{rows[t]["F"]:.2f} / {rows[t]["sdr"]:.1f} / {rows[t]["bleed"]:.1f}'
                                             for t in TRACKS) + f' | {change} |')

    subsection('The plain gate set by hand: SDR / bleed left')
    table_head('session', TRACKS + ['largest change from the session beside'], ' --- |')
    for key, what, _, _, ref in SESSIONS:
        rows = plain[key]
        change = ''
        if ref:
            change = 'SDR ' + change_text(worst_change(rows, plain[ref], 'sdr'), 1)
        say(f'| {what} | ' + ' | '.join(f'{rows[t]["sdr"]:.1f} / {rows[t]["bleed"]:.1f}' for t in TRACKS)
            + f' | {change} |')

    subsection('Targets')
    say('| target | Hushling | plain gate | |')
    say('| --- | --- | --- | --- |')
    short = []
    for word, suffix in (('12 dB quieter', '-quieter'), ('10 dB hotter', '-hotter')):
        runs = [k for k in gains if k.endswith(suffix)]
        largest = lambda figures, key: max(((*worst_change(figures[k], figures['equal'], key), label[k]) for k in runs),
                                           key=lambda c: abs(c[0]))
        f, sdr, psdr = largest(ours, 'F'), largest(ours, 'sdr'), largest(plain, 'sdr')
        ok = all(within(ours[k], ours['equal'])[2] for k in runs)
        say(f'| each track in turn {word}: every track\'s F within 0.02 and SDR within 1 dB of equal gains '
            f'| largest F {change_text(f, 2)}, SDR {change_text(sdr, 1, " dB")} | SDR {change_text(psdr, 1, " dB")} '
            f'| {verdict(ok)} |')
        short.append(f'one mic {word}: largest F {f[0]:+.2f}, SDR {sdr[0]:+.1f} dB ({verdict(ok)})')
    for key in ('noise', 'break-noise'):
        b = max((ours[key][t]['bleed'], t) for t in TRACKS)
        pb = max((plain[key][t]['bleed'], t) for t in TRACKS)
        say(f'| {label[key]}: bleed left where the drum is silent -35 dB or lower on every track '
            f'| highest {b[0]:.1f} dB ({b[1]}) | highest {pb[0]:.1f} dB ({pb[1]}) | {verdict(b[0] <= -35.0)} |')
        short.append(f'{label[key]}: bleed left up to {b[0]:.1f} dB ({verdict(b[0] <= -35.0)})')
    twice, clean0 = ours['tom2-twice']['Tom 2']['sdr'], ours['tom2-twice-clean0']['Tom 2']['sdr']
    ok = abs(twice - clean0) <= 1.0
    say(f'| Tom 2 played twice: its SDR within 1 dB of its SDR at Clean 0 | {twice:.1f} dB at its default Clean, '
        f'{clean0:.1f} at Clean 0 ({twice - clean0:+.1f}) | {plain["tom2-twice"]["Tom 2"]["sdr"]:.1f} dB (no Clean) '
        f'| {verdict(ok)} |')
    short.append(f'Tom 2 played twice: {twice:.1f} dB against {clean0:.1f} at Clean 0 ({verdict(ok)})')
    gaps = [(ms, t, run) for run, *_ in SESSION_RUNS for ms, t in kept_gaps(kept[run])]
    near = min(gaps, default=None)
    close = sum(1 for ms, *_ in gaps if ms < CLOSEST_HITS_MS)
    ok = near is None or near[0] >= CLOSEST_HITS_MS
    found = (f'closest {near[0]:.1f} ms ({near[1]}, {label[near[2]]}); {close} pairs closer' if near
             else 'no track kept two hits')
    say(f'| no two kept hits of one track closer than {CLOSEST_HITS_MS:.0f} ms, in every run | {found} '
        f'| (finds no hits) | {verdict(ok)} |')
    short.append((f'closest kept hits {near[0]:.1f} ms apart' if near else found) + f' ({verdict(ok)})')
    say()
    headline.append('- **Sessions as engineers\' files are** (section 4f, the groove made into '
                    f'{len(SESSIONS)} sessions by the corpus\'s `make_session.py`): ' + '; '.join(short) + '.')
    return made


def machine():
    """The CPU, its cores, the system and the load when the run began."""
    cpu = platform.processor() or platform.machine()
    try:
        with open('/proc/cpuinfo') as f:
            cpu = next((l.split(':', 1)[1].strip() for l in f if l.startswith('model name')), cpu)
    except OSError:
        pass
    load = ', '.join(f'{x:.1f}' for x in os.getloadavg())
    return f'{cpu}, {os.cpu_count()} cores, {platform.system()} {platform.release()}; load average at the start {load}'


COMMANDS = [
    ('the whole report', 'bash bench/run.sh'),
    ('analysis, registered to published (best of 3, taking turns with aubio)',
     'build-release/bench/hushling_bench pipeline --runs 1 --case CORPUS/groove'),
    ('aubio over the same files', 'aubioonset -i FILE -O hfc   (each of the 7 files, one after another)'),
    ('a hand edit heard, and the full analysis after it', 'build-release/bench/hushling_bench edit --case CORPUS/groove'),
    ('playback', 'build-release/bench/hushling_bench renderer CORPUS'),
    ('takes at another rate: the converter', 'build-release/bench/hushling_bench converter'),
    ('the plain gate set by hand', 'build-release/bench/hushling_bench hits --plain-gate --score --gated DIR CORPUS/CASE'),
    ('memory, gate wall time (groove: best of 3, taking turns with aubio), hits and gated files',
     '/usr/bin/time -v build-release/hushling gate --quiet -o DIR --hits HITS.csv CORPUS/CASE/mix/*.flac'),
    ('aubio oracle for quality', 'aubioonset -i FILE -O hfc -t 0.3 -s S   (S from -60 to -20 dB, best F per track)'),
    ('scorers', 'CORPUS/tools/score_onsets.py, CORPUS/tools/score_gate.py'),
    ('growth', 'build-release/bench/hushling_bench pipeline --runs 1 --minutes M --case CORPUS/groove'),
    ('why hits were missed or kept; each rule alone; the toms\' SDR by cause',
     'build-release/bench/hushling_bench hits [--only RULE | --without all] [--truth-hits] [--open-between-hits] '
     '[--no-floor] [--no-clean] --gated DIR CORPUS/CASE'),
    ('what the Clean does to the sound', 'build-release/bench/hushling_bench hits --gated DIR --score [--clean P] CORPUS/CASE'),
    ('hand edits from the truth, one round (on the corpus, the sessions and other songs)',
     'bench/edits_from_truth.py build-release/hushling CASE WORK   (CORPUS/tools/make_groove.py OUT.mid OUT.csv BARS BPM SEED '
     'and render_corpus.py for the other songs)'),
    ('sessions as an engineer\'s files are (the break and the tom played twice rendered first)',
     'CORPUS/tools/render_corpus.py CORPUS/kit EVENTS.csv RENDER; CORPUS/tools/make_session.py CORPUS/groove SESSION '
     '--trim -12 [--gain "TRACK=DB"] [--noise-db -72 --hum-db -70] [--flip "Snare Bottom"] [--rate 48000]; '
     'build-release/hushling gate --quiet -o DIR --hits HITS.csv [--set "Tom 2:clean=0"] SESSION/mix/*.flac; '
     'build-release/bench/hushling_bench hits --plain-gate --score --gated DIR SESSION'),
]


def find_corpus(arg, repo):
    for c in [arg, os.environ.get('HUSHLING_CORPUS'), os.path.join(repo, '..', 'shared', 'corpus')]:
        if c and os.path.isdir(os.path.join(c, 'groove', 'mix')):
            return os.path.abspath(c)
    return None


def hushling_gate(hushling, files, out_dir, hits_csv, extra=()):
    """Gates the files with the tool under /usr/bin/time; returns (wall, cpu, peak RSS bytes)."""
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    cmd = [hushling, 'gate', '--quiet', '-o', out_dir, '--hits', hits_csv, *extra, *files]
    if shutil.which('time') or os.path.exists('/usr/bin/time'):
        wall, cpu, p = timed_run(['/usr/bin/time', '-v', *cmd])
        check(p, 'hushling gate')
        rss = int(re.search(r'Maximum resident set size \(kbytes\): (\d+)', p.stderr)[1]) * 1024
    else:
        wall, cpu, p = timed_run(cmd)
        check(p, 'hushling gate')
        rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024  # the largest child so far
    return wall, cpu, rss


def kept_hits(hits_csv):
    kept = {}
    for r in csv.DictReader(open(hits_csv)):
        if r['verdict'] == 'kept':
            kept.setdefault(r['track'], []).append(float(r['seconds']))
    return kept


def decoded_bytes(files):
    import soundfile as sf
    return sum(sf.info(f).frames * sf.info(f).channels * 4 for f in files)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('build')
    ap.add_argument('--corpus')
    ap.add_argument('--work')
    ap.add_argument('--skip-scaling', action='store_true')
    ap.add_argument('--no-corpus', action='store_true', help='measure on the synthetic demo kit only')
    ap.add_argument('--no-publish', action='store_true', help='leave docs/benchmarks.md as it is')
    ap.add_argument('--edits-only', action='store_true',
                    help='only section 4g, the hand edits from the truth (written to WORK/truth-edits/report.md, '
                         'never published)')
    ap.add_argument('--sessions-only', action='store_true',
                    help='only section 4f, the sessions made from the groove (written to WORK/sessions/report.md, '
                         'never published)')
    a = ap.parse_args()

    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(a.build)
    hushling = os.path.join(build, 'hushling')
    bench = os.path.join(build, 'bench', 'hushling_bench')
    work = os.path.abspath(a.work or os.path.join(build, 'bench-work'))
    os.makedirs(work, exist_ok=True)
    corpus = None if a.no_corpus else find_corpus(a.corpus, repo)
    have_aubio = shutil.which('aubioonset') is not None

    started = time.strftime("%Y-%m-%d %H:%M %Z")
    where = machine()
    say(f'# Hushling benchmarks ({started}, {os.cpu_count()} cores, build {build})')
    say()
    say(f'Machine: {where}.')
    say()
    headline = []
    if a.sessions_only or a.edits_only:
        if not sessions_ready(corpus):
            say('No drum corpus with the groove\'s events, the kit and the tools (--corpus, $HUSHLING_CORPUS or '
                '../shared/corpus): no sessions to make.')
        elif a.sessions_only:
            sessions_section(corpus, hushling, bench, work, headline)
        else:
            truth_edits_section(corpus, hushling, work, headline, make_sessions(corpus, work, len(os.sched_getaffinity(0))))
        path = os.path.join(work, 'sessions' if a.sessions_only else 'truth-edits', 'report.md')
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write('\n'.join(out_lines + [''] + headline) + '\n')
        note(f'written to {path}')
        return
    if corpus is None:
        say('Drum corpus not found (--corpus, $HUSHLING_CORPUS or ../shared/corpus): '
            'speed and memory on the synthetic demo kit only, no quality figures.')
        say()

    # ---------------------------------------------------------------- 1. analysis speed
    note('analysis speed')
    groove = os.path.join(corpus, 'groove') if corpus else None
    files = [os.path.join(groove, 'mix', t + '.flac') for t in TRACKS] if groove else []
    # Ours and aubio take turns, so a busy machine weighs on both alike; the
    # fastest round of each counts. The whole tool takes its turn too.
    pl, aubio, gate = None, None, None
    for _ in range(3):
        p = subprocess.run([bench, 'pipeline', '--runs', '1', '--case', groove or 'kit'],
                           capture_output=True, text=True)
        check(p, 'hushling_bench pipeline')
        r = kv(next(l for l in p.stdout.splitlines() if l.startswith('pipeline ')))
        pl = r if pl is None or r['total_wall'] < pl['total_wall'] else pl
        if have_aubio and files:
            w = c = 0.0
            for f in files:
                dw, dc, q = timed_run(['aubioonset', '-i', f, '-O', 'hfc'])
                check(q, 'aubioonset')
                w, c = w + dw, c + dc
            aubio = (w, c) if aubio is None or w < aubio[0] else aubio
        if files:
            g = hushling_gate(hushling, files, os.path.join(work, 'gated-speed'), os.path.join(work, 'hits-speed.csv'))
            gate = g if gate is None or g[0] < gate[0] else gate

    say('## 1. Analysis speed: registered to published, '
        f'{pl["what"]}, {int(pl["tracks"])} tracks x {pl["seconds"]:.1f} s (best of 3)')
    say()
    say('| what | wall s | CPU s | x real time (wall, all tracks) |')
    say('| --- | ---: | ---: | ---: |')
    audio_s = pl['tracks'] * pl['seconds']
    for label, w, c in [('level overviews (scheduler ticks included)', pl['levels_wall'], pl['levels_cpu']),
                        ('  of which the level jobs working', pl['levels_work'], None),
                        ('analysis (to publication)', pl['analysis_wall'], pl['analysis_cpu']),
                        ('  of which the analysis job working', pl['analysis_work'], None),
                        ('**total, registered to published**', pl['total_wall'], pl['total_cpu'])]:
        say(f'| {label} | {w:.3f} | {"" if c is None else f"{c:.3f}"} | {audio_s / max(w, 1e-9):.0f} |')
    if aubio is not None:
        best = aubio
        say(f'| aubioonset -O hfc, the same 7 files one after another (decoding included) | {best[0]:.3f} | '
            f'{best[1]:.3f} | {audio_s / best[0]:.0f} |')
        say(f'| **ratio, analysis (to publication) / aubio** (targets: wall <= 0.7, CPU <= 0.8) | '
            f'{pl["analysis_wall"] / best[0]:.2f} {"met" if pl["analysis_wall"] / best[0] <= 0.7 else "MISSED"} | '
            f'{pl["analysis_cpu"] / best[1]:.2f} {"met" if pl["analysis_cpu"] / best[1] <= 0.8 else "MISSED"} | |')
        say(f'| ratio, registered to published / aubio | {pl["total_wall"] / best[0]:.2f} | '
            f'{pl["total_cpu"] / best[1]:.2f} | |')
        headline.append(f'- **Analysis speed** ({pl["what"]}, {int(pl["tracks"])} tracks x {pl["seconds"]:.1f} s): '
                        f'{pl["analysis_wall"]:.2f} s wall and {pl["analysis_cpu"]:.2f} s CPU from the level overviews to '
                        f'the published hits, against {best[0]:.2f} s wall and {best[1]:.2f} s CPU for `aubioonset -O hfc` '
                        f'on the same files ({pl["analysis_wall"] / best[0]:.2f}x its wall, '
                        f'{pl["analysis_cpu"] / best[1]:.2f}x its CPU); registered to published '
                        f'{pl["total_wall"]:.2f} s wall, {pl["total_cpu"]:.2f} s CPU.')
        say(f'| ratio, the jobs\' working time only / aubio | '
            f'{(pl["levels_work"] + pl["analysis_work"]) / best[0]:.2f} | | |')
    say()

    # ---------------------------------------------------------------- 1b. a hand edit
    if groove:
        note('a hand edit')
        p = subprocess.run([bench, 'edit', '--case', groove], capture_output=True, text=True)
        check(p, 'hushling_bench edit')
        e = kv(next(l for l in p.stdout.splitlines() if l.startswith('edit ')))
        say(f'## 1b. A hand edit, from the editor\'s call to the new gate heard: {e["what"]}, '
            f'{int(e["tracks"])} tracks x {e["seconds"]:.1f} s, {int(e["edits"])} edits on {e["track"]} '
            '(refuse a kept hit, add one where none is)')
        say()
        say(f'The controller runs on its own {int(e["tick_ms"])} ms steps, as in a DAW; heard means the re-finished '
            'result is published, which the renderers play from their next block.')
        say()
        say('| what | median s | max s |')
        say('| --- | ---: | ---: |')
        say(f'| **edit to gate heard** (a re-finish of the one track) | {e["heard_median"]:.3f} | {e["heard_max"]:.3f} |')
        say(f'|   of which the re-finish job, to its result | {e["work_median"]:.3f} | {e["work_max"]:.3f} |')
        if e['settled'] > 0:
            say(f'| then the full analysis for the other mics\' bleed decisions, heard to published '
                f'({int(e["settled"])} of {int(e["edits"])} edits) | {e["settle_median"]:.3f} | {e["settle_max"]:.3f} |')
        say()
        headline.append(f'- **A hand edit** ({e["what"]}, {int(e["tracks"])} tracks x {e["seconds"]:.1f} s, on {e["track"]}): '
                        f'heard {e["heard_median"]:.3f} s after the click (median, max {e["heard_max"]:.3f} s), a re-finish '
                        'of that track alone'
                        + (f'; the full analysis that follows for the other mics\' bleed decisions is published '
                           f'{e["settle_median"]:.2f} s later (median).' if e['settled'] > 0 else '.'))

    # ---------------------------------------------------------------- 2. playback speed
    note('playback speed')
    p = subprocess.run([bench, 'renderer', corpus or '--no-corpus'], capture_output=True, text=True)
    check(p, 'hushling_bench renderer')
    rend = {}
    for l in p.stdout.splitlines():
        m = re.search(r'(offline|realtime)\s+([\d.]+) s CPU.*= ([\d.]+) ms per second.*\(([\d.]+) % of one core\)', l)
        if m:
            rend[m[1]] = float(m[4])
    head = p.stdout.splitlines()[0] if p.stdout else ''
    say('## 2. Playback: renderer CPU per second of audio, one mono track, gate and clean plan active, 256-sample blocks')
    say()
    say(f'{head.strip()}')
    say()
    say('| what | % of one core | target |')
    say('| --- | ---: | --- |')
    for k in ('offline', 'realtime'):
        if k in rend:
            say(f'| Hushling renderer, {k} | {rend[k]:.3f} | <= 0.25 {"met" if rend[k] <= 0.25 else "MISSED"} |')
    for l in p.stdout.splitlines():
        m = re.search(r'worst block ([\d.]+) us of CPU \(a block lasts (\d+) us\), (\d+) of (\d+) blocks over; '
                      r'blocks missing audio after the first round: (\d+)', l)
        if m:
            say(f'| 8 tracks looping on one audio thread: worst block, us of CPU (a block lasts {m[2]} us) | {m[1]} | '
                f'{m[3]} of {m[4]} blocks over; {m[5]} missing audio after the first round |')
    if rend:
        headline.append('- **Playback**: the renderer takes ' + ', '.join(f'{rend[k]:.3f} % of one core {k}' for k in rend)
                        + ' per mono track, gate and clean plan active.')
    say()

    # ---------------------------------------------------------------- 2b. converter
    note('converter')
    p = subprocess.run([bench, 'converter'], capture_output=True, text=True)
    check(p, 'hushling_bench converter')
    lines = p.stdout.splitlines()
    say('## 2b. Takes at another rate than the session: the converter')
    say()
    if lines:
        say(lines[0].strip())
        say()
    say('| rates | passband error, dB (to 20 kHz or 90 % of Nyquist) | worst alias, dB | CPU s per s of mono audio |')
    say('| --- | ---: | ---: | ---: |')
    for l in lines[2:]:
        m = re.match(r'\s*(\S+ -> \S+ kHz)\s+(\S+)\s+(\S+)\s+(\S+)', l)
        if m:
            say(f'| {m[1]} | {m[2]} | {m[3]} | {m[4]} |')
    say()

    # ---------------------------------------------------------------- 3. memory and 4. quality
    cases = [c for c in CASES if corpus and os.path.isdir(os.path.join(corpus, c))]
    if not cases:
        demo_dir = os.path.join(work, 'demo')
        os.makedirs(demo_dir, exist_ok=True)
        p = subprocess.run([hushling, 'demo', '--quiet'], cwd=demo_dir, capture_output=True, text=True)
        check(p, 'hushling demo')
        demo_files = sorted(os.path.join(demo_dir, 'demo-kit', f) for f in os.listdir(os.path.join(demo_dir, 'demo-kit'))
                            if os.path.isfile(os.path.join(demo_dir, 'demo-kit', f)))
        w, c, rss = hushling_gate(hushling, demo_files, os.path.join(work, 'gated-demo'), os.path.join(work, 'hits-demo.csv'))
        memory_rows = [('synthetic demo kit', rss, decoded_bytes(demo_files), w, c)]
    else:
        memory_rows = []
    onsets = load_tool(corpus, 'score_onsets') if cases else None
    plain = plain_gates(bench, [os.path.join(corpus, c) for c in cases], work) if cases else {}
    quality = {}
    for case in cases:
        note(f'quality: {case}')
        case_dir = os.path.join(corpus, case)
        mix = [os.path.join(case_dir, 'mix', t + '.flac') for t in TRACKS]
        gated_dir, hits_csv = os.path.join(work, 'gated-' + case), os.path.join(work, 'hits-' + case + '.csv')
        w, c, rss = hushling_gate(hushling, mix, gated_dir, hits_csv)
        if case == 'groove' and gate is not None:
            # The speed of the same run, as the fastest of the three turns.
            w, c, rss = gate[0], gate[1], max(rss, gate[2])
        memory_rows.append((f'corpus {case}', rss, decoded_bytes(mix), w, c))
        kept = kept_hits(hits_csv)
        rows = {}
        for t in TRACKS:
            r = {'ours25': onset_score(onsets, case_dir, t, kept.get(t, []), 25, work),
                 'ours50': onset_score(onsets, case_dir, t, kept.get(t, []), 50, work),
                 'ours_gate': gate_score(corpus, case_dir, t, os.path.join(gated_dir, t + '.flac'))}
            if have_aubio:
                best = None
                for s in AUBIO_SILENCE:
                    det = aubio_times(os.path.join(case_dir, 'mix', t + '.flac'), ['-t', '0.3', '-s', str(s)])
                    sc = onset_score(onsets, case_dir, t, det, 25, work)
                    if best is None or sc['F'] > best[1]['F']:
                        best = (s, sc, det)
                r['aubio_s'], r['aubio25'] = best[0], best[1]
                r['aubio50'] = onset_score(onsets, case_dir, t, best[2], 50, work)
            if (case, t) in plain:
                r['plain_g'] = plain[(case, t)]['threshold']
                r['plain_gate'] = gate_score(corpus, case_dir, t, plain[(case, t)]['file'])
            rows[t] = r
        quality[case] = rows

    say('## 3. Memory: peak RSS of `hushling gate` over all tracks, against the decoded audio (32-bit floats)')
    say()
    if gate is not None:
        say('The groove\'s wall and CPU are the fastest of three runs that took turns with aubio (section 1).')
        say()
    say('| input | peak RSS MB | decoded audio MB | multiple (target <= 2.0) | wall s | CPU s | wall / aubio wall (target <= 1.0) |')
    say('| --- | ---: | ---: | ---: | ---: | ---: | ---: |')
    for what, rss, dec, w, c in memory_rows:
        mult = rss / dec
        versus = f'{w / aubio[0]:.2f} {"met" if w / aubio[0] <= 1.0 else "MISSED"}' if aubio is not None and corpus else ''
        say(f'| {what} | {rss / 1e6:.1f} | {dec / 1e6:.1f} | {mult:.2f} {"met" if mult <= 2.0 else "MISSED"} | {w:.2f} | {c:.2f} | {versus} |')
    say()
    if memory_rows:
        what, rss, dec, w, c = memory_rows[0]
        headline.append(f'- **Memory and the whole tool**: `hushling gate` over the {what} peaks at {rss / 1e6:.0f} MB, '
                        f'{rss / dec:.2f}x the decoded audio, and takes {w:.2f} s wall, {c:.2f} s CPU'
                        + (f' ({w / aubio[0]:.2f}x the wall of aubio finding onsets alone).' if aubio is not None and corpus else '.'))

    if quality:
        say('## 4. Quality at default settings (no per-track tuning)')
        say()
        say('Hits: F / P / R of the kept hits against the truth at 25 ms and 50 ms. aubio: `aubioonset -O hfc -t 0.3 -s S` '
            'with S chosen per track for the best F at 25 ms (an oracle). Gate: SDR / bleed left / attack kept, dB; '
            'the plain gate set by hand: its threshold 1 dB above the loudest bleed of the track (from the truth), '
            '1 ms attack, 200 ms release, 40 dB of reduction (`hushling_bench hits --plain-gate`).')
        for case, rows in quality.items():
            say()
            say(f'### {case}')
            say()
            say('| track | Hushling F/P/R 25 ms | 50 ms | aubio oracle 25 ms (S) | 50 ms | Hushling SDR / bleed / attack [input SDR] '
                '| plain gate SDR / bleed / attack (threshold dBFS) |')
            say('| --- | --- | --- | --- | --- | --- | --- |')
            fpr = lambda s: f'{s["F"]:.2f} / {s["P"]:.2f} / {s["R"]:.2f}'
            gat = lambda g: f'{g["sdr"]:.1f} / {g["bleed"]:.1f} / {g["attack"]:.1f}'
            for t, r in rows.items():
                au25 = f'{fpr(r["aubio25"])} ({r["aubio_s"]})' if 'aubio25' in r else 'n/a'
                au50 = fpr(r['aubio50']) if 'aubio50' in r else 'n/a'
                pg = f'{gat(r["plain_gate"])} ({r["plain_g"]:.1f})' if 'plain_gate' in r else 'n/a'
                say(f'| {t} | {fpr(r["ours25"])} | {fpr(r["ours50"])} | {au25} | {au50} | '
                    f'{gat(r["ours_gate"])} [{r["ours_gate"]["mix"]:.1f}] | {pg} |')
            if case == CASES[0]:
                headline.append(f'- **Quality per drum** ({case}, default settings): kept hits F at 25 ms against the '
                                'truth, Hushling / aubio oracle; gated track SDR against the clean stem, Hushling / the plain gate set by hand:')
                headline.append('')
                headline.append('  | track | F Hushling | F aubio oracle | SDR Hushling dB | SDR plain gate dB |')
                headline.append('  | --- | ---: | ---: | ---: | ---: |')
                for t, r in rows.items():
                    headline.append(f'  | {t} | {r["ours25"]["F"]:.2f} | '
                                    + (f'{r["aubio25"]["F"]:.2f}' if 'aubio25' in r else 'n/a') + ' | '
                                    + f'{r["ours_gate"]["sdr"]:.1f} | '
                                    + (f'{r["plain_gate"]["sdr"]:.1f}' if 'plain_gate' in r else 'n/a') + ' |')
            mean = lambda key, f: sum(f(r) for r in rows.values()) / len(rows)
            say(f'| **mean** | F {mean("", lambda r: r["ours25"]["F"]):.3f} | F {mean("", lambda r: r["ours50"]["F"]):.3f} | '
                + (f'F {mean("", lambda r: r["aubio25"]["F"]):.3f} | F {mean("", lambda r: r["aubio50"]["F"]):.3f} | '
                   if 'aubio25' in next(iter(rows.values())) else 'n/a | n/a | ')
                + f'SDR {mean("", lambda r: r["ours_gate"]["sdr"]):.1f}, bleed {mean("", lambda r: r["ours_gate"]["bleed"]):.1f} | '
                + (f'SDR {mean("", lambda r: r["plain_gate"]["sdr"]):.1f}, bleed {mean("", lambda r: r["plain_gate"]["bleed"]):.1f} |'
                   if 'plain_gate' in next(iter(rows.values())) else 'n/a |'))
        say()

    # ---------------------------------------------------------------- 4b to 4d: hit finding, rule by rule
    if quality:
        note('why hits were missed or kept, the rules one by one, the toms\' SDR')
        case_dirs = [os.path.join(corpus, c) for c in quality]
        ablation = []
        for i, (what, args) in enumerate(ABLATION):
            gated = os.path.join(work, f'ablation-{i}')
            shutil.rmtree(gated, ignore_errors=True)
            runs = hits_runs(bench, case_dirs, args, gated)
            jobs = [(os.path.join(corpus, c), t, os.path.join(gated, c, t + '.wav')) for c in quality for t in TRACKS]
            sdr = dict(zip([(c, t) for c in quality for t in TRACKS], gate_scores(corpus, jobs)))
            ablation.append((what, runs, sdr))

        say('## 4b. Why hits were missed or kept (`hushling_bench hits`, the whole take as one stretch)')
        say()
        say('Missed own hits by the verdict of the nearest hit within 25 ms (louder elsewhere, too quiet, not this '
            'drum\'s sound, none found); kept hits with no own hit within 25 ms by what was played nearest within 30 ms '
            '("ring": nothing).')
        for case in quality:
            subsection(case)
            say('| track | F 25 ms | missed: louder / quiet / shape / none | false kept hits |')
            say('| --- | ---: | --- | --- |')
            runs = ablation[-1][1][case]
            for t in TRACKS:
                r = runs[t]
                say(f'| {t} | {r["F"]:.2f} | {int(r["missed_louder"])} / {int(r["missed_quiet"])} / '
                    f'{int(r["missed_shape"])} / {int(r["missed_none"])} | {int(r["false"])}'
                    + (f' ({r["false_from"]})' if r.get('false_from') else '') + ' |')
        say()

        say('## 4c. Hit finding rule by rule: each alone and all four (F at 25 ms / gated SDR dB)')
        say()
        say('`hushling_bench hits --only RULE` (`--without all` for none), the take analysed as one stretch and gated '
            'as playback gates it, SDR by the corpus\'s scorer.')
        for case in quality:
            subsection(case)
            table_head('rules', TRACKS, ' ---: |')
            for what, runs, sdr in ablation:
                say(f'| {what} | ' + ' | '.join(f'{runs[case][t]["F"]:.2f} / {sdr[(case, t)]["sdr"]:.1f}' for t in TRACKS) + ' |')
        say()

        say('## 4d. The toms\' gated SDR, cause by cause (SDR / bleed left / attack kept, dB)')
        say()
        say('Each row turns one thing off from the gate as found (or gates the truth\'s own hits instead of the found '
            'ones) through `hushling_bench hits --gated`; the input\'s SDR in the last row.')
        for case in quality:
            subsection(case)
            table_head('gate', TOMS, ' --- |')
            mix = None
            for i, (what, args) in enumerate(CAUSES):
                gated = os.path.join(work, f'cause-{i}')
                shutil.rmtree(gated, ignore_errors=True)
                hits_runs(bench, [os.path.join(corpus, case)], args, gated)
                scores = gate_scores(corpus, [(os.path.join(corpus, case), t, os.path.join(gated, case, t + '.wav'))
                                              for t in TOMS])
                mix = scores
                say(f'| {what} | ' + ' | '.join(f'{g["sdr"]:.1f} / {g["bleed"]:.1f} / {g["attack"]:.1f}' for g in scores) + ' |')
            say('| the input, ungated | ' + ' | '.join(f'{g["mix"]:.1f}' for g in mix) + ' |')
        say()

    # ---------------------------------------------------------------- 4e. what the Clean does to the sound
    if quality:
        note('the Clean: SDR at Clean 0, default and 100, drum lost and bleed left')
        clean = {}
        for label, args in CLEANS:
            gated = os.path.join(work, 'clean-' + label)
            shutil.rmtree(gated, ignore_errors=True)
            p = subprocess.run([bench, 'hits', '--gated', gated, '--score', *args]
                               + [os.path.join(corpus, c) for c in quality], capture_output=True, text=True)
            check(p, 'hushling_bench hits --score')
            for line in p.stdout.splitlines():
                if line.startswith('gate '):
                    r = kv(line)
                    clean[(label, r['case'], r['track'])] = r
        say('## 4e. What the Clean does to the sound: gated SDR at Clean 0, default and 100 (dB)')
        say()
        say('`hushling_bench hits --gated DIR --score [--clean P]`, the take as one stretch, gated as playback gates it. '
            'The clean stem and the bleed (mix minus stem) go through the same plan and gate apart: drum lost is the '
            'stem\'s energy the output misses, bleed open the bleed left while the gate is at least half open, '
            'bleed silent the output where the drum is silent against the mic there (the scorer\'s bleed left), '
            'all in dB, lower is better; at the default Clean. The plain gate set by hand (section 4) measured '
            'the same way: its SDR / drum lost / bleed open / bleed silent.')
        for case in quality:
            subsection(case)
            say('| track | input SDR | Clean 0 | default | Clean 100 | drum lost | bleed open | bleed silent '
                '| plain gate: SDR / drum lost / bleed open / bleed silent |')
            say('| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |')
            for t in TRACKS:
                d = clean[('default', case, t)]
                g = plain.get((case, t))
                pg = (f'{g["sdr"]:.1f} / {g["drum_lost"]:.1f} / {g["bleed_open"]:.1f} / {g["bleed_silent"]:.1f}'
                      if g else 'n/a')
                say(f'| {t} (Clean {d["clean"]:.0f}) | {d["mix_sdr"]:.1f} | '
                    + ' | '.join(f'{clean[(label, case, t)]["sdr"]:.1f}' for label, _ in CLEANS) + ' | '
                    + f'{d["drum_lost"]:.1f} | {d["bleed_open"]:.1f} | {d["bleed_silent"]:.1f} | {pg} |')
        say()

    # ---------------------------------------------------------------- 4f. sessions as engineers' files are
    if quality and sessions_ready(corpus):
        note('sessions as engineers\' files are')
        made = sessions_section(corpus, hushling, bench, work, headline)
        note('hand edits from the truth')
        truth_edits_section(corpus, hushling, work, headline, made)

    # ---------------------------------------------------------------- 5. scaling
    if not a.skip_scaling:
        note('scaling')
        say('## 5. How the cost grows: registered to published for 1, 2, 4, 8 minutes per track (the same material looped)')
        say()
        say('| minutes per track | levels wall s | analysis wall s | analysis job s | total wall s | total CPU s | CPU s per minute |')
        say('| ---: | ---: | ---: | ---: | ---: | ---: | ---: |')
        base, growth = None, []
        for minutes in (1, 2, 4, 8):
            p = subprocess.run([bench, 'pipeline', '--runs', '1', '--minutes', str(minutes), '--case', groove or 'kit'],
                               capture_output=True, text=True)
            check(p, 'hushling_bench pipeline --minutes')
            r = kv(next(l for l in p.stdout.splitlines() if l.startswith('pipeline ')))
            per = r['total_cpu'] / minutes
            base = base or per
            say(f'| {minutes} | {r["levels_wall"]:.3f} | {r["analysis_wall"]:.3f} | {r["analysis_work"]:.3f} | '
                f'{r["total_wall"]:.3f} | {r["total_cpu"]:.3f} | {per:.3f} ({per / base:.2f}x of 1 min) |')
            growth.append(f'{per / base:.2f}x')
        say()
        headline.append('- **Growth**: CPU per minute of audio at 1, 2, 4 and 8 minutes per track: '
                        + ', '.join(growth) + ' of the 1-minute figure.')

    with open(os.path.join(work, 'report.md'), 'w') as f:
        f.write('\n'.join(out_lines) + '\n')
    note(f'written to {os.path.join(work, "report.md")}')

    if not a.no_publish:
        page = os.path.join(repo, 'docs', 'benchmarks.md')
        os.makedirs(os.path.dirname(page), exist_ok=True)
        with open(page, 'w') as f:
            f.write(f'# Benchmarks\n\nMeasured {started} on {where}, with the commands below; '
                    'the same table `bash bench/run.sh` prints. Wall times depend on what else the machine runs; '
                    'the CPU times and the ratios of one run are the figures to compare.\n\n')
            f.write('## Headline figures\n\n' + '\n'.join(headline) + '\n\n')
            f.write('## Commands\n\n| what | command |\n| --- | --- |\n')
            for what, command in COMMANDS:
                f.write(f'| {what} | `{command}` |\n')
            f.write('\n' + '\n'.join(l.replace('# Hushling benchmarks', '## The table', 1) for l in out_lines) + '\n')
        note(f'published to {page}')


if __name__ == '__main__':
    main()
