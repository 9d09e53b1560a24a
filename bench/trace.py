#!/usr/bin/env python3
# A trace of one start: from the exec, when each process of the tree appears, each line the program
# logs, and each request reaching the bench's proxy, in milliseconds. Cheap enough not to change
# what it watches (it polls /proc every 2 ms; no strace).
# Usage: bench/trace.py PROGRAM [--page static|app] [--restart] [--runs N] [--site DIR]
import os, sys, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as H


def trace(a, i):
    x, d, root, t0 = H.one_start(a.program, a.page, a.port, 500 + i, a.restart)
    events = []
    threading.Thread(target=lambda: [events.append((time.time(), 'log', l.rstrip())) for l in x.stdout], daemon=True).start()
    seen, own = set(), {}
    end = t0 + a.timeout
    while time.time() < end and not any(e[2] == '/__ready' for e in H.LOG):
        for p in H.tree(H.procs(), root, d, own):
            if p not in seen: seen.add(p); events.append((time.time(), 'proc', f'{H.comm(p)} {p}'))
        time.sleep(0.002)
    time.sleep(0.2)
    events += [(t, 'http', f'{h}{p}') for t, h, p, _ in H.LOG]
    print(f'--- run {i} ({a.page}{", restart" if a.restart else ""})')
    for t, kind, what in sorted(events): print(f'{(t - t0) * 1000:7.0f} ms  {kind:4s}  {what}')
    H.end_start(x, d)


if __name__ == '__main__':
    a = H.start_arguments(8775, lambda ap: (ap.add_argument('--runs', type=int, default=1),
                                            ap.add_argument('--timeout', type=int, default=30)))
    for i in range(1, a.runs + 1): trace(a, i); time.sleep(1)
