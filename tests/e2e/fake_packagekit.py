#!/usr/bin/python3
"""A stand-in for PackageKit on a bus of the scenario's own (in place of the system bus): the same
D-Bus names and methods a client uses to install a package file (CreateTransaction, SetHints,
InstallFiles, then the transaction's ErrorCode and Finished signals). It logs each call to --log,
keeps a copy of each file it is given, and answers as the file named by --mode says at the time:
"install" (success), "cancel" (the user refused the authorisation) or "fail", installing nothing;
or "dpkg": it installs for real, as PackageKit's apt backend would, with `dpkg -i` on the files
(root only), and answers success or a failed local install by dpkg's outcome."""

import argparse
import shutil
import subprocess
import threading
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.PackageKit"
TRANSACTION = "org.freedesktop.PackageKit.Transaction"
# PackageKit's codes: PK_EXIT_ENUM_SUCCESS, _FAILED; PK_ERROR_ENUM_NOT_AUTHORIZED,
# _LOCAL_INSTALL_FAILED.
EXIT_SUCCESS, EXIT_FAILED = 1, 2
ERROR_NOT_AUTHORIZED, ERROR_LOCAL_INSTALL_FAILED = 48, 29


class Transaction(dbus.service.Object):
    def __init__(self, bus, path, args):
        self.args = args
        super().__init__(bus, path)

    def note(self, line):
        with open(self.args.log, "a") as f:
            f.write(line + "\n")

    @dbus.service.method(TRANSACTION, in_signature="as")
    def SetHints(self, hints):
        self.note("SetHints " + " ".join(str(h) for h in hints))

    @dbus.service.method(TRANSACTION, in_signature="tas")
    def InstallFiles(self, flags, paths):
        self.note("InstallFiles %d %s" % (flags, " ".join(str(p) for p in paths)))
        for n, path in enumerate(paths):
            shutil.copy(str(path), "%s.%d" % (self.args.received, n))
        with open(self.args.mode) as f:
            mode = f.read().strip()
        if mode == "dpkg":
            # The method returns at once, as PackageKit's does: the outcome comes as signals.
            threading.Thread(target=self.dpkg, args=([str(p) for p in paths],),
                             daemon=True).start()
            return
        GLib.timeout_add(200, self.finish, mode)

    def dpkg(self, paths):
        # apt or dpkg busy elsewhere on the machine is waited for, as PackageKit waits.
        for _ in range(300):
            done = subprocess.run(["dpkg", "-i"] + paths, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True)
            if done.returncode == 0 or "lock" not in done.stderr:
                break
            time.sleep(1)
        GLib.idle_add(self.installed, done)

    def installed(self, done):
        self.note("dpkg -i: exit %d" % done.returncode)
        if done.returncode != 0:
            self.note(done.stdout + done.stderr)
        return self.finish("install" if done.returncode == 0 else "fail")

    def finish(self, mode):
        if mode == "cancel":
            self.ErrorCode(ERROR_NOT_AUTHORIZED, "Failed to obtain authentication.")
            self.Finished(EXIT_FAILED, 0)
        elif mode == "fail":
            self.ErrorCode(ERROR_LOCAL_INSTALL_FAILED, "the stand-in fails as asked")
            self.Finished(EXIT_FAILED, 0)
        else:
            self.Finished(EXIT_SUCCESS, 0)
        return False

    @dbus.service.signal(TRANSACTION, signature="us")
    def ErrorCode(self, code, details):
        pass

    @dbus.service.signal(TRANSACTION, signature="uu")
    def Finished(self, exit_code, runtime):
        pass


class PackageKit(dbus.service.Object):
    def __init__(self, bus, args):
        self.bus = bus
        self.args = args
        self.count = 0
        self.transactions = []
        super().__init__(dbus.service.BusName(NAME, bus), "/org/freedesktop/PackageKit")

    @dbus.service.method(NAME, out_signature="o")
    def CreateTransaction(self):
        self.count += 1
        path = "/org/freedesktop/PackageKit/Transaction/%d" % self.count
        self.transactions.append(Transaction(self.bus, path, self.args))
        return dbus.ObjectPath(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", required=True)
    parser.add_argument("--received", required=True)
    parser.add_argument("--ready-file", required=True)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(args.address)
    keep = PackageKit(bus, args)
    open(args.ready_file, "w").close()
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    main()
