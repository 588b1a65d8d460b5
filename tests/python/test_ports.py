"""list_ports(): the simulator's terminal as this machine shows it, and a
machine's tree of sysfs, /dev and /proc with USB adapters on it."""
import os

import pytest

import qm384
from conftest import SIM_PORT


def test_the_simulator_open_here(start_sim):
    sim = start_sim("--instant")
    with qm384.open(SIM_PORT, timeout=1.0):
        ports = {p.device: p for p in qm384.list_ports()}
    port = ports[sim.device]
    assert port.com == SIM_PORT
    assert (port.by_id, port.usb_id, port.serial) == (None, None, None)
    assert (os.getpid(), "python3") in [(h.pid, h.name[:7]) for h in port.holders]


def make_tree(root):
    """Two adapters: an FTDI on ttyUSB0 and a CDC device on ttyACM0 and ttyACM1;
    minicom holds ttyACM1."""

    def write(path, text=""):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def link(path, target):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(target, full)

    usb = "sys/devices/pci0000:00/0000:00:14.0/usb1"
    for device, (vid, pid, maker, product, serial) in {
        "1-1": ("0403", "6001", "FTDI", "FT232R USB UART", "A10KQ9Z3"),
        "1-2": ("2341", "0043", "Arduino", "Uno", ""),
    }.items():
        for name, value in (("idVendor", vid), ("idProduct", pid), ("manufacturer", maker), ("product", product)):
            write("%s/%s/%s" % (usb, device, name), value + "\n")
        if serial:
            write("%s/%s/serial" % (usb, device), serial + "\n")
    # ttyUSB: interface, then the usb-serial port, then the tty; ttyACM: interface, then the tty.
    write(usb + "/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/dev", "188:0\n")
    link("sys/class/tty/ttyUSB0", "../../devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0")
    link(usb + "/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0/device", "../../../ttyUSB0")
    for n, interface in ((0, "1-2:1.0"), (1, "1-2:1.2")):
        tty = "%s/1-2/%s/tty/ttyACM%d" % (usb, interface, n)
        write(tty + "/dev", "166:%d\n" % n)
        link("sys/class/tty/ttyACM%d" % n, os.path.relpath(os.path.join(root, tty), os.path.join(root, "sys/class/tty")))
        link(tty + "/device", "../..")
    link("sys/class/tty/ttyS0", "../../devices/platform/serial8250/tty/ttyS0")
    for name in ("ttyUSB0", "ttyACM0", "ttyACM1", "ttyS0"):
        write("dev/" + name)
    link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KQ9Z3-if00-port0", "../../ttyUSB0")
    write("proc/4242/comm", "minicom\n")
    link("proc/4242/fd/3", "/dev/ttyACM1")
    link("proc/4242/fd/0", "/dev/pts/9")
    write("proc/self/comm", "not a pid\n")


def test_a_machine_with_usb_adapters(tmp_path):
    make_tree(str(tmp_path))
    ports = qm384.list_ports(root=str(tmp_path), environ={})
    assert [p.device for p in ports] == ["/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0"]
    acm0, acm1, usb0 = ports
    assert usb0 == qm384.Port(
        com=1,
        device="/dev/ttyUSB0",
        by_id="/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KQ9Z3-if00-port0",
        vid=0x0403,
        pid=0x6001,
        manufacturer="FTDI",
        product="FT232R USB UART",
        serial="A10KQ9Z3",
        holders=(),
    )
    assert usb0.usb_id == "0403:6001"
    # COM1 is ttyUSB0, since it exists: ttyACM0 has no number of its own; ttyACM1 is COM2.
    assert (acm0.com, acm1.com) == (None, 2)
    assert (acm1.usb_id, acm1.product, acm1.serial, acm1.by_id) == ("2341:0043", "Uno", None, None)
    assert acm1.holders == (qm384.Holder(4242, "minicom"),)


@pytest.mark.parametrize(
    "environ, expected",
    [
        ({"QM384_COM5": "/dev/ttyACM0"}, {"/dev/ttyACM0": 5, "/dev/ttyACM1": 2, "/dev/ttyUSB0": 1}),
        ({"QM384_COM1": "/dev/ttyACM1"}, {"/dev/ttyACM0": None, "/dev/ttyACM1": 1, "/dev/ttyUSB0": None}),
        ({"QM384_COM0": "/dev/ttyUSB0", "QM384_COM3": ""}, {"/dev/ttyACM0": None, "/dev/ttyACM1": 2, "/dev/ttyUSB0": 0}),
    ],
)
def test_numbers_as_the_library_maps_them(tmp_path, environ, expected):
    make_tree(str(tmp_path))
    ports = qm384.list_ports(root=str(tmp_path), environ=environ)
    assert {p.device: p.com for p in ports} == expected
