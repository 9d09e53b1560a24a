#!/usr/bin/python3
"""Reads and clicks the program's tray menu over D-Bus, as a desktop panel does.
  tray.py <tray log> items          one line per item: label, then "checked"/"disabled" marks
  tray.py <tray log> click <label>  clicks the item with that label
  tray.py <tray log> click <label> <ms> <label>...  and the next after that many milliseconds"""

import sys
import time

import dbus

MENU = "com.canonical.dbusmenu"


def menu(log):
    with open(log) as f:
        lines = [line.split() for line in f if line.strip()]
    if not lines:
        sys.exit("no tray item registered")
    name, path = lines[-1]
    return dbus.SessionBus().get_object(name, path + "/Menu")


def items(proxy):
    _, layout = proxy.GetLayout(0, -1, ["label", "enabled", "toggle-state", "type"],
                                dbus_interface=MENU)
    for child in layout[2]:
        item_id, props, _ = child
        if props.get("type") == "separator":
            yield item_id, "---", []
            continue
        marks = []
        if props.get("toggle-state") == 1:
            marks.append("checked")
        if not props.get("enabled", True):
            marks.append("disabled")
        yield item_id, str(props.get("label", "")), marks


def main():
    log, command = sys.argv[1], sys.argv[2]
    proxy = menu(log)
    if command == "items":
        for _, label, marks in items(proxy):
            print(" ".join([label] + marks))
    elif command == "click":
        # Looked up before the first click, so that the pauses between clicks are all there is.
        ids = {label: item_id for item_id, label, _ in items(proxy)}
        steps = sys.argv[3:]
        for wanted in steps[0::2]:
            if wanted not in ids:
                sys.exit("no item labelled %r" % wanted)
        for i, wanted in enumerate(steps[0::2]):
            if i > 0:
                time.sleep(int(steps[2 * i - 1]) / 1000)
            proxy.Event(ids[wanted], "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                        dbus_interface=MENU)


if __name__ == "__main__":
    main()
