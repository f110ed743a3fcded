#!/usr/bin/env python3
"""A loopback DNS server that answers every query with NXDOMAIN, so that names the hosts file
does not know fail at once instead of waiting for a resolver that is not there."""

import socket
import sys


def main():
    address, port = sys.argv[1], int(sys.argv[2])
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, port))
    while True:
        query, peer = sock.recvfrom(4096)
        if len(query) < 12:
            continue
        flags = 0x8000 | (query[2] & 0x79) << 8 | 0x0080 | 3  # response, opcode and RD kept, RA, NXDOMAIN
        answer = query[:2] + flags.to_bytes(2, "big") + query[4:6] + b"\0\0\0\0\0\0" + question(query)
        sock.sendto(answer, peer)


def question(query):
    """The question section of a one-question query, copied back as asked."""
    end = 12
    while end < len(query) and query[end] != 0:
        end += query[end] + 1
    return query[12:end + 5]


if __name__ == "__main__":
    main()
