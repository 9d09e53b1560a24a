#!/usr/bin/env python3
"""One table from harness.py's results.jsonl: medians (min-max) per subject and page, the ratios to the
engine floor of the same run, the program's own figures, and each goal met or missed.
Usage: summarize.py results.jsonl [--binary-size BYTES] [--note TEXT]"""
import argparse, glob, json, os, statistics as st

ap = argparse.ArgumentParser()
ap.add_argument('results'); ap.add_argument('--binary-size', type=int); ap.add_argument('--note', default='')
a = ap.parse_args()
R = [json.loads(l) for l in open(a.results)]
ok = [r for r in R if 't_load' in r]
failed = len(R) - len(ok)
MB = 2 ** 20
# The program's fixed waits: 50 ms before the first restore attempt; 300 ms more after a restore.
WAITS = {'quillmere': 0.05, 'quillmere-restart': 0.35}


def vals(rs, k): return [r[k] for r in rs if r.get(k) is not None]
def med(rs, k): v = vals(rs, k); return st.median(v) if v else None


def cell(rs, k, scale=1.0, digits=2):
    v = [x / scale for x in vals(rs, k)]
    if not v: return '–'
    f = f'{{:.{digits}f}}'
    return f'{f.format(st.median(v))} ({f.format(min(v))}–{f.format(max(v))})'


def save_cell(rs):
    t, w, m = med(rs, 'save_cpu_ms'), med(rs, 'save_tree_cpu_ms'), med(rs, 'save_tree_cpu_mean_ms')
    return ((f'{t:.3f}' if t is not None else '–') + ' / ' + (f'{w:.3f}' if w is not None else '–')
            + (f' ({m:.3f})' if m is not None else ''))


def ratio(x, y): return f'{x / y:.2f}' if x is not None and y else '–'


pages = list(dict.fromkeys(r['page'] for r in ok))
subjects = list(dict.fromkeys(r['subject'] for r in R))
head = ['subject', 'page', 'n', 'load s', '×floor', 'peak PSS MB', 'steady PSS MB', '×floor', 'steady RSS MB',
        'idle CPU %', '−floor', 'procs', 'time maxRSS MB', 'save CPU ms (thread / tree (mean))', 'save writes']
print('| ' + ' | '.join(head) + ' |\n|' + '---|' * len(head))
G = {}
for page in pages:
    fl = [r for r in ok if r['page'] == page and r['subject'] == 'floor']
    fl_load, fl_pss, fl_idle = med(fl, 't_load'), med(fl, 'steady_pss'), med(fl, 'idle_cpu_pct')
    for s in subjects:
        rs = [r for r in ok if r['page'] == page and r['subject'] == s]
        if not rs: continue
        load, p, idle = med(rs, 't_load'), med(rs, 'steady_pss'), med(rs, 'idle_cpu_pct')
        G[s, page] = dict(load=load, pss=p, idle=idle, fl_load=fl_load, fl_pss=fl_pss, fl_idle=fl_idle,
                          save=med(rs, 'save_tree_cpu_ms') if med(rs, 'save_tree_cpu_ms') is not None else med(rs, 'save_cpu_ms'), writes=med(rs, 'write_bytes'), files=max(vals(rs, 'wchar_files') or [0]))
        qm = s.startswith('quillmere')
        writes = f"{med(rs, 'write_bytes'):.0f} B, {max(vals(rs, 'wchar_files'))} files" if qm else '–'
        row = [s, page, str(len(rs)), cell(rs, 't_load'), ratio(load, fl_load), cell(rs, 'peak_pss', MB, 0),
               cell(rs, 'steady_pss', MB, 0), ratio(p, fl_pss), cell(rs, 'steady_rss', MB, 0), cell(rs, 'idle_cpu_pct'),
               f'{idle - fl_idle:+.2f}' if idle is not None and fl_idle is not None else '–', cell(rs, 'nproc', 1, 0),
               cell(rs, 'time_maxrss', MB, 0), save_cell(rs) if qm else '–', writes]
        print('| ' + ' | '.join(row) + ' |')

print()
print('load: exec to the page\'s beacon seen by the server; the program\'s figure includes its fixed session waits '
      '(first start 50 ms before the restore attempt; signed-in restart 50 ms + 300 ms after the restore).')
for s, w in WAITS.items():
    for page in pages:
        if (s, page) in G and G[s, page]['load'] is not None and G[s, page]['fl_load']:
            g = G[s, page]
            print(f'  {s} {page}: load without the fixed waits {g["load"] - w:.2f} s = {(g["load"] - w) / g["fl_load"]:.2f} × floor')
for page in pages:
    parts = []
    for s in subjects:
        rs = [r for r in ok if r['page'] == page and r['subject'] == s]
        if vals(rs, 't_request'): parts.append(f"{s} {med(rs, 't_request'):.2f}")
    if parts: print(f'  {page}: exec to the page\'s own request reaching the server (s): ' + ', '.join(parts))
