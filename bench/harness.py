#!/usr/bin/env python3
"""Runs the bench subjects side by side under Xvfb, interleaved (A B C, B C A, C A B ...), each run with a
fresh HOME, XDG folders and D-Bus session, and writes one JSON line per run.

Every subject loads the same URL, http://www.cloud.test/notes/, through this script's server acting
as its HTTP proxy (the address the test build of the program starts on); the server answers it with
the page of the run (static or app) and notes the page's /__ready beacon. Anything else asked of the
proxy (the program's update check, a browser's own traffic) gets a 404 and never leaves the machine.

Per run: t0 = a stamp just before exec; load = the beacon seen by the server; the tree = the
subject's process and its descendants (plus orphans that name the run folder, like chromium's
crash handler); peak RSS and PSS sampled every 200 ms until the idle window; the idle window starts
--settle seconds after load and lasts --idle seconds (CPU of the tree from /proc/*/stat); steady memory at the end of the window. For the program also: the CPU of
its "cookie-poll" thread and its main thread in the window, the bytes its process wrote
(/proc/<pid>/io) and the files of its data folder changed in the window."""
import argparse, http.server, json, os, shlex, shutil, signal, statistics, subprocess as sp, tempfile, threading, time, urllib.parse

PG, HZ = os.sysconf('SC_PAGE_SIZE'), os.sysconf('SC_CLK_TCK')
URL = 'http://www.cloud.test/notes/'
LOG, STATE = [], {'page': 'static', 'site': None}
CHROME = ('chromium --app={url} --proxy-server=http://127.0.0.1:{port} --no-first-run --no-default-browser-check '
          '--disable-background-networking --disable-component-update --disable-sync --disable-quic --no-sandbox '
          '--disable-gpu --user-data-dir={dir}/chrome --password-store=basic --window-size=1024,768')
SUBJECTS = {
    'quillmere': '{quillmere}',
    'quillmere-restart': '{quillmere}',  # the same, with a saved session in its cookie file
    'floor': '{floor} {url}',
    'floor+scripts': '{floor} {url} {scripts}',
    'surf': 'surf {url}',
    'epiphany': 'epiphany --application-mode --profile={dir}/home/.local/share/org.gnome.Epiphany.WebApp_bench {url}',
    'chromium': CHROME,
}


