// A static file server for the page on 127.0.0.1, on a free port, in the driver's own process
// (nothing to kill). It serves wasm with its own type, the build's compressed copies where the
// browser takes them (as make serve-web does), never serves outside its folder, and counts
// the bytes it sent.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.json': 'application/json',
  '.png': 'image/png', '.css': 'text/css', '.ico': 'image/x-icon', '.webmanifest': 'application/manifest+json',
};

export async function serve(root) {
  const base = fs.realpathSync(root);
  const stats = { bytes: 0, requests: [] };
  const server = http.createServer((req, res) => {
    let rel;
    try { rel = decodeURIComponent(new URL(req.url, 'http://x').pathname); } catch { rel = null; }
    if (rel && rel.endsWith('/')) rel += 'index.html';
    const file = rel && path.resolve(base, '.' + rel);
    if (!file || (file !== base && !file.startsWith(base + path.sep)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      stats.requests.push({ url: req.url, status: 404 });
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found');
      return;
    }
    const accepted = String(req.headers['accept-encoding'] ?? '').split(',').map((e) => e.split(';')[0].trim());
    const enc = [['br', '.br'], ['gzip', '.gz']].find(([e, ext]) => accepted.includes(e) && fs.existsSync(file + ext));
    const sent = enc ? file + enc[1] : file;
    const size = fs.statSync(sent).size;
    stats.bytes += size;
    stats.requests.push({ url: req.url, status: 200, size, encoding: enc ? enc[0] : null });
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': size,
      'Cache-Control': 'no-store',
      'Vary': 'Accept-Encoding',
      ...(enc ? { 'Content-Encoding': enc[0] } : {}),
    });
    fs.createReadStream(sent).pipe(res);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    stats,
    close: () => new Promise((r) => { server.closeAllConnections?.(); server.close(() => r()); }),
  };
}
