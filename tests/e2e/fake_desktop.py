#!/usr/bin/python3
"""The desktop services a scenario needs on its session bus: a StatusNotifierWatcher (so tray
items register as they would with a panel; each registration is logged as "<bus name> <path>")
and a notification server (each notification logged as one JSON line with its title and body, and
its id and actions when it has any; Click(id) on TEST_NOTIFICATIONS clicks one, as a user would)."""

import argparse
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
NOTIFICATIONS = "org.freedesktop.Notifications"
TEST = "org.quillmere.Test"


class Watcher(dbus.service.Object):
    def __init__(self, bus, log):
        self.log = log
        self.items = []
        super().__init__(dbus.service.BusName(WATCHER, bus), "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append("%s%s" % (name, path))
        with open(self.log, "a") as f:
            f.write("%s %s\n" % (name, path))
        self.StatusNotifierItemRegistered("%s%s" % (name, path))

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }


class Notifications(dbus.service.Object):
    def __init__(self, bus, log):
        self.log = log
        self.next_id = 0
        super().__init__(dbus.service.BusName(NOTIFICATIONS, bus), "/org/freedesktop/Notifications")

    @dbus.service.method(NOTIFICATIONS, out_signature="ssss")
    def GetServerInformation(self):
        return ("fake", "quillmere-tests", "1.0", "1.2")

    @dbus.service.method(NOTIFICATIONS, out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions"]

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        self.next_id += 1
        entry = {"app": str(app_name), "title": str(summary), "body": str(body)}
        if actions:
            entry.update(id=self.next_id, actions=[str(a) for a in actions[::2]])
        with open(self.log, "a") as f:
            f.write(json.dumps(entry) + "\n")
        return self.next_id

    @dbus.service.method(NOTIFICATIONS, in_signature="u")
    def CloseNotification(self, notification_id):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    # For a scenario: the user clicks notification <id> ("default" is a click on its body).
    @dbus.service.method(TEST, in_signature="us")
    def Click(self, notification_id, action_key):
        self.ActionInvoked(notification_id, action_key)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tray-log", required=True)
    parser.add_argument("--notification-log", required=True)
    parser.add_argument("--ready-file", required=True)
    parser.add_argument("--no-tray-watcher", action="store_true",
                        help="a desktop without a tray: no StatusNotifierWatcher on the bus")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    for log in (args.tray_log, args.notification_log):
        open(log, "a").close()
    keep = [Notifications(bus, args.notification_log)]
    if not args.no_tray_watcher:
        keep.append(Watcher(bus, args.tray_log))
    open(args.ready_file, "w").close()
    GLib.MainLoop().run()
    del keep


if __name__ == "__main__":
    main()