class Proxy(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        host, path = url.hostname or self.headers.get('Host', '').split(':')[0], url.path or '/'
        LOG.append((time.time(), host, path, url.query))
        if path == '/__ready':
            return self.reply(204, b'')
        if host == 'www.cloud.test' and path.startswith('/notes/'):
            name = path[len('/notes/'):] or STATE['page'] + '.html'
            file = os.path.join(STATE['site'], os.path.basename(name))
            if os.path.isfile(file):
                kind = {'html': 'text/html; charset=utf-8', 'js': 'text/javascript', 'css': 'text/css',
                        'png': 'image/png'}.get(file.rsplit('.', 1)[-1], 'application/octet-stream')
                return self.reply(200, open(file, 'rb').read(), kind)
        self.reply(404, b'not found', 'text/plain')

    def reply(self, status, body, kind='text/plain'):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Cache-Control', 'no-store')
        self.end_headers()
        if self.command != 'HEAD': self.wfile.write(body)

    do_HEAD = do_GET

    def do_CONNECT(self):
        LOG.append((time.time(), 'CONNECT', self.path, ''))
        self.reply(405, b'plain HTTP only')


def procs():  # pid -> (ppid, sid, rss bytes)
    out = {}
    for p in filter(str.isdigit, os.listdir('/proc')):
        try: s = open(f'/proc/{p}/stat').read()
        except OSError: continue
        f = s[s.rindex(')') + 2:].split()
        out[int(p)] = (int(f[1]), int(f[3]), int(f[21]) * PG)
    return out


def comm(p):
    try: return open(f'/proc/{p}/comm').read().strip()
    except OSError: return '?'


def tree(P, root, d, own):  # root's descendants, plus orphans that left our session and name the run folder
    for p, v in P.items():
        if v[0] == 1 and p not in own:
            try: own[p] = d in open(f'/proc/{p}/cmdline', 'rb').read().decode(errors='replace')
            except OSError: own[p] = False
    kids, out, stack = {}, set(), [root] + [p for p, k in own.items() if k]
    for pid, v in P.items(): kids.setdefault(v[0], []).append(pid)
    while stack:
        p = stack.pop()
        if p in P and p not in out: out.add(p); stack += kids.get(p, [])
    return [p for p in out if comm(p) not in ('time', 'sh')]  # the launcher's wrappers are not the subject


def pss(pid):
    try: return sum(int(l.split()[1]) * 1024 for l in open(f'/proc/{pid}/smaps_rollup') if l.startswith('Pss:'))
    except OSError: return 0


def task_ns(pid, name=None):  # CPU time of a process's threads (all, or those named `name`), ns
    total = 0
    try: tids = os.listdir(f'/proc/{pid}/task')
    except OSError: return 0
    for t in tids:
        try:
            if name is not None and open(f'/proc/{pid}/task/{t}/comm').read().strip() != name: continue
            total += int(open(f'/proc/{pid}/task/{t}/schedstat').read().split()[0])
        except OSError: pass
    return total


def cpu_ns(pids):  # utime+stime (+ reaped children) per process: unlike the threads' sum, it keeps ended threads
    out = {}
    for p in pids:
        try: s = open(f'/proc/{p}/stat').read(); out[p] = sum(map(int, s[s.rindex(')') + 2:].split()[11:15])) * 1e9 / HZ
        except OSError: pass
    return out


def io(pid):
    try: return {l.split(':')[0]: int(l.split(':')[1]) for l in open(f'/proc/{pid}/io')}
    except OSError: return {}


def files(folder):  # (path, mtime, inode) of everything in the program's data folder but the engine's own
    out = set()
    for base, dirs, names in os.walk(folder):
        if base == folder and 'webview' in dirs: dirs.remove('webview')
        for n in names:
            try: st = os.stat(os.path.join(base, n)); out.add((os.path.join(base, n), st.st_mtime_ns, st.st_ino))
            except OSError: pass
    return out


class Sampler(threading.Thread):  # whole-tree RSS and PSS every 200 ms; keeps the peaks
    def __init__(s, *g): super().__init__(daemon=True); s.g, s.stop, s.rss, s.pss, s.n = g, False, 0, 0, 0

    def run(s):
        while not s.stop:
            t = time.time(); P = procs(); T = tree(P, *s.g)
            s.rss, s.n = max(s.rss, sum(P[p][2] for p in T)), max(s.n, len(T))
            s.pss = max(s.pss, sum(map(pss, T)))
            time.sleep(max(0, 0.2 - (time.time() - t)))


def seed_session(data):  # a signed-in user's cookie file, as the program reads it (a plain file is read too)
    os.makedirs(data, exist_ok=True)
    exp = int(time.time()) + 86400
    c = lambda n, v, http: dict(url='https://cloud.test/', name=n, value=v, domain='.cloud.test', path='/',
                                secure=False, httpOnly=http, expirationDate=exp, sameSite='lax')
    json.dump([c('X-APPLE-WEBAUTH-TOKEN', 'bench-token', True), c('X-APPLE-DS-WEB-SESSION-TOKEN', 'bench-session', False)],
              open(f'{data}/cookies.json', 'w'), indent=2)


def one_start(program, page, port, display, restart=False, stdout=None):
    """One start of `program` (a command line) in a fresh HOME through the proxy on `port`, for the
    traces: (process, folder, root pid, exec time). Its output goes to `stdout` (default: piped,
    as text)."""
    d = tempfile.mkdtemp(prefix='qm-start-'); home = f'{d}/home'
    for sub in ('rt', 'home', 'tmp'): os.makedirs(f'{d}/{sub}', mode=0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f'{home}/.config', XDG_CACHE_HOME=f'{home}/.cache', TMPDIR=f'{d}/tmp',
               XDG_DATA_HOME=f'{home}/.local/share', XDG_RUNTIME_DIR=f'{d}/rt', GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1',
               http_proxy=f'http://127.0.0.1:{port}', no_proxy='127.0.0.1,localhost')
    for k in ('DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY', 'https_proxy'): env.pop(k, None)
    if restart: seed_session(f'{home}/.local/share/com.quillmere.app')
    LOG.clear(); STATE['page'] = page
    x = sp.Popen(['xvfb-run', '-a', '-n', str(display), '-s', '-screen 0 1280x1024x24 -nolisten tcp', 'dbus-run-session', '--',
                  'sh', '-c', f'echo "$$ $(date +%s.%N)" > {d}/info.tmp; mv {d}/info.tmp {d}/info; exec "$@" 2>&1', 'sh', *program.split()],
                 env=env, stdout=stdout or sp.PIPE, stderr=sp.STDOUT, start_new_session=True, text=True)
    while not os.path.exists(f'{d}/info'): time.sleep(0.002)
    root, t0 = open(f'{d}/info').read().split()
    return x, d, int(root), float(t0)


def start_arguments(port, add):
    """The traces' command line (PROGRAM, --page, --restart, --port, --site, and what `add` puts on
    the parser), with the proxy serving the pages already started."""
    ap = argparse.ArgumentParser()
    ap.add_argument('program'); ap.add_argument('--page', default='static'); ap.add_argument('--restart', action='store_true')
    ap.add_argument('--port', type=int, default=port)
    ap.add_argument('--site', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '../build-bench/bench/site'))
    add(ap)
    a = ap.parse_args(); STATE['site'] = a.site
    srv = http.server.ThreadingHTTPServer(('127.0.0.1', a.port), Proxy); threading.Thread(target=srv.serve_forever, daemon=True).start()
    return a


