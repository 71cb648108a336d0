"""The built-in server of a bench: started on a free port of 127.0.0.1."""
import os
import subprocess
import time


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
