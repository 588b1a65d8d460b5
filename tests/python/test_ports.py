"""list_ports() on this machine: the simulator's terminal as the package shows
it while this process has it open and another process holds it too. The rules
on a machine's tree of sysfs, /dev and /proc are the shared table of port
cases (test_port_cases.py)."""
import os
import subprocess

import qm384
from conftest import SIM_PORT


def test_the_simulator_open_here_and_held_by_another(start_sim):
    sim = start_sim("--instant")
    with qm384.open(SIM_PORT, timeout=1.0):
        fd = os.open(sim.device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            other = subprocess.Popen(["sleep", "60"], stdin=fd)
        finally:
            os.close(fd)
        try:
            ports = {p.device: p for p in qm384.list_ports()}
        finally:
            other.kill()
            other.wait()
    port = ports[sim.device]
    assert port.com == SIM_PORT
    assert (port.stable, port.usb_id, port.serial, port.lock) == (None, None, None, None)
    assert port.holders == (qm384.Holder(other.pid, "sleep"),), "this process is not among them"
