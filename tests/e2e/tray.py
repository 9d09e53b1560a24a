#!/usr/bin/python3
"""Reads and clicks the program's tray item and menu over D-Bus, as a desktop panel does.
  tray.py <tray log> items          one line per item: label, then "checked"/"disabled" marks
  tray.py <tray log> click <label>  clicks the item with that label
  tray.py <tray log> click <label> <ms> <label>...  and the next after that many milliseconds
  tray.py <tray log> activate       a left click on the icon (the item's Activate)
  tray.py <tray log> properties     the item's properties, one "name value" line each
  tray.py <tray log> icon           the item's first image as RGBA bytes, to standard output"""

import sys
import time

import dbus

MENU = "com.canonical.dbusmenu"
ITEM = "org.kde.StatusNotifierItem"


def item(log):
    """The item last registered with the watcher, as (bus name, proxy)."""
    with open(log) as f:
        lines = [line.split() for line in f if line.strip()]
    if not lines:
        sys.exit("no tray item registered")
    name, path = lines[-1]
    return name, dbus.SessionBus().get_object(name, path)


def menu(log):
    # The menu lives wherever the item's Menu property says, as a panel finds it.
    name, proxy = item(log)
    path = proxy.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    return dbus.SessionBus().get_object(name, path)


def describe(value):
    if isinstance(value, dbus.Boolean):
        return "true" if value else "false"
    if isinstance(value, dbus.Array) and value.signature == "(iiay)":
        return " ".join("%dx%d:%d" % (w, h, len(data)) for w, h, data in value) or "none"
    if isinstance(value, dbus.Struct):
        return "|".join(describe(part) for part in value)
    return str(value)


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
    if command == "activate":
        item(log)[1].Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM)
        return
    if command == "properties":
        props = item(log)[1].GetAll(ITEM, dbus_interface=dbus.PROPERTIES_IFACE)
        for key in sorted(props):
            print(key, describe(props[key]))
        return
    if command == "icon":
        pixmaps = item(log)[1].Get(ITEM, "IconPixmap", dbus_interface=dbus.PROPERTIES_IFACE)
        argb = bytes(pixmaps[0][2])
        # Network byte order: A, R, G, B.
        rgba = bytearray()
        for i in range(0, len(argb), 4):
            rgba += argb[i + 1:i + 4] + argb[i:i + 1]
        sys.stdout.buffer.write(rgba)
        return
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
