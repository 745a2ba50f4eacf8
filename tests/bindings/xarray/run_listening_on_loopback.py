"""Runs a Python script as its own program and watches the TCP ports it and
its children listen on: each must be on the loopback interface and none the
dask dashboard's 8787. Exits 77 (skipped) if the modules it needs do not import.

usage: run_listening_on_loopback.py MODULE[,MODULE...] SCRIPT [ARGUMENT...]
"""
import importlib.util
import ipaddress
import os
import pathlib
import subprocess
import sys
import time

DASHBOARD_PORT = 8787


def process_tree(root):
    """The process ids of root and of every process below it."""
    parents = {}
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        parents[int(stat.parent.name)] = int(fields[1])
    tree, grown = {root}, True
    while grown:
        below = {pid for pid, parent in parents.items() if parent in tree} - tree
        grown = bool(below)
        tree |= below
    return tree


def socket_inodes(pids):
    inodes = set()
    for pid in pids:
        try:
            for fd in os.scandir(f"/proc/{pid}/fd"):
                target = os.readlink(fd.path)
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except OSError:
            continue
    return inodes


def address_of(hex_address):
    """An address of /proc/net/tcp or tcp6 (host order words) as an ip_address."""
    raw = bytes.fromhex(hex_address)
    return ipaddress.ip_address(b"".join(raw[i:i + 4][::-1] for i in range(0, len(raw), 4)))


def listening(inodes):
    """(address, port) of each listening TCP socket among the inodes."""
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table, encoding="ascii") as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    address, port = fields[1].split(":")
                    found.add((address_of(address), int(port, 16)))
    return found


def main():
    missing = [name for name in sys.argv[1].split(",") if importlib.util.find_spec(name) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed (bash scripts/setup-deps installs them)")
        return 77
    run = subprocess.Popen([sys.executable] + sys.argv[2:])
    seen = set()
    while run.poll() is None:
        seen |= listening(socket_inodes(process_tree(run.pid)))
        time.sleep(0.02)
    print("listened on:", ", ".join(f"{address}:{port}" for address, port in sorted(seen, key=str)) or "nothing")
    wrong = [f"{address}:{port}" for address, port in seen
             if port == DASHBOARD_PORT or not (address.is_loopback or
                                               getattr(address, "ipv4_mapped", None) and address.ipv4_mapped.is_loopback)]
    if run.returncode != 0:
        return run.returncode
    if not seen:
        print("FAILED: no listening socket was seen; the watch saw nothing of the cluster")
        return 1
    if wrong:
        print("FAILED: listened where it need not:", ", ".join(wrong))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
