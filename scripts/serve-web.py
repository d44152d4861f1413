#!/usr/bin/python3
"""Serves the web build on 127.0.0.1 with the files the build compressed: brotli where the
browser takes it (browsers ask for it only over https), else gzip, else the file itself;
always with its own type, and with caching that fits the page (its content-hashed files
forever, everything else checked on each visit).

usage: serve-web.py DIR PORT
"""
import http.server
import os
import sys
import urllib.parse

TYPES = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
    '.data': 'application/octet-stream', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
    '.png': 'image/png', '.css': 'text/css',
}


class Handler(http.server.BaseHTTPRequestHandler):
    root = '.'

    def do_HEAD(self):
        self.send(head_only=True)

    def do_GET(self):
        self.send(head_only=False)

    def send(self, head_only):
        url = urllib.parse.urlsplit(self.path)
        rel = urllib.parse.unquote(url.path)
        if rel.endswith('/'):
            rel += 'index.html'
        path = os.path.realpath(os.path.join(self.root, rel.lstrip('/')))
        if not path.startswith(self.root + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        accepted = [e.split(';')[0].strip() for e in self.headers.get('Accept-Encoding', '').split(',')]
        encoding = None
        for enc, ext in (('br', '.br'), ('gzip', '.gz')):
            if enc in accepted and os.path.isfile(path + ext):
                encoding, path_sent = enc, path + ext
                break
        else:
            path_sent = path
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(os.path.splitext(path)[1], 'application/octet-stream'))
        if encoding:
            self.send_header('Content-Encoding', encoding)
        self.send_header('Vary', 'Accept-Encoding')
        # NAME?h=HASH never changes; the page, its worker and manifest are asked for anew.
        hashed = urllib.parse.parse_qs(url.query).get('h')
        self.send_header('Cache-Control', 'public, max-age=31536000, immutable' if hashed else 'no-cache')
        self.send_header('Content-Length', str(os.path.getsize(path_sent)))
        self.end_headers()
        if not head_only:
            with open(path_sent, 'rb') as f:
                while True:
                    block = f.read(1 << 16)
                    if not block:
                        break
                    self.wfile.write(block)


def main():
    Handler.root = os.path.realpath(sys.argv[1])
    server = http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[2])), Handler)
    server.serve_forever()


if __name__ == '__main__':
    main()
