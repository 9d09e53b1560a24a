#!/usr/bin/python3
"""The crash drill's judge. After each kill it compares cookies.json and settings.json with what
the program had completed writing, as the strace log of that run shows it: a write is complete
once the rename of its temporary file onto the file returned. A file the run's trace watched must
hold exactly the bytes of the last complete write (or, when the kill came inside a rename, those
of that rename); a file it did not watch must be whole and not older than before. Both must be
states the program writes: settings that parse and follow the Start Minimised clicks, a sealed
cookie file with the sign-in and a session value no older than the last one seen.

Usage: crash_drill.py <data folder> <state file> <strace log> <watched: cookies,settings>
                      <clicks this run> [signed-out]
Prints "<startMinimised> <session value>" and records the state, or prints what is wrong and
fails. Also: crash_drill.py steps <strace log>: the write steps the log shows, one a line."""

import json
import os
import re
import subprocess
import sys

FILES = ("cookies.json", "settings.json")
QUOTED = re.compile(r'"((?:\\x[0-9a-f]{2})*)"')
ANNOTATED = re.compile(r"<((?:\\x[0-9a-f]{2})*)>")
COOKIE_KEYS = ["url", "name", "value", "domain", "path", "secure", "httpOnly", "expirationDate",
               "sameSite"]


def unhex(text):
    return bytes.fromhex(text.replace("\\x", ""))


def calls(log):
    """(syscall, argument text, result text) of each call in an strace -f -y -xx log, its
    interrupted and resumed halves joined; result "?" for a call the process died in."""
    pending = {}
    try:
        with open(log, encoding="ascii", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return
    for line in lines:
        parts = re.match(r"(\d+) +[\d.]+ (.*)$", line)
        if not parts:
            continue
        pid, text = parts.groups()
        if text.endswith("<unfinished ...>"):
            pending[pid] = text[:-len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>", text)
        if resumed:
            text = pending.pop(pid, "") + text[resumed.end():]
        call = re.match(r"(\w+)\((.*)\) += (.*)$", text)
        if call:
            yield call.group(1), call.group(2), call.group(3)
    for text in pending.values():  # never resumed: the process ended inside the call
        call = re.match(r"(\w+)\((.*)$", text)
        if call:
            yield call.group(1), call.group(2), "?"


def writes(log):
    """For each file: the bytes of its complete writes in order, those of a rename the process
    died in (or None), and whether the file itself was written in place."""
    # The files all live in the data folder: known by their names.
    contents = {}  # temporary file -> bytes written to it since it was opened
    found = {name: {"complete": [], "cut": None, "in_place": False} for name in FILES}
    for name, args, result in calls(log):
        if name in ("open", "openat", "creat"):
            opened = ANNOTATED.search(result)
            if opened and ("O_TRUNC" in args or name == "creat"):
                contents[os.path.basename(unhex(opened.group(1)).decode())] = b""
        elif name in ("write", "pwrite64", "writev"):
            fd = ANNOTATED.search(args)
            if not fd:
                continue
            path = os.path.basename(unhex(fd.group(1)).decode())
            if path in FILES:
                found[path]["in_place"] = True
            data = QUOTED.search(args)
            if name == "write" and data and path in contents and re.fullmatch(r"\d+", result):
                contents[path] += unhex(data.group(1))[:int(result)]
        elif name in ("rename", "renameat", "renameat2"):
            paths = [os.path.basename(unhex(p).decode()) for p in QUOTED.findall(args)]
            if len(paths) < 2 or paths[-1] not in FILES:
                continue
            target = found[paths[-1]]
            if result == "0":
                target["complete"].append(contents.get(paths[0]))
            elif result == "?":
                target["cut"] = contents.get(paths[0])
    return found


def settings_state(text, problems):
    try:
        settings = json.loads(text)
        minimised = settings["startMinimised"]
        assert isinstance(minimised, bool)
        return minimised
    except (ValueError, KeyError, AssertionError, TypeError):
        problems.append("settings.json is no settings the program writes: %r" % text[:200])
        return None


def cookie_state(folder, data, signed_out, problems):
    if signed_out:
        if data != b"[]":
            problems.append("cookies.json is not the signed-out [] but %r" % data[:60])
        return ""
    if not data.startswith(b"QMSB1"):
        problems.append("cookies.json is not sealed")
        return None
    opened = subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(__file__),
                                                              "cookie_file.py"), folder],
                            capture_output=True, text=True)
    if opened.returncode != 0:
        problems.append("cookies.json does not open: %s" % opened.stderr.strip())
        return None
    try:
        cookies = json.loads(opened.stdout)
    except ValueError as e:
        problems.append("cookies.json does not parse (%s)" % e)
        return None
    if json.dumps(cookies, indent=2, ensure_ascii=False) != opened.stdout or \
            not isinstance(cookies, list) or \
            any(not isinstance(c, dict) or list(c) != COOKIE_KEYS for c in cookies):
        problems.append("cookies.json is not in the written layout")
        return None
    triples = sorted((c["domain"], c["name"], c["value"]) for c in cookies)
    session = next((v for d, n, v in triples if n == "X-APPLE-DS-WEB-SESSION-TOKEN"), "")
    expected = sorted([(".cloud.test", "X-APPLE-WEBAUTH-TOKEN", "webauth-secret-1"),
                       (".vendor.test", "aasp", "vendor-secret-1"),
                       (".cloud.test", "X-APPLE-DS-WEB-SESSION-TOKEN", session)])
    if triples != expected or not re.fullmatch(r"session-(churn-\d+|secret-1)", session):
        problems.append("cookies.json holds no sign-in the program wrote: %r" % triples)
        return None
    return session


