// The live page as an artist uses it: images that follow a drag while it goes on, the setting in the address
// (reload, back and forward), zoom and pan that render a new region, the ramp editor, the lit 3-D preview, the
// narrow layout and a copied command line that runs from any folder.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { imageDigest, launchBrowser, pageFor, repo, settled, shownQuery, startServer } from './harness.mjs';

let server;
let browser;
let context;
let page;
let pageErrors;

function row(name) {
  return page.locator(`#params .param[data-name="${name}"]`);
}

async function open(hash = '') {
  await page.goto(`${server.url}${hash}`);
  assert.equal(await settled(page), 'ready');
}

async function choose(pluginName) {
  await page.locator(`#plugin-list button[data-name="${pluginName}"]`).click();
  assert.equal(await settled(page), 'ready');
}

// Drags a range input's thumb from its left end to its right end with the mouse in `steps` moves, `pauseMs`
// apart, and calls `during()` before the button is released.
async function dragSlider(slider, { steps = 30, pauseMs = 40, during = async () => {} } = {}) {
  await slider.scrollIntoViewIfNeeded();
  const box = await slider.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + 2, y);
  await page.mouse.down();
  for (let k = 1; k <= steps; ++k) {
    await page.mouse.move(box.x + 2 + ((box.width - 4) * k) / steps, y);
    await page.waitForTimeout(pauseMs);
  }
  await during();
  await page.mouse.up();
}

// Statistics of the 3-D canvas: the share of pixels that are not the background, the mean brightness of its left
// and right halves, and a digest of all pixels.
function canvasPixels() {
  return page.evaluate(async () => {
    const gl = document.getElementById('view3d');
    const copy = new OffscreenCanvas(gl.width, gl.height);
    const c = copy.getContext('2d');
    c.drawImage(gl, 0, 0);
    const { data, width, height } = c.getImageData(0, 0, gl.width, gl.height);
    let covered = 0;
    const half = [0, 0];
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const k = (y * width + x) * 4;
        const background = Math.abs(data[k] - 33) < 3 && Math.abs(data[k + 1] - 36) < 3 && Math.abs(data[k + 2] - 38) < 3;
        if (!background) covered += 1;
        half[x < width / 2 ? 0 : 1] += data[k] + data[k + 1] + data[k + 2];
      }
    }
    const digest = await crypto.subtle.digest('SHA-256', data);
    return {
      covered: covered / (width * height),
      left: half[0] / (width * height),
      right: half[1] / (width * height),
      digest: Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join(''),
    };
  });
}

// Waits (bounded) until the 3-D canvas's pixels differ from `digest`, and returns them.
async function pixelsOtherThan(digest, what) {
  for (const started = Date.now(); Date.now() - started < 10000;) {
    const now = await canvasPixels();
    if (now.digest !== digest) return now;
    await page.waitForTimeout(50);
  }
  assert.fail(`the 3-D preview did not change: ${what}`);
}

// Points at the 3-D canvas, `fraction` of its width from its left edge, halfway down, where the canvas is now:
// the page's layout may still move as images arrive, so its place is taken afresh for every move.
async function pointAtCanvas(fraction) {
  const canvas = page.locator('#view3d');
  const box = await canvas.boundingBox();
  await canvas.hover({ position: { x: box.width * fraction, y: box.height / 2 } });
}

// Waits (bounded) until the 3-D canvas's pixels pass `good`, pointing at `fraction` of its width before each look,
// and returns them: a frame drawn between two states (an image still arriving as the light moves) is not taken for
// the final one.
async function litWhere(fraction, good, what) {
  let now;
  for (const started = Date.now(); Date.now() - started < 10000;) {
    await pointAtCanvas(fraction);
    now = await canvasPixels();
    if (good(now)) return now;
    await page.waitForTimeout(50);
  }
  assert.fail(`${what}: covered ${now.covered}, left ${now.left}, right ${now.right}`);
}

