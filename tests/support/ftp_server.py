#!/usr/bin/python3
"""The test FTP server: pyftpdlib on loopback, serving one folder to one account, with the fault
knobs the transfer tests need."""
import argparse

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="quillory")
    parser.add_argument("--password", default="250913")
    parser.add_argument("--throttle", type=int, default=0, help="bytes a second each way, 0 for no limit")
    options = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, options.root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    if options.throttle:
        ThrottledDTPHandler.read_limit = options.throttle
        ThrottledDTPHandler.write_limit = options.throttle
        handler.dtp_handler = ThrottledDTPHandler
    server = FTPServer(("127.0.0.1", options.port), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
