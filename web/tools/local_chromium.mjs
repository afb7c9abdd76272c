// Chromium driving pages served from this machine, as the package's
// browser test and its benchmark both use it: where chromium is, files
// served on a loopback port, and a headless browser started with flags
// that keep it off the network.
import { existsSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { delimiter, extname, join, normalize, sep } from 'node:path';

const types = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };

// PSD_CHROMIUM, else chromium on PATH; undefined where there is none.
export function findChromium() {
  return process.env.PSD_CHROMIUM ||
    (process.env.PATH || '').split(delimiter).map((dir) => join(dir, 'chromium')).find((path) => existsSync(path));
}

// The file rest names under root, or null where it would leave root or
// there is none.
export function fileUnder(root, rest) {
  const file = normalize(join(root, rest));
  return (file === root || file.startsWith(root + sep)) && existsSync(file) ? file : null;
}

// Serves what answer(path) gives, a file's path or { bytes, type }, on a
// port of 127.0.0.1; 404 for null. Resolves to the server and its origin.
export async function serveLocally(answer) {
  const server = createServer((request, response) => {
    const found = answer(decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
    if (found === null || found === undefined) return response.writeHead(404).end();
    const [bytes, type] = typeof found === 'string'
      ? [readFileSync(found), types[extname(found)] ?? 'application/octet-stream']
      : [found.bytes, found.type ?? 'application/octet-stream'];
    return response.writeHead(200, { 'content-type': type }).end(bytes);
  }).listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

// Headless chromium, off the network; without its sandbox only as root,
// where it will not start with one.
export function launchHeadless(puppeteer, executablePath, options = {}) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath, headless: true, args, ...options });
}
