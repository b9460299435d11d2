#!/usr/bin/python3
"""A real SMTP server on loopback for the sync server's mail tests (aiosmtpd).

Usage: smtp_receiver.py DIR [USER PASSWORD]
Prints "port N" once it listens. Every message it takes is written to DIR as NNNN.eml; a
recipient whose local part starts with "refuse" gets 550. With USER and PASSWORD, mail is taken
only after that login (over plain SMTP: this is loopback).
"""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult


class Receiver:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refuse"):
            return "550 5.1.1 mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        path = os.path.join(self.directory, f"{self.count:04d}.eml")
        with open(path + ".tmp", "wb") as f:
            f.write(f"X-Envelope-To: {','.join(envelope.rcpt_tos)}\r\n".encode())
            f.write(envelope.original_content or envelope.content)
        os.rename(path + ".tmp", path)
        return "250 2.0.0 accepted"


def main():
    directory = sys.argv[1]
    login = sys.argv[2:4] if len(sys.argv) >= 4 else None

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = login is not None and auth_data.login.decode() == login[0] \
            and auth_data.password.decode() == login[1]
        return AuthResult(success=ok)

    receiver = Receiver(directory)

    def factory():
        if login is None:
            return SMTP(receiver)
        return SMTP(receiver, authenticator=authenticate, auth_required=True,
                    auth_require_tls=False)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    print(f"port {server.sockets[0].getsockname()[1]}", flush=True)
    loop.run_forever()


if __name__ == "__main__":
    main()
