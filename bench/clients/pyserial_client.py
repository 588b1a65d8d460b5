"""pyserial_client.py COUNT: the pyserial contender, with the same contract as
qm384_bench_client: device from QM384_COM1, COUNT exchanges, exit 0/2/3/4."""
import os
import sys

import serial

TIMEOUT_S = 1.0


def main():
    path = os.environ.get("QM384_COM1")
    if len(sys.argv) != 2 or path is None:
        print("usage: QM384_COM1=DEVICE pyserial_client.py COUNT", file=sys.stderr)
        return 2
    try:
        port = serial.Serial(path, 115200, timeout=TIMEOUT_S)
    except serial.SerialException as e:
        print(e, file=sys.stderr)
        return 3
    for k in range(int(sys.argv[1])):
        port.write(b"c09")
        reply = port.read(17)
        if len(reply) != 17 or sum(reply[:16]) & 0xFF != reply[16]:
            print(f"pyserial: exchange {k} failed", file=sys.stderr)
            return 4
    port.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
