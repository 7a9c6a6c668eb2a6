#!/usr/bin/env python3
"""The update site of the self-update check: the files below ROOT over HTTPS
on 127.0.0.1, on a free port written to PORT_FILE once it listens. A path
listed in ROOT/.cut is answered with its full length announced and only its
first half sent, as a connection lost midway.
    update_site.py ROOT CERT KEY PORT_FILE"""
import http.server
import os
import ssl
import sys

root, cert, key, port_file = sys.argv[1:]


class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_GET(self):
        path = os.path.join(root, self.path.split('?')[0].lstrip('/'))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, 'rb') as f:
            body = f.read()
        cut_file = os.path.join(root, '.cut')
        cut = os.path.exists(cut_file) and self.path in open(cut_file).read().split()
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body[:len(body) // 2] if cut else body)
        if cut:
            self.close_connection = True

    def log_message(self, form, *args):
        sys.stderr.write('update_site: ' + form % args + '\n')


server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Site)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + '.new', 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + '.new', port_file)
server.serve_forever()
