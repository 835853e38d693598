// Measures, without asserting anything, what the lit 3-D preview costs drawn by the page's own WebGL code
// (host/serve/web/preview3d.js) and by three.js's MeshStandardMaterial with the same maps, mesh and light: the
// script's bytes (what texhost would embed), the time to the first frame (loading and compiling the shaders) and
// the time per frame, each frame read back (one pixel) so that it is finished before the next one starts, in
// headless Chromium on the CPU (SwiftShader), as the page's tests run it.
//
//   node tests/browser/measure_3d.mjs THREE_BUILD_DIR [FRAMES] [SIZE]
//
// THREE_BUILD_DIR is the build/ folder of an installed three.js (`npm install --prefix /tmp/three three` gives
// /tmp/three/node_modules/three/build); FRAMES (default 100) frames are drawn at SIZE x SIZE canvas pixels
// (default 480) of red brick's composed material at 256 x 256. TEXHOST_BIN picks the texhost to serve the images,
// PREVIEW3D_JS another version of the page's view.
import { readFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchBrowser, repo, startServer } from './harness.mjs';

const threeDir = process.argv[2];
const frames = Number(process.argv[3] ?? 100);
const size = Number(process.argv[4] ?? 480);
if (!threeDir) {
  console.error('usage: node tests/browser/measure_3d.mjs THREE_BUILD_DIR [FRAMES] [SIZE]');
  process.exit(2);
}

const PAGE = `<!doctype html><meta charset="utf-8"><title>3-D cost</title>
<canvas id="view3d" style="width:${size}px;height:${size}px;display:block"></canvas>`;

// The maps of one layered look, as the page receives them.
async function maps() {
  const query = 'plugin=masontex&preset=red%20brick&size=256';
  const get = async (kind) => (await fetch(`/api/render?${query}&kind=${kind}`)).blob();
  return { value: await get('value'), normal: await get('normal'), roughness: await get('roughness') };
}

// The page's own view: Preview3d.draw() as its animation frame calls it.
async function measurePage(frameCount) {
  const m = await maps();
  const t0 = performance.now();
  const { Preview3d } = await import('/preview3d.js');
  const canvas = document.getElementById('view3d');
  const view = Preview3d.create(canvas);
  view.setOrbit(false);
  await view.setImages({ value: m.value, colour: true, normal: m.normal, roughness: m.roughness });
  const gl = view.gl;
  const pixel = new Uint8Array(4);
  view.draw();
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  const first = performance.now() - t0;
  const times = [];
  for (let k = 0; k < frameCount; ++k) {
    const s = performance.now();
    view.yaw += 0.01;
    view.draw();
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    times.push(performance.now() - s);
  }
  return { first, times };
}

// three.js: a sphere of the same segments, MeshStandardMaterial with the same maps (metalness 0), one directional
// light and an ambient one.
async function measureThree(frameCount) {
  const m = await maps();
  const t0 = performance.now();
  const THREE = await import('/three/three.module.js');
  const canvas = document.getElementById('view3d');
  const renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
  renderer.setSize(canvas.clientWidth, canvas.clientHeight, false);
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(43, 1, 0.1, 20);
  const texture = async (blob, colour) => {
    const bitmap = await createImageBitmap(blob, { imageOrientation: 'flipY' });
    const t = new THREE.Texture(bitmap);
    t.flipY = false;
    t.wrapS = t.wrapT = THREE.RepeatWrapping;
    t.repeat.set(2, 1);
    if (colour) t.colorSpace = THREE.SRGBColorSpace;
    t.needsUpdate = true;
    return t;
  };
  const material = new THREE.MeshStandardMaterial({
    map: await texture(m.value, true), normalMap: await texture(m.normal, false),
    roughnessMap: await texture(m.roughness, false), roughness: 1, metalness: 0,
  });
  scene.add(new THREE.Mesh(new THREE.SphereGeometry(1, 96, 48), material));
  const light = new THREE.DirectionalLight(0xffffff, 3);
  light.position.set(0.5, 0.6, 0.62);
  scene.add(light, new THREE.AmbientLight(0xffffff, 0.7));
  const gl = renderer.getContext();
  const pixel = new Uint8Array(4);
  let yaw = 0.6;
  const place = () => {
    camera.position.set(3.4 * Math.cos(0.45) * Math.sin(yaw), 3.4 * Math.sin(0.45), 3.4 * Math.cos(0.45) * Math.cos(yaw));
    camera.lookAt(0, 0, 0);
  };
  place();
  renderer.render(scene, camera);
  gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  const first = performance.now() - t0;
  const times = [];
  for (let k = 0; k < frameCount; ++k) {
    const s = performance.now();
    yaw += 0.01;
    place();
    renderer.render(scene, camera);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    times.push(performance.now() - s);
  }
  return { first, times };
}

