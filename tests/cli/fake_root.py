"""A fake machine for list and doctor: sysfs, /dev, /proc, /run and /usr under one
directory, with one FTDI adapter ttyUSB0 whose node leads to a simulator. The tool reports
paths as the system names them (no root in front)."""
import os
import tempfile


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text + "\n")


def link(path, target):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(target, path)


class FakeRoot:
    def __init__(self, node_target):
        # Readable by any user: doctor runs as nobody in the permission case.
        self.path = tempfile.mkdtemp(prefix="qm384-root-")
        os.chmod(self.path, 0o755)
        r = self.path
        usb = r + "/sys/devices/pci0000:00/usb1/1-1"
        port = usb + "/1-1:1.0/ttyUSB0"
        for name, value in [("idVendor", "0403"), ("idProduct", "6001"),
                            ("manufacturer", "FTDI"), ("product", "FT232R USB UART"),
                            ("serial", "A50285BI")]:
            write(usb + "/" + name, value)
        write(port + "/latency_timer", "1")
        write(port + "/tty/ttyUSB0/dev", "188:0")
        link(port + "/tty/ttyUSB0/device", "../..")
        link(port + "/driver", "../../../../../../bus/usb-serial/drivers/ftdi_sio")
        link(r + "/sys/class/tty/ttyUSB0",
             "../../devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0")
        # The node leads to the simulator's link, so the library opens the terminal the simulator
        # serves at that moment (it moves to a fresh one after each close); under the root a
        # stand-in file at the link's path is what the tool compares (absolute targets are looked
        # up under the root).
        node_target = os.path.abspath(node_target)
        link(r + "/dev/ttyUSB0", node_target)
        write(r + node_target, "")
        self.by_id_name = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
        link(r + self.by_id_name, "../../ttyUSB0")
        os.makedirs(r + "/proc")

    def process(self, pid, name, open_device=None):
        write("%s/proc/%d/comm" % (self.path, pid), name)
        if open_device:
            link("%s/proc/%d/fd/3" % (self.path, pid), open_device)

    def latency(self, ms):
        write(self.path + "/sys/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/latency_timer",
              str(ms))

    def modem_manager_ignores(self):
        write(self.path + "/run/udev/data/c188:0", "E:ID_MM_DEVICE_IGNORE=1")

    def install(self, program):
        write(self.path + "/usr/bin/" + program, "")

    def node_without_access(self):
        os.unlink(self.path + "/dev/ttyUSB0")
        write(self.path + "/dev/ttyUSB0", "")
        os.chmod(self.path + "/dev/ttyUSB0", 0o660)
