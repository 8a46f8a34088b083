// What the page tests and the measurement share: a static server for the
// page's folder (python3 -m http.server, as the README serves it), headless
// Chromium from the PATH through playwright-core, a PNG reader, and the
// native program's results the page is compared with.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { before, after } from 'node:test';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceDir = path.resolve(here, '../..');
export const pageDir = process.env.KELVAST_WEB_DIR || path.join(sourceDir, 'build/web');
export const binDir = process.env.KELVAST_BIN_DIR || path.join(sourceDir, 'build/bin');

export function onPath(name) {
  for (const dir of (process.env.PATH || '').split(':')) {
    const p = path.join(dir, name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch {}
  }
  return null;
}

// Serves the page's folder on a free port of the loopback address.
export async function serve(dir = pageDir) {
  const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', dir], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the server did not start: ' + out)), 10000);
    server.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(Number(m[1]));
      }
    });
    server.on('exit', (code) => reject(new Error('the server ended with ' + code + ': ' + out)));
  });
  server.stderr.resume();
  return { url: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

export async function launch(extraArgs = []) {
  const executablePath = onPath('chromium') || onPath('chromium-browser');
  if (!executablePath) throw new Error('no chromium on the PATH');
  return chromium.launch({
    executablePath,
    headless: true,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

// A page that records console errors, uncaught exceptions and requests that
// leave the page's own server.
export async function openPage(context, origin) {
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push('console error: ' + m.text());
  });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('request', (r) => {
    if (!r.url().startsWith(origin) && !r.url().startsWith('blob:') && !r.url().startsWith('data:'))
      problems.push('request outside the page: ' + r.url());
  });
  return { page, problems };
}

// RGBA bytes of an 8-bit, non-interlaced RGB, RGBA or palette PNG.
export function readPng(file) {
  const buf = fs.readFileSync(file);
  let pos = 8, width = 0, height = 0, type = 0;
  let palette = null, alpha = null;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const kind = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (kind === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      type = data[9];
      if (data[8] !== 8 || data[12] !== 0 || (type !== 2 && type !== 3 && type !== 6))
        throw new Error(file + ': unsupported PNG');
    } else if (kind === 'PLTE') palette = data;
    else if (kind === 'tRNS') alpha = data;
    else if (kind === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = type === 6 ? 4 : type === 3 ? 1 : 3, stride = width * bpp;
  const px = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? px[y * stride + x - bpp] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= bpp && y > 0 ? px[(y - 1) * stride + x - bpp] : 0;
      let v = line[x];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + x] = v & 255;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    if (type === 3) {
      const c = px[i];
      if (!palette || 3 * c + 2 >= palette.length) throw new Error(file + ': colour outside the palette');
      for (let k = 0; k < 3; ++k) rgba[i * 4 + k] = palette[3 * c + k];
      rgba[i * 4 + 3] = alpha && c < alpha.length ? alpha[c] : 255;
      continue;
    }
    for (let k = 0; k < 3; ++k) rgba[i * 4 + k] = px[i * bpp + k];
    rgba[i * 4 + 3] = bpp === 4 ? px[i * bpp + 3] : 255;
  }
  return { width, height, rgba };
}

// A test file's server, browser (from `launchBrowser`) and scratch folder:
// made before its tests, stopped and removed after them.
export function pageTestSetup(launchBrowser) {
  const setup = {};
  before(async () => {
    setup.server = await serve();
    setup.browser = await launchBrowser();
    setup.work = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvast-web-'));
  });
  after(async () => {
    if (setup.browser) await setup.browser.close();
    if (setup.server) setup.server.stop();
    if (setup.work) fs.rmSync(setup.work, { recursive: true, force: true });
  });
  return setup;
}

// The native recording's intro frame at 3 s, as RGBA (see readPng).
export function nativeIntroFrame(dir) {
  const shot = path.join(dir, 'intro-3s.png');
  execFileSync(path.join(binDir, 'kelvast-record'), ['intro', '--time', '4', '--shot', '3:' + shot], { stdio: 'ignore' });
  return readPng(shot);
}

// How many pixels of the page's frame (KelvastPage.readFrame) differ from `want`.
export function pixelsDiffering(want, got) {
  let differ = 0;
  for (let i = 0; i < want.rgba.length; i += 4) {
    if (want.rgba[i] !== got.rgba[i] || want.rgba[i + 1] !== got.rgba[i + 1] || want.rgba[i + 2] !== got.rgba[i + 2] ||
        want.rgba[i + 3] !== got.rgba[i + 3])
      ++differ;
  }
  return differ;
}

// The answers the tests give on appform's courier form, in its order, and
// the file its save writes with them.
export const courierAnswers = ['Nightowl', 'Jo Smith', '555-0100', 'Springfield/IL', 'None', 'Old Crew', '14400',
  'Zmodem', 'The Attic', 'Moon Base', 'Sysop of The Attic', 'Yes', 'Night owl.', 'Thanks!'];
export const courierLayout = () => fs.readFileSync(path.join(sourceDir, 'tests/appform/data/courier.app'));
