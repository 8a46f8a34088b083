// The page's figures in headless Chromium: page weight, time to the intro's
// first frame, and over a run of the intro the virtual clock against real
// time, frames started and shown per second, and main-thread time per shown
// frame. Not a test: it prints the figures.
//   node measure.mjs [SECONDS] [--display-rate=HZ]
// SECONDS (default 60) is the length of the run; --display-rate wakes the
// machine HZ times a second by a timer, as a display of that rate would,
// instead of at Chromium's own display frames (60 a second headless).
import fs from 'node:fs';
import path from 'node:path';
import { serve, launch, openPage, pageDir } from './lib.mjs';

const args = process.argv.slice(2);
const seconds = Number(args.find((a) => /^\d+(\.\d+)?$/.test(a)) || 60);
const rateArg = args.find((a) => a.startsWith('--display-rate='));
const displayRate = rateArg ? Number(rateArg.split('=')[1]) : 0;
const query = '?run=intro' + (displayRate ? '&display-rate=' + displayRate : '');

let weight = 0;
for (const f of fs.readdirSync(pageDir)) weight += fs.statSync(path.join(pageDir, f)).size;
console.log(`page weight: ${weight} bytes (${(weight / 1048576).toFixed(2)} MiB) in ${fs.readdirSync(pageDir).length} files`);

const server = await serve();
const browser = await launch();
try {
  const firsts = [];
  for (let i = 0; i < 3; ++i) {
    const context = await browser.newContext();
    const { page } = await openPage(context, server.url);
    await page.goto(server.url + '?run=intro');
    await page.waitForFunction(() => KelvastPage.stats.firstFrameMs !== null, null, { timeout: 10000 });
    firsts.push(await page.evaluate(() => KelvastPage.stats.firstFrameMs));
    await context.close();
  }
  console.log(`first frame of the intro: ${firsts.map((t) => t.toFixed(0)).join(', ')} ms after the page began to load`);

  const context = await browser.newContext();
  const { page, problems } = await openPage(context, server.url);
  await page.goto(server.url + query);
  await page.waitForFunction(() => KelvastPage.stats.virtualSeconds > 1, null, { timeout: 10000 });
  const sample = () => page.evaluate(() => ({ ...KelvastPage.stats, now: performance.now() }));
  const a = await sample();
  await page.waitForTimeout(seconds * 1000);
  const b = await sample();
  const wall = (b.now - a.now) / 1000;
  const virt = b.virtualSeconds - a.virtualSeconds;
  const shown = b.presented - a.presented;
  console.log(`over ${wall.toFixed(1)} s of real time: ${virt.toFixed(3)} s of virtual time ` +
    `(${((virt / wall - 1) * 100).toFixed(3)}% off real time)`);
  console.log(`frames started: ${((b.frames - a.frames) / wall).toFixed(3)} a second of real time, ` +
    `${((b.frames - a.frames) / virt).toFixed(3)} a second of virtual time; frames shown: ` +
    `${(shown / wall).toFixed(2)} a second (${displayRate ? 'woken ' + displayRate + ' times a second' : "Chromium's display frames"})`);
  console.log(`main thread per shown frame: ${((b.busyMs - a.busyMs) / shown).toFixed(3)} ms on average, ` +
    `${b.busyMaxMs.toFixed(1)} ms at most (the machine's steps, the picture and the sound)`);
  if (problems.length) console.log('problems: ' + problems.join('; '));
} finally {
  await browser.close();
  server.stop();
}
