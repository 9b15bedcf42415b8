#!/usr/bin/env python3
"""The compositors the display tests start: each comes up as the
unprivileged user, a client connects and sees what it offers, and stopping
it leaves none of its processes and no runtime folder.

usage: compositors_test.py NAME     (sway, weston, kwin, mutter)"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import display  # noqa: E402
from display import check  # noqa: E402

# What a client must find on each, beyond wl_compositor and xdg_wm_base.
COMPOSITORS = {
    "sway": (display.Sway, ["zwlr_virtual_pointer_manager_v1", "zwp_idle_inhibit_manager_v1"]),
    "weston": (display.Weston, []),
    "kwin": (display.KWin, ["ext_idle_notifier_v1", "org_kde_kwin_idle"]),
    "mutter": (display.Mutter, []),
}


def owner(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("Uid:"))


def main():
    (kind, wanted), _ = display.pick_case(COMPOSITORS, __doc__, 0)
    start = time.monotonic()
    with kind(800, 600) as c:
        print("%s answers %.2f s after its start" % (kind.name, time.monotonic() - start))
        pids = [c.process.pid] + display.descendants(c.process.pid)
        uid = display.user_ids()[0]
        # setpriv and env replace themselves: the first process is already the user's.
        check(all(owner(pid) == uid for pid in pids), "not every process of %s runs as uid %d" % (kind.name, uid))
        offered = c.globals()
        for interface in ["wl_compositor", "xdg_wm_base"] + wanted:
            check(interface in offered, "%s offers no %s (it offers %s)" % (kind.name, interface, sorted(offered)))
        runtime = c.runtime
        check(os.stat(runtime).st_uid == uid and os.stat(runtime).st_mode & 0o777 == 0o700,
              "the runtime folder is not the user's alone")
    left = [pid for pid in pids if not display.gone(pid)]
    check(not left, "processes left after the stop: %r" % left)
    check(not os.path.exists(runtime), "the runtime folder is left")
    print("ok")


if __name__ == "__main__":
    main()
