#!/usr/bin/env python3
"""A slow link to an X server, as ssh -X gives over a modest uplink: listens on a TCP display of
its own and relays each connection to the server's socket, passing the server's bytes to the
client at a fixed rate and the client's as they come. Prints "ready :N" once it listens, N being
its display number; ends when standard input closes.

usage: slow_relay.py SERVER_SOCKET BYTES_PER_SECOND
"""
import os
import socket
import sys
import threading
import time

SERVER_SOCKET, RATE = sys.argv[1], int(sys.argv[2])
# Small steps, so the bytes arrive as a steady stream rather than in bursts.
STEP = 1500


def listen():
    """A listening socket on the port of the first free display number from 100."""
    for number in range(100, 200):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            listener.bind(("127.0.0.1", 6000 + number))
        except OSError:
            listener.close()
            continue
        listener.listen(16)
        return listener, number
    raise RuntimeError("no free display number")


def close_both(a, b):
    for end in (a, b):
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def pass_on(source, target, rate):
    started, sent = time.monotonic(), 0
    try:
        while True:
            data = source.recv(STEP if rate else 65536)
            if not data:
                break
            target.sendall(data)
            if rate:
                sent += len(data)
                ahead = started + sent / rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
                elif ahead < -0.05:
                    # After a pause the link does not make up for lost time in a burst.
                    started, sent = time.monotonic(), 0
    except OSError:
        pass
    close_both(source, target)


def relay(client):
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        server.connect(SERVER_SOCKET)
    except OSError:
        client.close()
        return
    threading.Thread(target=pass_on, args=(client, server, 0), daemon=True).start()
    threading.Thread(target=pass_on, args=(server, client, RATE), daemon=True).start()


def main():
    listener, number = listen()
    print(f"ready :{number}", flush=True)

    def accept():
        while True:
            client, _ = listener.accept()
            relay(client)

    threading.Thread(target=accept, daemon=True).start()
    # Ends with the test that started it.
    sys.stdin.read()
    os._exit(0)


main()
