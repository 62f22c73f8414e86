#!/usr/bin/env python3
"""The other end of a test COM port under Wine: a pseudo-terminal whose slave is linked as
$WINEPREFIX/dosdevices/com<N>. It echoes every byte back, except 0xEE, on which it closes the line
(a hang-up). Usage: pty_peer.py <dosdevices link>; prints "ready" once the link exists."""
import os
import sys
import tty

link = sys.argv[1]
master, slave = os.openpty()
tty.setraw(slave)
tty.setraw(master)
try:
    os.unlink(link)
except FileNotFoundError:
    pass
os.symlink(os.ttyname(slave), link)
print("ready", flush=True)
os.close(slave)
while True:
    try:
        data = os.read(master, 4096)
    except OSError:
        # No reader on the slave side yet (EIO until Wine opens it): wait for it.
        import time
        time.sleep(0.01)
        continue
    if not data:
        continue
    if b"\xee" in data:
        os.close(master)
        break
    os.write(master, data)