const server = await startServer(['--quiet']);
const browser = await launchBrowser();
try {
  const threeFiles = ['three.module.js', 'three.core.js'];
  const threeBytes = await Promise.all(threeFiles.map((f) => readFile(path.join(threeDir, f))));
  // PREVIEW3D_JS: another version of the page's view to measure (served in place of the embedded one).
  const pageBytes = await readFile(process.env.PREVIEW3D_JS ?? path.join(repo, 'host/serve/web/preview3d.js'));
  const results = {};
  // Each twice, taking turns (the machine's load changes; a later run may find the CPU warmer): both rows printed.
  const runs = [['hand-written WebGL (preview3d.js)', measurePage], ['three.js', measureThree]];
  for (const [name, run] of [...runs, ...runs].map(([n, r], k) => [`${n}, run ${k < 2 ? 1 : 2}`, r])) {
    // A fresh page each: nothing compiled or cached by the other.
    const context = await browser.newContext({ viewport: { width: size + 40, height: size + 40 } });
    const page = await context.newPage();
    await page.route(`${server.url}measure-3d.html`, (r) => r.fulfill({ contentType: 'text/html', body: PAGE }));
    await page.route(`${server.url}preview3d.js`,
                     (r) => r.fulfill({ contentType: 'text/javascript', body: pageBytes }));
    for (const [k, f] of threeFiles.entries()) {
      await page.route(`${server.url}three/${f}`,
                       (r) => r.fulfill({ contentType: 'text/javascript', body: threeBytes[k] }));
    }
    await page.goto(`${server.url}measure-3d.html`);
    results[name] = await page.evaluate(`(${run.toString()})(${frames})`.replace('maps()', `(${maps.toString()})()`));
    await context.close();
  }
  const bytes = (list) => list.reduce((n, b) => n + b.length, 0);
  const gz = (list) => list.reduce((n, b) => n + gzipSync(b, { level: 9 }).length, 0);
  const cpu = os.cpus()[0]?.model ?? 'unknown CPU';
  console.log(`${cpu}, ${os.cpus().length} cores; ${frames} frames at ${size} x ${size}, SwiftShader`);
  console.log('| drawn by | script bytes (gzip -9) | first frame | per frame: median | mean | slowest |');
  console.log('|---|---:|---:|---:|---:|---:|');
  for (const [name, r] of Object.entries(results)) {
    const sorted = [...r.times].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    const mean = r.times.reduce((a, b) => a + b, 0) / r.times.length;
    const files = name.startsWith('three.js') ? threeBytes : [pageBytes];
    console.log(`| ${name} | ${bytes(files).toLocaleString('en')} (${gz(files).toLocaleString('en')}) | ` +
                `${r.first.toFixed(0)} ms | ${median.toFixed(1)} ms | ${mean.toFixed(1)} ms | ` +
                `${sorted[sorted.length - 1].toFixed(1)} ms |`);
  }
} finally {
  await browser.close();
  await server.stop();
}
