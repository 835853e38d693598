// The live preview page's "Download material (zip)" button in a real headless browser: the set of what is on show,
// named after the plug-in and size, with the glTF, the MaterialX document and the maps inside.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { openLivePage, settled } from './harness.mjs';

let server;
let browser;
let page;

describe('material download', () => {
  before(async () => {
    ({ server, browser, page } = await openLivePage());
  });

  after(async () => {
    await browser?.close();
    if (server) {
      const { code } = await server.stop();
      assert.equal(code, 0, `texhost serve stops cleanly:\n${server.output()}`);
    }
  });

  it('downloads the set on show as one zip', async () => {
    await page.locator('#plugin-list button[data-name="masontex"]').click();
    await page.locator('#size').selectOption('128');
    assert.equal(await settled(page), 'ready');
    const link = page.locator('#download-material');
    assert.equal(await link.getAttribute('aria-disabled'), null);
    assert.match(await link.getAttribute('href'), /^\/api\/material\?plugin=masontex&/);
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    assert.equal(download.suggestedFilename(), 'masontex-MasonTex-128x128-material.zip');
    const chunks = [];
    for await (const chunk of await download.createReadStream()) chunks.push(chunk);
    const zip = Buffer.concat(chunks);
    // A zip archive (local file header signature) whose entries' names are stored as written.
    assert.equal(zip.readUInt32LE(0), 0x04034b50);
    for (const name of ['base_colour.png', 'normal_opengl.png', 'material.gltf', 'material.bin', 'material.mtlx'])
      assert.ok(zip.includes(Buffer.from(`masontex-MasonTex-128x128-material/${name}`)), `${name} is in the zip`);
  });
});
