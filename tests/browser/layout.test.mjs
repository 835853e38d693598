// The live page's layout: images at the size asked for (up to the column), the 3-D view beside or below them,
// the first image on screen without scrolling on a 420 px phone, and controls that stay inside their boxes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { launchBrowser, settled, startServer } from './harness.mjs';

let server;
let browser;

async function openAt(width, height, hash) {
  const page = await browser.newPage({ viewport: { width, height } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(`${server.url}${hash}`);
  assert.equal(await settled(page), 'ready');
  return { page, errors };
}

// Every visible control of the parameter column whose box reaches past its group's (or the column's) edges.
function overflowing(page) {
  return page.evaluate(() => {
    const out = [];
    for (const e of document.querySelectorAll('.controls select, .controls input, .controls button')) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || e.closest('[hidden]') || e.closest('details:not([open])')) continue;
      const box = (e.closest('.group') ?? e.closest('.controls')).getBoundingClientRect();
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5) {
        out.push(`${e.id || e.className || e.tagName}: ${r.left.toFixed(0)}..${r.right.toFixed(0)} in ` +
                 `${box.left.toFixed(0)}..${box.right.toFixed(0)}`);
      }
    }
    return out;
  });
}

describe('live page layout', () => {
  before(async () => {
    server = await startServer(['--quiet', '--max-size', '1024']);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  it('shows the images at the size asked for, up to the column, with the 3-D view', async () => {
    const { page, errors } = await openAt(1400, 1000, '#plugin=masontex');
    const side = (id) => page.locator(id).evaluate((e) => e.getBoundingClientRect().width);
    for (const size of [128, 256, 512]) {
      await page.locator('#size').selectOption(String(size));
      assert.equal(await settled(page), 'ready');
      assert.equal(await side('#value-image'), size, `value image at ${size}`);
      assert.equal(await side('#normal-image'), size, `normal map at ${size}`);
      assert.equal(await side('#view3d'), size, `3-D view at ${size}`);
    }
    // Larger than the column: as wide as the column, not beyond it.
    await page.locator('#size').selectOption('1024');
    assert.equal(await settled(page), 'ready');
    const { image, column } = await page.evaluate(() => {
      const views = document.querySelector('.views');
      const pad = parseFloat(getComputedStyle(views).paddingLeft) + parseFloat(getComputedStyle(views).paddingRight);
      return { image: document.getElementById('value-frame').getBoundingClientRect().width,
               column: views.clientWidth - pad };
    });
    assert.ok(Math.abs(image - column) < 1, `1024 shown ${image} px wide in a column of ${column}`);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the first image without scrolling on a 420 px wide screen', async () => {
    const { page, errors } = await openAt(420, 800, '#plugin=veintex');
    const r = await page.locator('#value-image').evaluate((e) => e.getBoundingClientRect().toJSON());
    assert.ok(r.top >= 0 && r.bottom <= 800 && r.width >= 200, `the value image at ${JSON.stringify(r)}`);
    assert.equal(await page.evaluate(() => scrollY), 0);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true,
                 'no sideways scrolling');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps every control inside its box, wide and narrow, for every plug-in', async () => {
    for (const [width, height] of [[1400, 1000], [420, 800]]) {
      const { page } = await openAt(width, height, '#size=64');
      for (const name of ['graintex', 'loomtex', 'masontex', 'vaportex', 'veintex']) {
        await page.locator(`#plugin-list button[data-name="${name}"]`).click();
        await page.waitForFunction((n) => document.getElementById('plugin-file').textContent.endsWith(`/${n}.so`), name);
        assert.deepEqual(await overflowing(page), [], `${name} at ${width} px`);
      }
      await page.close();
    }
  });
});