describe('live page', () => {
  before(async () => {
    server = await startServer(['--quiet']);
    browser = await launchBrowser();
    ({ context, page, errors: pageErrors } = await pageFor(browser, server));
    await open();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('renders while a slider is dragged, one request pair at a time, the newest value last', async (t) => {
    await open('#veintex');
    const started = [];
    let inFlight = 0;
    let mostInFlight = 0;
    const onRequest = (r) => {
      if (!r.url().includes('/api/render') || !r.url().includes('kind=value')) return;
      started.push(new URL(r.url()).searchParams.get('p.7'));
      mostInFlight = Math.max(mostInFlight, ++inFlight);
    };
    const onDone = (r) => {
      if (r.url().includes('/api/render') && r.url().includes('kind=value')) --inFlight;
    };
    page.on('request', onRequest);
    page.on('requestfinished', onDone);
    page.on('requestfailed', onDone);

    const shownBefore = Number(await page.locator('#value-image').getAttribute('data-shown'));
    const begin = Date.now();
    let shownDuring = 0;
    let seconds = 0;
    const values = new Set();
    await dragSlider(row('Turbulance').locator('input[type=range]'), {
      during: async () => {
        seconds = (Date.now() - begin) / 1000;
        shownDuring = Number(await page.locator('#value-image').getAttribute('data-shown')) - shownBefore;
        values.add((await shownQuery(page)).get('p.7'));
      },
    });
    assert.equal(await settled(page), 'ready');
    page.off('request', onRequest);
    page.off('requestfinished', onDone);
    page.off('requestfailed', onDone);
    t.diagnostic(`${shownDuring} images in ${seconds.toFixed(2)} s of dragging (${(shownDuring / seconds).toFixed(1)}/s)`);

    // Images came while the pointer moved, not once at the end; never two value requests at once.
    assert.ok(shownDuring >= 5, `only ${shownDuring} images were shown during the drag`);
    assert.ok(started.length >= 5, `only ${started.length} renders were asked for during the drag`);
    assert.equal(mostInFlight, 1, 'one value request in flight at a time');
    // The last image is the slider's last position.
    const last = await row('Turbulance').locator('.num').inputValue();
    assert.equal((await shownQuery(page)).get('p.7'), last);
    assert.equal(started.at(-1), last);
  });

  it('keeps the whole setting in the address: a reload shows the same', async () => {
    await open('#masontex');
    await page.locator('#subtype').selectOption({ label: 'Tile' });
    await row('Tiles X').locator('.num').fill('3');
    await row('Wrap X').locator('input[type=checkbox]').check();
    await page.locator('#size').selectOption('128');
    await page.locator('#ramp-choice').selectOption({ label: 'brick' });
    await page.locator('#zoom-in').click();
    await page.locator('#z').fill('0.25');
    await page.locator('#range-lo').fill('0.1');
    await page.locator('#normal-strength').fill('2.5');
    await page.locator('#normal-y-down').check();
    await page.locator('#shape').selectOption('cloth');
    assert.equal(await settled(page), 'ready');

    const query = (await shownQuery(page)).toString();
    const digest = await imageDigest(page, 'value-image');
    const address = new URL(page.url());
    const hash = new URLSearchParams(address.hash.slice(1));
    assert.equal(hash.get('plugin'), 'masontex');
    assert.equal(hash.get('subtype'), 'Tile');
    assert.equal(hash.get('p.Tiles X'), '3');
    assert.equal(hash.get('p.Wrap X'), 'on');
    assert.equal(hash.get('size'), '128');
    assert.match(hash.get('ramp'), /^0:#[0-9a-f]{6}(,[0-9.]+:#[0-9a-f]{6})+$/);
    assert.equal(hash.get('region'), '-0.5,-0.5,0.5,0.5');
    assert.equal(hash.get('z'), '0.25');
    assert.equal(hash.get('value-range'), '0.1,1');
    assert.equal(hash.get('normal-strength'), '2.5');
    assert.equal(hash.get('normal-y-down'), '1');
    assert.equal(hash.get('shape'), 'cloth');

    await page.reload();
    assert.equal(await settled(page), 'ready');
    assert.equal(page.url(), address.href, 'the address stays as it was');
    assert.equal((await shownQuery(page)).toString(), query, 'the same render is asked for');
    assert.equal(await imageDigest(page, 'value-image'), digest, 'the same image');
    assert.equal(await page.locator('#subtype option:checked').textContent(), 'Tile');
    assert.equal(await row('Tiles X').locator('.num').inputValue(), '3');
    assert.equal(await row('Wrap X').locator('input[type=checkbox]').isChecked(), true);
    assert.equal(await page.locator('#z').inputValue(), '0.25');
    assert.equal(await page.locator('#range-lo').inputValue(), '0.1');
    assert.equal(await page.locator('#normal-strength').inputValue(), '2.5');
    assert.equal(await page.locator('#normal-y-down').isChecked(), true);
    assert.equal(await page.locator('#shape').inputValue(), 'cloth');
    assert.equal(await page.locator('#ramp-choice option:checked').textContent(), 'brick');
    assert.equal(await page.locator('#region-text').textContent(), 'x -0.5 to 0.5, y -0.5 to 0.5');

    // A fresh tab given the copied link shows the same.
    await page.locator('#copy-link').click();
    const link = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(link, address.href);
    const other = await context.newPage();
    try {
      await other.goto(link);
      assert.equal(await settled(other), 'ready');
      assert.equal((await shownQuery(other)).toString(), query);
    } finally {
      await other.close();
    }
  });

  it('steps back and forward through changes, a drag being one step', async () => {
    await open('#graintex');
    const at = async () => ({
      hash: new URL(page.url()).hash,
      shown: (await shownQuery(page)).toString(),
    });
    const start = await at();
    await page.locator('#subtype').selectOption({ label: 'Rings' });
    assert.equal(await settled(page), 'ready');
    const rings = await at();
    const length = await page.evaluate(() => history.length);
    await dragSlider(row('Noise Size').locator('input[type=range]'), { steps: 12, pauseMs: 30 });
    assert.equal(await settled(page), 'ready');
    const dragged = await at();
    assert.equal(await page.evaluate(() => history.length), length + 1, 'the whole drag is one history entry');
    assert.notEqual(dragged.hash, rings.hash);

    for (const [step, want, what] of [[() => page.goBack(), rings, 'back: before the drag'],
                                      [() => page.goBack(), start, 'back: the defaults'],
                                      [() => page.goForward(), rings, 'forward: Rings'],
                                      [() => page.goForward(), dragged, 'forward: after the drag']]) {
      await step();
      await page.waitForFunction((h) => location.hash === h, want.hash, { timeout: 10000 });
      assert.equal(await settled(page), 'ready');
      assert.deepEqual(await at(), want, what);
    }
    assert.equal(await page.locator('#subtype option:checked').textContent(), 'Rings');
  });

  it('zooms and pans by rendering a new region', async () => {
    await open('#vaportex');
    const whole = await imageDigest(page, 'value-image');
    const frame = page.locator('#value-frame');
    await frame.scrollIntoViewIfNeeded();
    const box = await frame.boundingBox();

    // The wheel zooms in about the pointer: the point under it stays where it is.
    // (At whole pixels, as the pointer's events have them: the fractions of the frame they are at.)
    const px = Math.round(box.x + box.width * 0.75);
    const py = Math.round(box.y + box.height * 0.25);
    const fx = (px - box.x) / box.width;
    const fy = (py - box.y) / box.height;
    await page.mouse.move(px, py);
    await page.mouse.wheel(0, -400);
    await page.waitForFunction(() => location.hash.includes('region='), null, { timeout: 10000 });
    assert.equal(await settled(page), 'ready');
    const region = (await shownQuery(page)).get('region').split(',').map(Number);
    const width = region[2] - region[0];
    assert.ok(width < 1.5 && width > 0.2, `the region narrowed: ${region}`);
    assert.ok(Math.abs(region[0] + fx * width - (-1 + 2 * fx)) < 1e-3, 'x under the pointer kept');
    assert.ok(Math.abs(region[3] - fy * width - (1 - 2 * fy)) < 1e-3, 'y under the pointer kept');
    const zoomed = await imageDigest(page, 'value-image');
    assert.notEqual(zoomed, whole);
    assert.equal(await page.locator('#value-image').evaluate((i) => i.naturalWidth), 256,
                 'a full-size render of the region, not scaled pixels');

    // A drag to the left moves the view to the right: larger x.
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.5);
    await page.mouse.down();
    for (let k = 1; k <= 8; ++k) await page.mouse.move(box.x + box.width * (0.5 - k * 0.025), box.y + box.height * 0.5);
    await page.mouse.up();
    assert.equal(await settled(page), 'ready');
    const panned = (await shownQuery(page)).get('region').split(',').map(Number);
    assert.ok(Math.abs(panned[0] - region[0] - 0.2 * width) < 1e-3, `panned by a fifth: ${region} -> ${panned}`);
    assert.ok(Math.abs(panned[1] - region[1]) < 1e-9);
    assert.notEqual(await imageDigest(page, 'value-image'), zoomed);

    // The keyboard does the same on the focused image; "Whole tile" goes back.
    await frame.focus();
    await page.keyboard.press('-');
    assert.equal(await settled(page), 'ready');
    const out = (await shownQuery(page)).get('region').split(',').map(Number);
    assert.ok(Math.abs((out[2] - out[0]) - 2 * width) < 1e-3, 'minus zooms out twice');
    await page.locator('#zoom-reset').click();
    assert.equal(await settled(page), 'ready');
    assert.equal((await shownQuery(page)).get('region'), null);
    assert.equal(await imageDigest(page, 'value-image'), whole);

    // 1:1 shows one image pixel per screen pixel.
    await page.locator('#one-to-one').click();
    const shown = await frame.evaluate((f) => f.getBoundingClientRect().width * devicePixelRatio);
    assert.equal(Math.round(shown), 256);
    await page.locator('#one-to-one').click();
  });

  it('colours the value through the ramp; stops drag and recolour', async () => {
    await open('#veintex');
    // The mean colour on screen of the middle of the value image (the ramp is a filter of the image as shown).
    const pixel = async () => {
      const box = await page.locator('#value-image').boundingBox();
      const clip = { x: box.x + box.width / 2 - 16, y: box.y + box.height / 2 - 16, width: 32, height: 32 };
      const shot = await page.screenshot({ clip });
      return page.evaluate(async (bytes) => {
        const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)]));
        const c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
        c.drawImage(bitmap, 0, 0);
        const { data } = c.getImageData(0, 0, bitmap.width, bitmap.height);
        const sum = [0, 0, 0];
        for (let k = 0; k < data.length; k += 4) for (let i = 0; i < 3; ++i) sum[i] += data[k + i];
        return sum.map((v) => Math.round(v / (data.length / 4)));
      }, [...shot]);
    };
    const greyPixel = await pixel();
    assert.ok(greyPixel[0] > 10, `not black: ${greyPixel}`);
    assert.equal(greyPixel[0], greyPixel[1]);
    assert.equal(greyPixel[1], greyPixel[2]);
    const requests = [];
    const onRequest = (r) => { if (r.url().includes('/api/render')) requests.push(r.url()); };
    page.on('request', onRequest);

    // Recolour the white end red: the value shows in colour, without a new render.
    const stops = page.locator('#ramp-stops .ramp-stop');
    assert.equal(await stops.count(), 2);
    await stops.nth(1).focus();
    await page.locator('#ramp-color').fill('#ff0000');
    const red = await pixel();
    assert.equal(red[1], 0, `green is gone: ${red}`);
    assert.equal(red[2], 0);
    assert.ok(Math.abs(red[0] - greyPixel[0]) <= 1, `red as bright as the grey was: ${red} ${greyPixel}`);
    assert.match(new URL(page.url()).hash, /ramp=0%3A%23000000%2C1%3A%23ff0000/);

    // A click on the bar adds a stop; arrow keys and a drag move it.
    await page.locator('#ramp-bar').scrollIntoViewIfNeeded();
    const bar = await page.locator('#ramp-bar').boundingBox();
    await page.mouse.click(bar.x + bar.width * 0.5, bar.y + bar.height / 2);
    assert.equal(await stops.count(), 3);
    assert.equal(await page.locator('#ramp-pos').inputValue(), '0.5');
    await page.keyboard.press('ArrowRight');
    assert.equal(await page.locator('#ramp-pos').inputValue(), '0.51');
    const handle = await stops.nth(2).boundingBox();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(bar.x + bar.width * 0.2, handle.y + handle.height / 2, { steps: 5 });
    await page.mouse.up();
    assert.equal(Number(await page.locator('#ramp-pos').inputValue()).toFixed(1), '0.2');
    assert.notDeepEqual(await pixel(), red);
    await page.locator('#ramp-remove').click();
    assert.equal(await stops.count(), 2);
    page.off('request', onRequest);
    assert.deepEqual(requests, [], 'the ramp colours the images on show');
  });

  it('draws the lit 3-D preview, which follows the light, the images and the shape', async () => {
    await open('#masontex');
    assert.equal(await page.locator('#view3d').isVisible(), true, 'WebGL 2 is available');
    await page.locator('#orbit').uncheck();
    await page.locator('#view3d').scrollIntoViewIfNeeded();

    // The light follows the pointer: the lit side is the pointer's side. The halves' means include the background
    // (about half of each), which narrows their ratio; a light that stayed put would leave the first side the
    // brighter one.
    await pointAtCanvas(0.02);
    let lit = await pixelsOtherThan('', 'first frame');
    await litWhere(0.02, (p) => p.covered > 0.2 && p.left > p.right * 1.05, 'the sphere lit from the left');
    const fromRight = await litWhere(0.98, (p) => p.right > p.left * 1.05, 'the sphere lit from the right');

    // New images change the surface.
    await row('Tiles X').locator('.num').fill('4');
    assert.equal(await settled(page), 'ready');
    lit = await pixelsOtherThan(fromRight.digest, 'new images');
    assert.ok(lit.covered > 0.2);

    // Each shape draws something else.
    let last = lit;
    for (const shape of ['plane', 'cloth']) {
      await page.locator('#shape').selectOption(shape);
      last = await pixelsOtherThan(last.digest, shape);
      assert.ok(last.covered > 0.1, `${shape} covers ${last.covered}`);
    }
  });

  it('fits a 420 px wide screen, every control reachable and labelled', async () => {
    const narrow = await context.newPage();
    try {
      await narrow.setViewportSize({ width: 420, height: 900 });
      await narrow.goto(`${server.url}#masontex`);
      assert.equal(await settled(narrow), 'ready');
      const layout = await narrow.evaluate(() => {
        const width = document.documentElement.clientWidth;
        const outside = [];
        for (const e of document.querySelectorAll('input, select, button, canvas, img:not([hidden]), .frame')) {
          const r = e.getBoundingClientRect();
          if (r.width === 0) continue;
          if (r.left < 0 || r.right > width + 0.5) outside.push(`${e.id || e.className || e.tagName} ${r.left}-${r.right}`);
        }
        const narrowBoxes = [...document.querySelectorAll('.num')].filter((e) => e.getBoundingClientRect().width < 60)
          .map((e) => e.id);
        const unlabelled = [...document.querySelectorAll('input, select, button, [tabindex="0"]')]
          .filter((e) => !(e.labels?.length || e.getAttribute('aria-label') || e.textContent.trim()))
          .map((e) => e.id || e.outerHTML.slice(0, 60));
        return { scroll: document.documentElement.scrollWidth, width, outside, narrowBoxes, unlabelled };
      });
      assert.equal(layout.scroll, layout.width, 'no sideways scrolling');
      assert.deepEqual(layout.outside, [], 'every control inside the screen');
      assert.deepEqual(layout.narrowBoxes, [], 'number boxes keep their width');
      assert.deepEqual(layout.unlabelled, [], 'every control has a label');

      // Keyboard only: Tab reaches a slider, arrows move it and the image follows.
      const before = (await shownQuery(narrow)).get('p.1');
      await narrow.locator('.param[data-name="Noise Size"] input[type=range]').focus();
      await narrow.keyboard.press('ArrowRight');
      assert.equal(await settled(narrow), 'ready');
      assert.notEqual((await shownQuery(narrow)).get('p.1'), before);
    } finally {
      await narrow.close();
    }
  });

  it('copies a command line that gives the same bytes from another folder', async () => {
    // A server started from the repository with a relative plug-in folder, as the README has it.
    const relative = await startServer(['--quiet'], { cwd: repo });
    const dir = await mkdtemp(path.join(os.tmpdir(), 'texhost-elsewhere-'));
    const tab = await context.newPage();
    try {
      await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: relative.url.replace(/\/$/, '') });
      await tab.goto(`${relative.url}#plugin=masontex&subtype=Tile&p.Tiles+X=3&size=128&region=-0.5,-0.25,0.5,0.75` +
                     '&z=0.5&value-range=0.2,0.9&normal-strength=3&normal-y-down=1' +
                     `&ramp=${encodeURIComponent('0:#2b1a14,0.55:#8a3b22,1:#c8714a')}`);
      assert.equal(await settled(tab), 'ready');
      await tab.locator('#copy-command').click();
      const command = await tab.evaluate(() => navigator.clipboard.readText());
      assert.match(command, /^\/\S+texhost render \/\S+\/masontex\.so /, `absolute paths: ${command}`);
      for (const option of ['--region -0.5,-0.25,0.5,0.75', '--z 0.5', '--value-range 0.2,0.9', '--normal-strength 3',
                            '--normal-y-down', "--ramp '0:#2b1a14,0.55:#8a3b22,1:#c8714a'"]) {
        assert.ok(command.includes(option), `${option} in ${command}`);
      }
      await promisify(execFile)('/bin/sh', ['-c', command], { cwd: dir, timeout: 60000 });
      const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');
      // The colour PNG is the download's (the page colours its grey image itself); the normal map is the one shown.
      const download = await tab.evaluate(async () => {
        const bytes = await (await fetch(document.getElementById('download-png').href)).arrayBuffer();
        const hash = await crypto.subtle.digest('SHA-256', bytes);
        return Array.from(new Uint8Array(hash), (b) => b.toString(16).padStart(2, '0')).join('');
      });
      const rendered = await readFile(path.join(dir, 'masontex-tile.png'));
      assert.equal(rendered[25], 2, 'an RGB PNG');
      assert.equal(sha(rendered), download);
      assert.equal(sha(await readFile(path.join(dir, 'masontex-tile-normal.png'))), await imageDigest(tab, 'normal-image'));
    } finally {
      await tab.close();
      await rm(dir, { recursive: true, force: true });
      await relative.stop();
    }
  });

  it('ran without a script error', () => {
    assert.deepEqual(pageErrors, []);
  });
});
