// The page's setting as the address's fragment ("#plugin=masontex&subtype=Tile&p.Tiles+X=3&..."), and back.
// Only what differs from the defaults is written; a parameter is named by its name ("p.NAME"; "p.SLOT" is read
// too). The old form "#NAME" names only the plug-in. A layered look's layers are "layers=" with the JSON list the
// render query takes (a look file's "layers").

// The setting's keys in the address, in the order they are written.
const KEYS = [
  ['plugin', 'plugin'], ['preset', 'preset'], ['subtype', 'subtype'], ['size', 'size'], ['ramp', 'ramp'],
  ['region', 'region'], ['z', 'z'], ['valueRange', 'value-range'], ['normalStrength', 'normal-strength'],
  ['aa', 'aa'], ['normalFrom', 'normal-from'], ['shape', 'shape'], ['layers', 'layers'],
];
const FLAGS = [['normalYDown', 'normal-y-down'], ['oneToOne', 'one-to-one']];

export function encodeState(setting) {
  const q = new URLSearchParams();
  for (const [field, key] of KEYS) if (setting[field]) q.set(key, setting[field]);
  for (const [field, key] of FLAGS) if (setting[field]) q.set(key, '1');
  for (const [name, text] of Object.entries(setting.params)) q.set(`p.${name}`, text);
  return `#${q.toString()}`;
}

export function decodeState(hash) {
  const text = hash.startsWith('#') ? hash.slice(1) : hash;
  const setting = { params: {} };
  for (const [field] of KEYS) setting[field] = '';
  for (const [field] of FLAGS) setting[field] = false;
  if (text !== '' && !text.includes('=')) {
    setting.plugin = decodeURIComponent(text);
    return setting;
  }
  const q = new URLSearchParams(text);
  for (const [field, key] of KEYS) setting[field] = q.get(key) ?? '';
  for (const [field, key] of FLAGS) setting[field] = q.get(key) === '1';
  for (const [key, value] of q) if (key.startsWith('p.')) setting.params[key.slice(2)] = value;
  return setting;
}
