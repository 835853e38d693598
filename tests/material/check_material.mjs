// Checks material sets written by `texhost render --material`:
//
//   - material.gltf passes the Khronos glTF-Validator with no errors and no warnings, its buffer and images loaded
//     from the folder;
//   - material.mtlx is read by MaterialX's own library (its WebAssembly build) with readFromXmlString and
//     validate() is true: once as it stands (JsMaterialXCore.js), once with MaterialX's standard data library
//     imported (JsMaterialXGenShader.js), so that every node and input is checked against its definition;
//   - every file either document names exists in the folder.
//
// Usage:
//   node check_material.mjs DIR...                          check the sets in these folders
//   node check_material.mjs --render TEXHOST PLUGINDIR SIZE  render every preset of every plug-in in PLUGINDIR as a
//                                                           set of SIZE x SIZE pixels (into a temporary folder) and
//                                                           check each
// Exit status 0 when every set passes; each failure is printed with what failed.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const validator = require('gltf-validator');

// ---- MaterialX ------------------------------------------------------------------------------------------------

// The Emscripten builds in the package are CommonJS-flavoured scripts under an ES module name: they reach for
// require and __dirname, which an ES module does not define, so both are given to them before they load.
async function loadMaterialX(script) {
  const bin = path.join(here, 'node_modules', '@needle-tools', 'materialx', 'bin');
  globalThis.require = createRequire(path.join(bin, script));
  globalThis.__dirname = bin;
  const module = await import(path.join(bin, script));
  // The shader generator's build keeps its data library in a preloaded file named .data.txt in the package.
  return module.default({ locateFile: (file) => path.join(bin, file.endsWith('.data') ? `${file}.txt` : file) });
}

const core = await loadMaterialX('JsMaterialXCore.js');
const withLibraries = await loadMaterialX('JsMaterialXGenShader.js');
const standardLibrary = withLibraries.loadStandardLibraries(
  new withLibraries.GenContext(withLibraries.EsslShaderGenerator.create()));

// The file names of every filename input in the document, at the top level and inside node graphs.
function namedFiles(doc) {
  const files = [];
  const elements = [...doc.getNodes()];
  for (const graph of doc.getNodeGraphs()) elements.push(...graph.getNodes());
  for (const node of elements)
    for (const input of node.getInputs())
      if (input.getType() === 'filename') files.push(input.getValueString());
  return files;
}

async function checkMaterialX(folder, failures) {
  const text = fs.readFileSync(path.join(folder, 'material.mtlx'), 'utf8');
  const plain = core.createDocument();
  await core.readFromXmlString(plain, text);
  if (!plain.validate()) failures.push('material.mtlx: validate() is false (MaterialX core)');
  const checked = withLibraries.createDocument();
  checked.importLibrary(standardLibrary);
  await withLibraries.readFromXmlString(checked, text);
  if (!checked.validate()) failures.push('material.mtlx: validate() is false against the standard data library');
  // validate() passes a node of a category no library defines; every node here must have its definition.
  const nodes = [...checked.getNodes()];
  for (const graph of checked.getNodeGraphs()) nodes.push(...graph.getNodes());
  for (const node of nodes)
    if (!node.getNodeDef())
      failures.push(`material.mtlx: no definition of ${node.getCategory()} (${node.getType()}) for ${node.getName()}`);
  if (plain.getMaterialNodes().length !== 1) failures.push('material.mtlx: not exactly one material');
  const files = namedFiles(plain);
  if (files.length === 0) failures.push('material.mtlx names no image file');
  for (const file of files)
    if (!fs.existsSync(path.join(folder, file))) failures.push(`material.mtlx names ${file}, which is missing`);
  return files;
}

// ---- glTF -----------------------------------------------------------------------------------------------------

