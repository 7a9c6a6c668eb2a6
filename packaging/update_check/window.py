#!/usr/bin/python3
"""Reads and presses the program's window through the accessibility bus, as
assistive technology does: the product build carries no automation hook.
    window.py shows TEXT    waits until some element shows TEXT
    window.py press NAME    waits for an element named NAME and presses it
Each waits up to DEADLINE seconds (default 60); status 1 when it ran out."""
import os
import re
import sys
import time
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter('ignore', DeprecationWarning)
# The page isolates the values it puts in its texts.
ISOLATES = re.compile('[\u2066-\u2069]')


def elements(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.get_child_count()):
        try:
            child = node.get_child_at_index(i)
        except Exception:  # an element that went away while walked
            continue
        yield from elements(child, depth + 1)


def shown(node):
    text = node.get_name() or ''
    try:
        iface = node.get_text_iface()
        if iface is not None:
            text += ' ' + iface.get_text(0, iface.get_character_count())
    except Exception:
        pass
    return ISOLATES.sub('', text)


def pressable(node):
    action = node.get_action_iface()
    return action is not None and action.get_n_actions() > 0


def find(matches):
    desktop = Atspi.get_desktop(0)
    for node in elements(desktop):
        try:
            if matches(node):
                return node
        except Exception:
            continue
    return None


def main():
    what, text = sys.argv[1], sys.argv[2]
    deadline = time.monotonic() + float(os.environ.get('DEADLINE', '60'))
    while True:
        if what == 'shows':
            if find(lambda node: text in shown(node)):
                return 0
        else:
            node = find(lambda node: node.get_name() == text and pressable(node))
            if node is not None and node.get_action_iface().do_action(0):
                return 0
        if time.monotonic() >= deadline:
            break
        time.sleep(0.2)
    print(f'window.py: nothing {what} {text!r}', file=sys.stderr)
    return 1


sys.exit(main())
