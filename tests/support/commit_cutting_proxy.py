#!/usr/bin/python3
"""A TCP proxy on loopback in front of a PostgreSQL server that loses the first COMMIT's answer:
it passes the COMMIT on, lets the server carry it out, then drops the client's connection, as a
server that fails over right after a commit would. Prints its port, then serves until killed."""
import argparse
import socket
import threading
import time

state = {"cut": False, "lock": threading.Lock()}


def pump(source, target, link, watch):
    try:
        while True:
            data = source.recv(65536)
            if not data or link["muted"]:
                break
            due = False
            if watch and b"COMMIT" in data:
                with state["lock"]:
                    due = not state["cut"]
                    state["cut"] = True
            # The answer to that COMMIT never reaches the client.
            if due:
                link["muted"] = True
            target.sendall(data)
            if due:
                time.sleep(0.5)
                break
    except OSError:
        pass
    for s in (source, target):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server-port", type=int, required=True)
    options = parser.parse_args()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        server = socket.create_connection(("127.0.0.1", options.server_port))
        link = {"muted": False}
        threading.Thread(target=pump, args=(client, server, link, True), daemon=True).start()
        threading.Thread(target=pump, args=(server, client, link, False), daemon=True).start()


if __name__ == "__main__":
    main()
