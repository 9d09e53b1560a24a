#!/usr/bin/env python3
# Where the CPU of a running tree goes, in 100 ms slots: every thread of every process of one start
# through the bench's proxy, from the exec for a number of seconds, printed for the slots that use
# more than a threshold (and every slot in which the program's "cookie-poll" thread ran). Shows
# what shares a periodic save's slots. Run `bench/run --quick` once first for the pages.
# Usage: bench/slots.py PROGRAM [--page static|app] [--restart] [--seconds S] [--min-ms M]
import os, subprocess as sp, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H


def threads(root, d, own):  # (process name, pid, thread name, tid) -> CPU ns
    out = {}
    for p in H.tree(H.procs(), root, d, own):
        pc = H.comm(p)
        try: tids = os.listdir(f'/proc/{p}/task')
        except OSError: continue
        for t in tids:
            try:
                name = open(f'/proc/{p}/task/{t}/comm').read().strip()
                out[(pc, p, name, t)] = int(open(f'/proc/{p}/task/{t}/schedstat').read().split()[0])
            except OSError: pass
    return out


def main(a):
    x, d, root, t0 = H.one_start(a.program, a.page, a.port, 590, a.restart, stdout=sp.DEVNULL)
    own, loaded = {}, False
    prev = threads(root, d, own)
    while time.time() < t0 + a.seconds:
        time.sleep(0.1)
        cur = threads(root, d, own); now = time.time() - t0
        if not loaded and any(e[2] == '/__ready' for e in H.LOG):
            loaded = True; print(f'{next(e[0] for e in H.LOG if e[2] == "/__ready") - t0:7.2f} s  the page is loaded')
        diff = {k: (v - prev.get(k, 0)) / 1e6 for k, v in cur.items() if v > prev.get(k, 0)}
        prev = cur
        total = sum(diff.values())
        if total >= a.min_ms or any(k[2] == 'cookie-poll' for k in diff):
            parts = ', '.join(f'{k[0]}/{k[2]} {v:.2f}' for k, v in sorted(diff.items(), key=lambda kv: -kv[1]) if v >= 0.05)
            print(f'{now:7.2f} s  {total:6.2f} ms  {parts}')
    H.end_start(x, d)


if __name__ == '__main__':
    main(H.start_arguments(8776, lambda ap: (ap.add_argument('--seconds', type=float, default=40),
                                             ap.add_argument('--min-ms', type=float, default=2))))