async function checkGltf(folder, failures) {
  const file = path.join(folder, 'material.gltf');
  const named = [];
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: 'material.gltf',
    format: 'gltf',
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        const name = decodeURIComponent(uri);
        named.push(name);
        fs.readFile(path.join(folder, name), (error, data) => (error ? reject(error.toString()) : resolve(data)));
      }),
  });
  const { numErrors, numWarnings, messages } = report.issues;
  if (numErrors !== 0 || numWarnings !== 0) {
    failures.push(`material.gltf: ${numErrors} errors, ${numWarnings} warnings`);
    for (const m of messages.filter((m) => m.severity <= 1))
      failures.push(`  ${m.code} at ${m.pointer ?? ''}: ${m.message}`);
  }
  // The validator loads each resource it is given; one it could not load is an error above.
  if (report.info?.resources?.length !== named.length || named.length !== 4)
    failures.push(`material.gltf names ${named.length} files (expected the buffer and three images)`);
  return named;
}

async function checkFolder(folder) {
  const failures = [];
  const gltfFiles = await checkGltf(folder, failures);
  const mtlxFiles = await checkMaterialX(folder, failures);
  return { failures, files: [...new Set([...gltfFiles, ...mtlxFiles])] };
}

// ---- Rendering every preset -------------------------------------------------------------------------------------

function renderEveryPreset(texhost, pluginDir, size) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'texhost-material-'));
  const sets = [];
  for (const file of fs.readdirSync(pluginDir).filter((f) => f.endsWith('.so')).sort()) {
    const plugin = path.join(pluginDir, file);
    const info = JSON.parse(execFileSync(texhost, ['info', plugin, '--json'], { encoding: 'utf8' }));
    for (const preset of info.presets ?? []) {
      const folder = path.join(root, `${path.basename(file, '.so')}-${sets.length}`);
      execFileSync(texhost, ['render', plugin, '--preset', preset.name, '--material', folder, '--size', String(size),
                             '--quiet'], { stdio: ['ignore', 'inherit', 'inherit'] });
      sets.push({ label: `${info.display_name} "${preset.name}"`, folder, plugin, preset: preset.name });
    }
  }
  // One more: a wide image (the plane keeps its aspect) with the DirectX normal map beside the OpenGL one.
  const wide = path.join(root, 'wide-directx');
  const first = sets[0];
  execFileSync(texhost, ['render', first.plugin, '--preset', first.preset, '--material', wide, '--size',
                         `${size}x${Math.max(1, Math.floor(size / 2))}`, '--normal-convention', 'directx', '--quiet'],
               { stdio: ['ignore', 'inherit', 'inherit'] });
  if (!fs.existsSync(path.join(wide, 'normal_directx.png'))) throw new Error('--normal-convention directx wrote no normal_directx.png');
  sets.push({ label: `${first.label}, wide, DirectX normals`, folder: wide });
  return { root, sets };
}

// ---- Main -------------------------------------------------------------------------------------------------------

const args = process.argv.slice(2);
let sets;
let root = null;
if (args[0] === '--render') {
  if (args.length !== 4) throw new Error('usage: check_material.mjs --render TEXHOST PLUGINDIR SIZE');
  ({ root, sets } = renderEveryPreset(args[1], args[2], Number(args[3])));
  if (sets.length === 0) throw new Error(`no presets found in ${args[2]}`);
} else {
  if (args.length === 0) throw new Error('usage: check_material.mjs DIR... | --render TEXHOST PLUGINDIR SIZE');
  sets = args.map((folder) => ({ label: folder, folder }));
}

let failed = 0;
for (const { label, folder } of sets) {
  const { failures, files } = await checkFolder(folder);
  if (failures.length) {
    failed++;
    console.log(`FAIL ${label}`);
    for (const f of failures) console.log(`  ${f}`);
  } else {
    console.log(`ok   ${label} (glTF: no errors or warnings; MaterialX valid; ${files.length} files named, all present)`);
  }
}
if (root && failed === 0) fs.rmSync(root, { recursive: true, force: true });
console.log(`${sets.length - failed} of ${sets.length} material sets pass`);
process.exit(failed ? 1 : 0);
