// Measures the live page as a user feels it, in headless Chromium: the time from opening the page to its first
// image, and the images shown per second while a slider is dragged, with where the time between two images goes
// (the request pair in flight, and the wait from its answer to the next request). A measurement, not a test: it
// prints figures and asserts nothing.
//
//   node tests/browser/measure_drag.mjs [RUNS] [mouse|page]
//
// RUNS defaults to 3; TEXHOST_BIN / TEXHOST_PLUGIN_DIR as for the tests (e.g. an older build's texhost to compare).
// "page" (the default) moves the slider from inside the page, one input event every 16 ms as a mouse on a 60 Hz
// screen sends them whatever the page is doing; "mouse" moves Playwright's mouse, whose every step is a round trip
// from this script to the browser (on a busy machine the steps, not the page, then set the pace).
import os from 'node:os';

import { launchBrowser, settled, startServer } from './harness.mjs';

const runs = Number(process.argv[2] ?? 3);
const driver = process.argv[3] ?? 'page';
const DRAG_STEPS = 120;
const STEP_MS = 16;  // one pointer move per frame of a 60 Hz screen

// Records, in the page, when each image is shown (the value image's data-shown attribute changes).
function recordShown() {
  window.__shownAt = [];
  new MutationObserver((changes) => {
    for (const c of changes) if (c.attributeName === 'data-shown') window.__shownAt.push(performance.now());
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ['data-shown'] });
  performance.setResourceTimingBufferSize(10000);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};

async function measureOnce(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  const page = await context.newPage();
  await page.addInitScript(recordShown);
  await page.goto(`${server.url}#plugin=veintex`);
  await settled(page, 60000);
  const firstImage = await page.evaluate(() => window.__shownAt[0]);

  const slider = page.locator('#params .param[data-name="Turbulance"] input[type=range]');
  await slider.scrollIntoViewIfNeeded();
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  let t0;
  let t1;
  if (driver === 'mouse') {
    await page.mouse.move(box.x + 2, y);
    t0 = await page.evaluate(() => performance.now());
    await page.mouse.down();
    for (let k = 1; k <= DRAG_STEPS; ++k) {
      await page.mouse.move(box.x + 2 + ((box.width - 4) * k) / DRAG_STEPS, y);
      await page.waitForTimeout(STEP_MS);
    }
    t1 = await page.evaluate(() => performance.now());
    await page.mouse.up();
  } else {
    [t0, t1] = await page.evaluate(([steps, ms]) => new Promise((resolve) => {
      const slider = document.querySelector('#params .param[data-name="Turbulance"] input[type=range]');
      const lo = Number(slider.min);
      const hi = Number(slider.max);
      const start = performance.now();
      let k = 0;
      const timer = setInterval(() => {
        k += 1;
        slider.value = String(lo + ((hi - lo) * k) / steps);
        slider.dispatchEvent(new Event('input', { bubbles: true }));
        if (k === steps) {
          clearInterval(timer);
          slider.dispatchEvent(new Event('change', { bubbles: true }));
          resolve([start, performance.now()]);
        }
      }, ms);
    }), [DRAG_STEPS, STEP_MS]);
  }
  await settled(page);
  const timing = await page.evaluate(([a, b]) => {
    const shown = window.__shownAt.filter((t) => t >= a && t <= b);
    const renders = performance.getEntriesByType('resource')
      .filter((e) => e.name.includes('/api/render') && e.startTime >= a && e.startTime <= b)
      .map((e) => ({ kind: new URL(e.name).searchParams.get('kind'), start: e.startTime, end: e.responseEnd }));
    const phases = (globalThis.texhostTimings ?? []).filter((t) => t.started >= a && t.started <= b);
    return { shown, renders, phases };
  }, [t0, t1]);
  await context.close();

  // Request pairs: a value request and the normal request that started with it.
  const values = timing.renders.filter((r) => r.kind === 'value');
  const pairs = values.map((v) => {
    const n = timing.renders.find((r) => r.kind === 'normal' && Math.abs(r.start - v.start) < 5);
    return { start: v.start, end: Math.max(v.end, n ? n.end : v.end) };
  });
  const inFlight = pairs.map((p) => p.end - p.start);
  const waits = pairs.slice(1).map((p, k) => p.start - pairs[k].end);
  const phases = timing.phases;
  return {
    fetchMs: median(phases.map((p) => p.fetched)),
    decodeMs: median(phases.map((p) => p.decoded)),
    cycleMs: median(phases.slice(1).map((p, k) => p.started - phases[k].started)),
    firstImageMs: firstImage,
    imagesPerSecond: timing.shown.length / ((t1 - t0) / 1000),
    pairMs: median(inFlight),
    waitMs: median(waits),
  };
}

const server = await startServer(['--quiet']);
const browser = await launchBrowser();
try {
  const results = [];
  for (let k = 0; k < runs; ++k) results.push(await measureOnce(browser, server));
  const cpu = os.cpus()[0]?.model ?? 'unknown CPU';
  console.log(`${cpu}, ${os.cpus().length} threads, load average ${os.loadavg()[0].toFixed(1)}; veintex at the ` +
              `default size, "Turbulance" dragged (${driver}) over ${DRAG_STEPS} moves ${STEP_MS} ms apart; ${runs} runs`);
  for (const r of results) {
    console.log(`first image ${r.firstImageMs.toFixed(0)} ms; ${r.imagesPerSecond.toFixed(1)} images/s during the ` +
                `drag; a request pair ${r.pairMs.toFixed(1)} ms, then ${r.waitMs.toFixed(1)} ms to the next request ` +
                '(medians)' + (Number.isNaN(r.fetchMs) ? '' : `; in the page: the pair answered and read after ` +
                `${r.fetchMs.toFixed(1)} ms, decoded in ${r.decodeMs.toFixed(1)} ms, one request every ` +
                `${r.cycleMs.toFixed(1)} ms`));
  }
  console.log(`median: first image ${median(results.map((r) => r.firstImageMs)).toFixed(0)} ms, ` +
              `${median(results.map((r) => r.imagesPerSecond)).toFixed(1)} images/s`);
} finally {
  await browser.close();
  await server.stop();
}