def end_start(x, d):
    os.killpg(x.pid, signal.SIGTERM)
    try: x.wait(timeout=10)
    except sp.TimeoutExpired: os.killpg(x.pid, signal.SIGKILL); x.wait()
    shutil.rmtree(d, ignore_errors=True)


def until(t): time.sleep(max(0, t - time.time()))


def measure(a, d, x, r, name):
    for _ in range(3000):
        if os.path.exists(f'{d}/info'): break
        time.sleep(0.01)
    root, t0 = open(f'{d}/info').read().split(); root, t0 = int(root), float(t0)
    own = {}; g = (root, d, own); r['_g'] = g
    S = Sampler(*g); S.start(); r['_S'] = S
    beacon = lambda: [e for e in LOG if e[2] == '/__ready']
    while not beacon() and time.time() < t0 + a.timeout: time.sleep(0.01)
    if not beacon(): S.stop = True; return
    tb, _, _, q = beacon()[0]; q = urllib.parse.parse_qs(q)
    r.update(t_load=tb - t0, t_inpage=float(q['t'][0]) / 1000, elements=int(q['n'][0]))
    asked = [e[0] for e in LOG if e[1] == 'www.cloud.test' and e[2] == '/notes/']
    if asked: r['t_request'] = asked[0] - t0  # exec to the page's own request reaching the server
    main = next((p for p in tree(procs(), *g) if comm(p) == 'quillmere'), None)
    data = f'{d}/home/.local/share/com.quillmere.app'
    until(tb + a.settle); S.stop = True
    P = procs(); T = tree(P, *g); c0 = cpu_ns(T); w0 = time.time()
    if main:
        poll0, main0, io0, f0 = task_ns(main, 'cookie-poll'), task_ns(main, 'quillmere'), io(main), files(data)
    slots = []  # the program: (cookie-poll ns, whole tree's threads ns) every 100 ms of the window
    while time.time() < w0 + a.idle:
        if main: slots.append((task_ns(main, 'cookie-poll'), sum(task_ns(p) for p in T)))
        time.sleep(min(0.1, max(0, w0 + a.idle - time.time())))
    P = procs(); T = tree(P, *g); c1 = cpu_ns(T); w1 = time.time()
    r['idle_cpu_pct'] = sum(c1[p] - c0.get(p, 0) for p in c1) / 1e9 / (w1 - w0) * 100
    if main:
        io1, f1 = io(main), files(data)
        r.update(poll_cpu_ms=(task_ns(main, 'cookie-poll') - poll0) / 1e6, main_idle_cpu_ms=(task_ns(main, 'quillmere') - main0) / 1e6,
                 saves=int((w1 - w0) // 5), write_bytes=io1.get('write_bytes', 0) - io0.get('write_bytes', 0),
                 wchar_files=len(f1 - f0), cookie_file=os.path.exists(f'{data}/cookies.json'))
        r['save_cpu_ms'] = r['poll_cpu_ms'] / max(r['saves'], 1)
        # A save's whole cost, in every thread and process of the tree: the CPU of the slots in which the
        # cookie-poll thread ran and of the slot after (the answers come back there), less what quiet
        # slots use. The median over the saves is the figure: the engine's own timers (its web
        # process reads /proc/self/smaps every 30 s, some 10 ms, the floor too) land in one save's
        # slots now and then, depending only on when the save thread started; the mean keeps them.
        d = [(b[0] - a_[0], b[1] - a_[1]) for a_, b in zip(slots, slots[1:])]
        groups, i = [], 0  # each save: its slots
        while i < len(d):
            if d[i][0] > 0:
                j = i
                while j + 1 < len(d) and d[j + 1][0] > 0: j += 1
                groups.append(list(range(i, min(j + 2, len(d))))); i = j + 2
            else: i += 1
        busy = {k for g in groups for k in g}
        quiet = sorted(t for i, (_, t) in enumerate(d) if i not in busy and t >= 0)
        if groups and quiet:
            base = quiet[len(quiet) // 2]
            per = sorted(sum(max(d[k][1] - base, 0) for k in g) / 1e6 for g in groups)
            r['save_tree_cpu_ms'] = statistics.median(per)
            r['save_tree_cpu_mean_ms'] = sum(per) / len(per)
            r['save_tree_cpu_each_ms'] = per
    by = {}
    for p in T: by[comm(p)] = by.get(comm(p), 0) + pss(p)
    r['pss_by_process'] = by
    r.update(steady_rss=sum(P[p][2] for p in T), steady_pss=sum(by.values()), nproc=len(T),
             procs=sorted(comm(p) for p in T), peak_rss=S.rss, peak_pss=S.pss, maxproc=S.n)
    r['requests'] = sorted({f'{h}{p}' for _, h, p, _ in LOG if not (h == 'www.cloud.test' and p.startswith('/notes/')) and p != '/__ready'})


def run(name, tpl, page, i, a):
    d = f'{a.out}/runs/{i}-{page}-{name}'; shutil.rmtree(d, ignore_errors=True); home = f'{d}/home'
    os.makedirs(f'{d}/rt', mode=0o700); os.makedirs(home); os.makedirs(f'{d}/tmp')
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f'{home}/.config', XDG_CACHE_HOME=f'{home}/.cache', TMPDIR=f'{d}/tmp',
               XDG_DATA_HOME=f'{home}/.local/share', XDG_RUNTIME_DIR=f'{d}/rt', GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1',
               http_proxy=f'http://127.0.0.1:{a.port}', no_proxy='127.0.0.1,localhost')
    for k in ('DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY', 'XDG_CURRENT_DESKTOP', 'XDG_SESSION_TYPE', 'https_proxy'):
        env.pop(k, None)
    if name == 'quillmere-restart': seed_session(f'{home}/.local/share/com.quillmere.app')
    argv = [x.format(url=URL, dir=d, port=a.port, quillmere=a.quillmere, floor=a.floor) for x in shlex.split(tpl.replace('{scripts}', a.scripts))]
    for x in argv:  # epiphany's web-app profile: a folder named org.gnome.Epiphany.WebApp_*, with .app and .migrated
        if 'org.gnome.Epiphany.WebApp_' in x:
            prof = x.split('=', 1)[1]; os.makedirs(prof); open(f'{prof}/.app', 'w').close(); open(f'{prof}/.migrated', 'w').write('37')
    LOG.clear(); STATE['page'] = page; r = dict(subject=name, page=page, run=i, dir=d)
    x = sp.Popen(['xvfb-run', '-a', '-n', '400', '-s', '-screen 0 1280x1024x24 -nolisten tcp', 'dbus-run-session', '--', 'sh', '-c',
                  f'echo "$$ $(date +%s.%N)" > {d}/info.tmp; mv {d}/info.tmp {d}/info; '
                  f'exec /usr/bin/time -f "%M %e %U %S" -o {d}/time.txt "$@"', 'sh', *argv],
                 env=env, stdout=open(f'{d}/log.txt', 'w'), stderr=sp.STDOUT, start_new_session=True)
    try: measure(a, d, x, r, name)
    finally:  # the subject's tree by PID (not /usr/bin/time, which then writes its figures); xvfb-run tidies up
        if '_S' in r: r.pop('_S').stop = True
        T = tree(procs(), *r.pop('_g')) if '_g' in r else []
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for p in T:
                try: os.kill(p, sig)
                except OSError: pass
            for _ in range(30):
                if not set(T) & set(procs()): break
                time.sleep(0.1)
        try: x.wait(timeout=15)
        except sp.TimeoutExpired:
            for p in [p for p, v in procs().items() if v[1] == x.pid]: os.kill(p, signal.SIGKILL)
            x.wait()
        try:
            f = open(f'{d}/time.txt').read().split('\n')[-2].split()
            r.update(time_maxrss=int(f[0]) * 1024, time_cpu_s=float(f[2]) + float(f[3]))
        except (OSError, IndexError, ValueError): pass
    return r


if __name__ == '__main__':
    ap = argparse.ArgumentParser()
    for k, v in dict(runs=5, idle=30, settle=10, timeout=60, port=8765).items(): ap.add_argument(f'--{k}', type=int, default=v)
    for k in ('quillmere', 'floor', 'scripts', 'site', 'out'): ap.add_argument(f'--{k}', required=True)
    ap.add_argument('--pages', default='static,app'); ap.add_argument('--subjects', default=','.join(SUBJECTS))
    a = ap.parse_args(); STATE['site'] = a.site; subjects = {n: SUBJECTS[n] for n in a.subjects.split(',') if n}
    os.makedirs(a.out, exist_ok=True)
    srv = http.server.ThreadingHTTPServer(('127.0.0.1', a.port), Proxy); threading.Thread(target=srv.serve_forever, daemon=True).start()
    with open(f'{a.out}/results.jsonl', 'w') as out:
        for i in range(1, a.runs + 1):
            for page in a.pages.split(','):
                # Interleaved, and rotated each round so that no subject always follows the same one (a
                # browser's teardown still going on, say).
                names = list(subjects); k = (i - 1) % len(names); names = names[k:] + names[:k]
                for n, tpl in ((n, subjects[n]) for n in names):
                    for k in range(3):  # a subject that never came up (it lost an X display race, say) is tried again
                        r = run(n, tpl, page, i, a); r['attempt'] = k + 1
                        if 't_load' in r: break
                        shutil.rmtree(f"{r['dir']}.fail{k + 1}", ignore_errors=True); os.rename(r['dir'], f"{r['dir']}.fail{k + 1}")
                    out.write(json.dumps(r) + '\n'); out.flush(); time.sleep(1)
                    print(f"  run {i}/{a.runs} {page:6s} {n:18s} load {r.get('t_load', float('nan')):5.2f} s  "
                          f"idle {r.get('idle_cpu_pct', float('nan')):5.2f} %", flush=True)
