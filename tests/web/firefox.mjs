// Firefox driven over WebDriver BiDi (its remote port, the W3C protocol): a
// headless Firefox ESR from the PATH with a profile of its own, whose
// downloads go to a folder of that profile without a question.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import WebSocket from 'ws';
import { onPath } from './lib.mjs';

export const firefoxPath = () => onPath('firefox-esr') || onPath('firefox');

// WebDriver's codes of the keys that type no character.
export const Keys = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Escape: '\uE00C',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015', F6: '\uE036',
};

export async function launchFirefox() {
  const executable = firefoxPath();
  if (!executable) throw new Error('no firefox-esr on the PATH');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kelvast-firefox-'));
  const downloads = path.join(profile, 'downloads');
  fs.mkdirSync(downloads);
  const prefs = {
    'browser.download.dir': downloads,
    'browser.download.folderList': 2,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.alwaysOpenPanel': false,
    'browser.shell.checkDefaultBrowser': false,
  };
  fs.writeFileSync(path.join(profile, 'user.js'),
    Object.entries(prefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
  const proc = spawn(executable, ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port', '0',
    'about:blank'], { stdio: ['ignore', 'ignore', 'pipe'], env: { ...process.env, MOZ_CRASHREPORTER_DISABLE: '1' } });
  const url = await new Promise((resolve, reject) => {
    let err = '';
    const timer = setTimeout(() => reject(new Error('Firefox did not open its remote port: ' + err)), 30000);
    proc.stderr.on('data', (d) => {
      err += d;
      const m = /WebDriver BiDi listening on (ws:\/\/\S+)/.exec(err);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    proc.on('exit', (code) => reject(new Error('Firefox ended with ' + code + ': ' + err)));
  });
  proc.stderr.resume();
  const ws = new WebSocket(url.replace(/\/$/, '') + '/session');
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  let nextId = 1;
  const pending = new Map();
  const listeners = [];
  ws.on('message', (data) => {
    const msg = JSON.parse(data);
    if (msg.id !== undefined && pending.has(msg.id)) {
      const { resolve, reject, method } = pending.get(msg.id);
      pending.delete(msg.id);
      if (msg.type === 'error') reject(new Error(`${method}: ${msg.error}: ${msg.message}`));
      else resolve(msg.result);
    } else if (msg.type === 'event') {
      for (const l of listeners) l(msg);
    }
  });
  const send = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject, method });
      ws.send(JSON.stringify({ id, method, params }));
    });

  await send('session.new', { capabilities: {} });
  const { contexts } = await send('browsingContext.getTree', {});
  const context = contexts[0].context;
  // Console errors and the addresses the page asks for.
  const problems = [];
  const requests = [];
  await send('session.subscribe', { events: ['log.entryAdded', 'network.beforeRequestSent'], contexts: [context] });
  listeners.push((e) => {
    if (e.method === 'log.entryAdded' && e.params.level === 'error') problems.push(`${e.params.type}: ${e.params.text}`);
    else if (e.method === 'network.beforeRequestSent') requests.push(e.params.request.url);
  });

  const browser = {
    downloads,
    problems,
    requests,
    context,
    send,  // any other BiDi command (browsingContext.captureScreenshot, ...)
    async goto(address) {
      await send('browsingContext.navigate', { context, url: address, wait: 'complete' });
    },
    // The value of a JavaScript expression in the page (promises awaited),
    // carried as JSON.
    async evaluate(expression) {
      const r = await send('script.evaluate', {
        expression: `(async () => JSON.stringify(await (${expression})))()`,
        target: { context },
        awaitPromise: true,
      });
      if (r.type === 'exception') throw new Error(`${expression}: ${r.exceptionDetails.text}`);
      return r.result.value === undefined ? undefined : JSON.parse(r.result.value);
    },
    async waitFor(expression, timeout = 20000) {
      const end = Date.now() + timeout;
      for (;;) {
        // An exception (the page still loading) counts as not yet.
        if (await browser.evaluate(expression).catch(() => false)) return;
        if (Date.now() > end) throw new Error('timed out waiting for ' + expression);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    // Presses keys one after the other: a character, a name of Keys, or
    // "Shift+NAME".
    async press(...keys) {
      const actions = [];
      for (const k of keys) {
        const [mod, key] = k.startsWith('Shift+') ? [Keys.Shift, k.slice(6)] : [null, k];
        const value = Keys[key] || key;
        if (mod) actions.push({ type: 'keyDown', value: mod });
        actions.push({ type: 'keyDown', value }, { type: 'keyUp', value });
        if (mod) actions.push({ type: 'keyUp', value: mod });
      }
      await send('input.performActions', { context, actions: [{ type: 'key', id: 'keyboard', actions }] });
    },
    async type(text) {
      await browser.press(...text);
    },
    async close() {
      try {
        await send('browser.close', {});
      } catch {}
      ws.close();
      await new Promise((resolve) => {
        if (proc.exitCode !== null) resolve();
        else proc.once('exit', resolve);
        setTimeout(() => proc.kill('SIGKILL'), 10000);
      });
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
  return browser;
}