print('PSS: whole tree (proportional set size; RSS counts shared libraries once per process). idle CPU: the tree\'s '
      'user + system time over the idle window, % of one core. save CPU: per unchanged periodic save, the "cookie-poll" thread\'s '
      'own, and the whole tree\'s (every thread of every process in the 100 ms slots of a save, less quiet slots: the median '
      'over the saves, and in brackets the mean, which keeps the engine\'s own timers that happen to share a save\'s slots); save writes: what the program\'s process '
      'wrote (write_bytes) and the files of its data folder changed in the window.')
for page in pages:  # where the program's memory goes, beside the floor's
    parts = []
    for s in ('quillmere', 'floor', 'floor+scripts'):
        rs = [r for r in ok if r['page'] == page and r['subject'] == s and r.get('pss_by_process')]
        if not rs: continue
        names = sorted({n for r in rs for n in r['pss_by_process']})
        parts.append(s + ' ' + ' + '.join(f"{n} {st.median([r['pss_by_process'].get(n, 0) for r in rs]) / MB:.0f}" for n in names))
    if parts: print(f'  {page}: steady PSS by process (MB): ' + '; '.join(parts))
asked = sorted({q for r in ok if r['subject'].startswith('quillmere') for q in r.get('requests', [])})
if asked: print('the program asked the proxy for nothing else than: ' + ', '.join(asked) + ' (answered 404: nothing left the machine)')
if a.binary_size: print(f'quillmere stripped binary: {a.binary_size / MB:.2f} MB ({a.binary_size} bytes)')
if failed: print(f'{failed} runs never loaded and were retried or left out')
print('the Windows program: not measured here (no Windows; under wine its web view is the tests\' stand-in for the WebView2 '
      'runtime, not an engine, so its figures would mean nothing)')
if a.note: print(a.note)

print('\nGoals (medians of this run):')
peers = [s for s in ('surf', 'epiphany', 'chromium') if any(k[0] == s for k in G)]


def verdict(ok_, text): print(f'  [{"met" if ok_ else "MISSED"}] {text}')


# Without a DRM render node the engine's accelerated compositing would run on a software GL.
no_gpu = not any(os.access(n, os.R_OK | os.W_OK) for n in glob.glob('/dev/dri/renderD*'))
for page in pages:
    q = G.get(('quillmere', page))
    if not q or q['load'] is None: continue
    others = [G[p, page]['load'] for p in peers if (p, page) in G and G[p, page]['load'] is not None]
    verdict(q['load'] <= 1.05 * q['fl_load'] and all(q['load'] < o for o in others),
            f'{page}: first-start load {q["load"]:.2f} s ≤ 1.05 × floor {q["fl_load"]:.2f} s and below every peer '
            f'({", ".join(f"{o:.2f}" for o in others)})')
    bare = q['load'] - WAITS['quillmere']
    verdict(bare <= q['fl_load'], f'{page}: first-start load without the fixed waits {bare:.2f} s ≤ floor {q["fl_load"]:.2f} s')
    r = G.get(('quillmere-restart', page))
    if r and r['load'] is not None:
        verdict(r['load'] <= r['fl_load'] + WAITS['quillmere-restart'],
                f'{page}: signed-in restart {r["load"]:.2f} s ≤ floor {r["fl_load"]:.2f} s + {WAITS["quillmere-restart"]:.2f} s')
    limit = 0.85 if no_gpu else 1.00
    verdict(q['pss'] <= limit * q['fl_pss'], f'{page}: whole-tree PSS {q["pss"] / MB:.0f} MB ≤ {limit:.2f} × floor {q["fl_pss"] / MB:.0f} MB'
            + (' (no GPU here)' if no_gpu else ''))
    if page == 'app':
        verdict(q['idle'] <= 0.5 and q['idle'] <= q['fl_idle'] + 0.2,
                f'app: idle CPU {q["idle"]:.2f} % ≤ 0.5 % and ≤ floor {q["fl_idle"]:.2f} + 0.2')
    for s in ('quillmere', 'quillmere-restart'):
        g = G.get((s, page))
        if g and g['save'] is not None:
            verdict(g['save'] < 1 and not g['writes'] and not g['files'],
                    f'{page} {s}: unchanged periodic save {g["save"]:.3f} ms CPU, {g["writes"]:.0f} B written, {g["files"]} files changed')
    f0, f1 = G.get(('floor', page)), G.get(('floor+scripts', page))
    if f0 and f1 and f0['idle'] is not None and f1['idle'] is not None:
        verdict(abs(f1['idle'] - f0['idle']) <= 0.1,
                f'{page}: page scripts add no continuous work: idle {f1["idle"]:.2f} % with them, {f0["idle"]:.2f} % without (floor)')