def churn(session):
    found = re.fullmatch(r"session-churn-(\d+)", session or "")
    return int(found.group(1)) if found else 0


def check(folder, state_file, log, watched, clicks, signed_out):
    try:
        with open(state_file) as f:
            state = json.load(f)
    except OSError:
        state = {}
    traced = writes(log)
    problems = []
    current = {}
    for name in FILES:
        try:
            with open(os.path.join(folder, name), "rb") as f:
                current[name] = f.read()
        except OSError as e:
            problems.append("%s unreadable: %s" % (name, e))
    if problems:
        return problems, state

    for name in FILES:
        before = state.get(name)
        found = traced[name]
        if found["in_place"]:
            problems.append("%s was written in place, not through a temporary file" % name)
        if name in watched:
            latest = found["complete"][-1] if found["complete"] else \
                (bytes.fromhex(before["bytes"]) if before else None)
            allowed = [b for b in (latest, found["cut"]) if b is not None]
            if allowed and current[name] not in allowed:
                problems.append("%s is not the last write the program completed (%d complete "
                                "in this run): it holds %r, the last complete write %r"
                                % (name, len(found["complete"]), current[name][:120],
                                   (latest or b"")[:120]))
        elif before and name == "settings.json" and current[name] != bytes.fromhex(
                before["bytes"]):
            problems.append("settings.json changed although nothing was clicked")

    minimised = settings_state(current["settings.json"].decode(errors="replace"), problems)
    before = state.get("settings.json")
    if minimised is not None and before and traced["settings.json"]["complete"]:
        # A write that completed after a click holds the click.
        wanted = before["minimised"] != (clicks % 2 == 1)
        if minimised != wanted:
            problems.append("settings.json was written with startMinimised %s after %d "
                            "click(s) from %s" % (str(minimised).lower(), clicks,
                                                  str(before["minimised"]).lower()))
    session = cookie_state(folder, current["cookies.json"], signed_out, problems)
    before = state.get("cookies.json")
    if session is not None and not signed_out and before and \
            churn(session) < churn(before["session"]):
        problems.append("cookies.json went back to an older session: %s after %s"
                        % (session, before["session"]))
    if problems:
        return problems, state
    state = {"settings.json": {"bytes": current["settings.json"].hex(), "minimised": minimised},
             "cookies.json": {"bytes": current["cookies.json"].hex(), "session": session}}
    return [], state


def steps(log):
    for name, args, result in calls(log):
        if result == "?":
            print(name)


def main():
    if sys.argv[1] == "steps":
        return steps(sys.argv[2])
    folder, state_file, log, watched, clicks = sys.argv[1:6]
    signed_out = sys.argv[6:] == ["signed-out"]
    problems, state = check(folder, state_file, log, [w + ".json" for w in watched.split(",")],
                            int(clicks), signed_out)
    if problems:
        print("; ".join(problems))
        sys.exit(1)
    with open(state_file, "w") as f:
        json.dump(state, f)
    print(str(state["settings.json"]["minimised"]).lower(), state["cookies.json"]["session"] or "-")


if __name__ == "__main__":
    main()
