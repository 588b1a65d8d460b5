"""A service that answers as no qm384 serve does, for the package's bounds: run by a copy of
the interpreter named qm384, so that its runtime file is believed. Prints its port, then
answers every request as its mode says until killed."""
import socket
import sys
import threading
import time

MODE = sys.argv[1]
PIECE = b"x" * 65536


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        more = conn.recv(65536)
        if not more:
            return None
        data += more
    return data.split(b" ", 2)[1].decode()


def serve(conn):
    try:
        while True:
            path = read_request(conn)
            if path is None:
                return
            if MODE == "endless-chunked":
                conn.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                while True:
                    conn.sendall(b"10000\r\n" + PIECE + b"\r\n")
            elif MODE == "huge-length":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n")
                while True:
                    conn.sendall(PIECE)
            elif MODE == "slow-headers":
                conn.sendall(b"HTTP/1.1 200 OK\r\n")
                while True:
                    conn.sendall(b"X")
                    time.sleep(1)
            else:  # nested: the status as the service gives it, a reading of half a million "["
                body = b"{}" if path.endswith("/api/status") else b"[" * 500000
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)
    except OSError:
        pass
    finally:
        conn.close()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
