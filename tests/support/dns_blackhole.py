#!/usr/bin/python3
"""A name server that takes every question and never answers (UDP and TCP on
127.0.0.1:53), for tests that need a resolver which hangs. Run only inside a
network namespace of the test's own."""
import select
import socket

udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
udp.bind(("127.0.0.1", 53))
tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
tcp.bind(("127.0.0.1", 53))
tcp.listen(64)
print("ready", flush=True)
held = []
while True:
    ready, _, _ = select.select([udp, tcp] + held, [], [])
    for s in ready:
        if s is udp:
            udp.recvfrom(4096)
        elif s is tcp:
            held.append(tcp.accept()[0])
        elif not s.recv(4096):
            held.remove(s)
            s.close()
