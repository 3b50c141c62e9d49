#!/usr/bin/python3
"""The test FTP server: pyftpdlib on loopback, serving one folder to one account, with the fault
knobs the transfer tests need."""
import argparse
import logging

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


def cutting(base, after):
    """A data channel that closes the connection once it has moved `after` bytes, the first time
    only: the client's next attempt goes through."""
    state = {"cut": after <= 0}

    class Cutting(base):
        def use_sendfile(self):
            return False

        def _cut_if_due(self, moved):
            if not state["cut"] and moved >= after:
                state["cut"] = True
                # The link stalls a moment before it dies: by then the client has read the reply
                # that started the transfer, however busy the machine, so the cut meets a running
                # transfer and not one still being set up.
                self.del_channel()
                self.ioloop.call_later(0.3, self._cut)
                return True
            return False

        def _cut(self):
            if not self._closed:
                self._resp = ("426 Connection closed; transfer aborted.", logging.info)
                self.close()

        def send(self, data):
            sent = super().send(data)
            self._cut_if_due(self.tot_bytes_sent)
            return sent

        def handle_read(self):
            super().handle_read()
            if not self._closed:
                self._cut_if_due(self.tot_bytes_received)

        handle_read_event = handle_read

    return Cutting


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", default="quillory")
    parser.add_argument("--password", default="250913")
    parser.add_argument("--throttle", type=int, default=0, help="bytes a second each way, 0 for no limit")
    parser.add_argument("--cut-after", type=int, default=0, help="close the data connection after N bytes, once")
    parser.add_argument("--tls-cert", default="", help="PEM with key and certificate: explicit TLS, required")
    parser.add_argument("--no-active", action="store_true", help="refuse PORT and EPRT")
    parser.add_argument("--refuse-stores", type=int, default=0, help="answer STOR and APPE with this reply code")
    parser.add_argument("--no-size", action="store_true", help="no SIZE, MDTM, MLST or MLSD")
    parser.add_argument("--no-rest", action="store_true", help="no REST")
    parser.add_argument("--silent-quit", action="store_true", help="never answer QUIT")
    parser.add_argument("--max-sessions", type=int, default=0,
                        help="sessions from one address at once; more are refused with 421")
    parser.add_argument("--reply-delay-ms", type=int, default=0,
                        help="send each control reply this many ms late, as over a slow link")
    options = parser.parse_args()

    config_logging(level=logging.DEBUG)
    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, options.password, options.root, perm="elradfmwMT")

    handler_base = FTPHandler
    dtp = DTPHandler
    if options.tls_cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        handler_base = TLS_FTPHandler
        dtp = TLS_DTPHandler
    if options.throttle:
        dtp = ThrottledDTPHandler
        dtp.read_limit = options.throttle
        dtp.write_limit = options.throttle
    if options.cut_after:
        dtp = cutting(dtp, options.cut_after)

    class Handler(handler_base):
        def ftp_PORT(self, line):
            if options.no_active:
                return self.respond("500 Active mode is not allowed here.")
            return super().ftp_PORT(line)

        def ftp_EPRT(self, line):
            if options.no_active:
                return self.respond("500 Active mode is not allowed here.")
            return super().ftp_EPRT(line)

        def respond(self, resp, logfun=logging.debug):
            # Late, as a far server's reply arrives; the other sessions go on meanwhile, and the
            # replies keep their order (each waits as long as the one before it).
            # A goodbye goes at once: the session closes right after it.
            if options.reply_delay_ms and not resp.startswith("221"):
                return self.call_later(options.reply_delay_ms / 1000.0, super().respond, resp, logfun)
            return super().respond(resp, logfun)

        def ftp_STOR(self, file, mode="w"):
            if options.refuse_stores:
                return self.respond("%d Refused by the test server." % options.refuse_stores)
            return super().ftp_STOR(file, mode)

    def unknown(self, line):
        return self.respond("500 Command not understood.")

    if options.no_size:
        Handler.ftp_SIZE = Handler.ftp_MDTM = Handler.ftp_MLST = Handler.ftp_MLSD = unknown
    if options.no_rest:
        Handler.ftp_REST = unknown
    if options.silent_quit:
        Handler.ftp_QUIT = lambda self, line: None

    Handler.authorizer = authorizer
    Handler.dtp_handler = dtp
    if options.tls_cert:
        from OpenSSL import SSL

        Handler.certfile = options.tls_cert
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        # The client resumes the control connection's TLS session on the data connection, which
        # needs a session id context; and, as vsftpd, the server is held to TLS 1.2.
        Handler.ssl_options = SSL.OP_NO_SSLv2 | SSL.OP_NO_SSLv3 | SSL.OP_NO_TLSv1_3
        context = Handler.get_ssl_context()
        context.set_session_id(b"quillory-test")
    server = FTPServer(("127.0.0.1", options.port), Handler)
    if options.max_sessions:
        server.max_cons_per_ip = options.max_sessions
    server.serve_forever()


if __name__ == "__main__":
    main()
