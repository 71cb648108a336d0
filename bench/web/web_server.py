"""The built-in server of a bench: started on a free port of 127.0.0.1,
and its processes as /proc shows them."""
import os
import subprocess
import time

TICK = os.sysconf("SC_CLK_TCK")


def start(exe, info):
    """Starts the server on the information directory; the process and its
    port once it listens."""
    if os.path.exists(info + "IPC/ServerPort"):
        os.remove(info + "IPC/ServerPort")
    server = subprocess.Popen([exe, "-laid", info, "-ws", "t", "-wsp", "0", "-sh", "127.0.0.1"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(400):
        if os.path.exists(info + "IPC/ServerPort") and os.path.getsize(info + "IPC/ServerPort"):
            break
        time.sleep(0.05)
    port = int(open(info + "IPC/ServerPort").read())
    time.sleep(0.3)
    return server, port


def processes():
    """Every process: pid -> (parent pid, state, argument words, processor
    seconds of user and system time)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                words = cmdline.read().split(b"\0")
            found[int(entry)] = (int(fields[1]), fields[0], words, (int(fields[11]) + int(fields[12])) / TICK)
        except (OSError, IndexError, ValueError):
            pass
    return found


def descendants(pid, table=None):
    """The pids of the processes below pid."""
    table = table if table is not None else processes()
    below, todo = set(), [pid]
    while todo:
        parent = todo.pop()
        for child, (ppid, _, _, _) in table.items():
            if ppid == parent and child not in below:
                below.add(child)
                todo.append(child)
    return below
