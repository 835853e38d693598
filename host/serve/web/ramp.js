// Colour ramps: a list of stops (position 0..1, sRGB colour), their text form (as the URL, /api/render's `ramp`
// and `texhost render --ramp` read it: two or more "POS:#RRGGBB" in order of position, comma-separated), the
// 256-entry table the page colours the value with, and the editor (a bar with stops to drag, focus and recolour).

export const GREY = '0:#000000,1:#ffffff';

// The ramp offered when the server names none of its own (it lists texhost's named ramps in /api/plugins).
export const BUILTIN_RAMPS = [['grey', GREY]];

const clamp01 = (v) => Math.min(1, Math.max(0, v));

// The shortest text of a position (at most four decimals).
export function positionText(v) {
  return String(Number(clamp01(v).toFixed(4)));
}

// Stops from text; null when the text is not a ramp. Stops come back sorted by position.
export function parseRamp(text) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  const stops = [];
  for (const part of text.split(',')) {
    const m = /^\s*([0-9]*\.?[0-9]+(?:e[+-]?\d+)?)\s*:\s*#?([0-9a-f]{6})\s*$/i.exec(part);
    if (!m) return null;
    const pos = Number(m[1]);
    if (!(pos >= 0 && pos <= 1) || (stops.length && pos < stops.at(-1).pos)) return null;
    stops.push({ pos, color: `#${m[2].toLowerCase()}` });
  }
  if (stops.length < 2) return null;
  return sortStops(stops);
}

export function sortStops(stops) {
  return stops.map((s, i) => ({ ...s, i })).sort((a, b) => a.pos - b.pos || a.i - b.i).map(({ pos, color }) => ({ pos, color }));
}

export function formatRamp(stops) {
  return sortStops(stops).map((s) => `${positionText(s.pos)}:${s.color}`).join(',');
}

function rgb(color) {
  const n = parseInt(color.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function hex([r, g, b]) {
  return `#${[r, g, b].map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;
}

const toLinear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const toSrgb = (c) => (c <= 0.0031308 ? c * 12.92 : 1.055 * c ** (1 / 2.4) - 0.055);

// The sRGB colour (0..255 components) at t in [0, 1]: mixed between the stops around t in linear light, as
// texhost's ramps mix, the end stops' colours beyond them; at two stops in one place the later one holds.
export function colorAt(stops, t) {
  const s = sortStops(stops);
  if (t < s[0].pos) return rgb(s[0].color);
  for (let k = 1; k < s.length; ++k) {
    if (t < s[k].pos) {
      const a = s[k - 1];
      const b = s[k];
      const f = (t - a.pos) / (b.pos - a.pos);
      const ca = rgb(a.color);
      const cb = rgb(b.color);
      return ca.map((c, i) => 255 * toSrgb(toLinear(c / 255) * (1 - f) + toLinear(cb[i] / 255) * f));
    }
  }
  return rgb(s[s.length - 1].color);
}

// 256 RGBA entries: entry g colours the grey level g of the value image.
export function rampTable(stops) {
  const table = new Uint8Array(256 * 4);
  for (let g = 0; g < 256; ++g) {
    const c = colorAt(stops, g / 255);
    table.set([Math.round(c[0]), Math.round(c[1]), Math.round(c[2]), 255], g * 4);
  }
  return table;
}

export function isGrey(text) {
  const stops = parseRamp(text);
  return stops !== null && formatRamp(stops) === GREY;
}

function cssGradient(stops) {
  return `linear-gradient(to right, ${sortStops(stops).map((s) => `${s.color} ${(s.pos * 100).toFixed(2)}%`).join(', ')})`;
}

// The editor. `onChange(text, final)` is called on every change; `final` is false while a stop is being dragged
// (the URL then replaces its entry) and true when a change is complete (a new history entry).
export class RampEditor {
  constructor({ bar, stops, pos, color, remove, reverse, onChange }) {
    Object.assign(this, { bar, stopsBox: stops, posInput: pos, colorInput: color, removeButton: remove, onChange });
    this.stops = parseRamp(GREY);
    this.selected = 0;

    // On click rather than pointerdown: the press has moved the focus by then, and the new stop takes it.
    bar.parentElement.addEventListener('click', (e) => {
      if (e.target.closest('.ramp-stop')) return;
      const t = this.positionOf(e);
      this.stops.push({ pos: t, color: hex(colorAt(this.stops, t)) });
      this.selected = this.stops.length - 1;
      this.changed(true);
      this.focusSelected();
    });
    pos.addEventListener('input', () => {
      const v = Number(pos.value);
      if (pos.value === '' || !Number.isFinite(v)) return;
      this.current().pos = clamp01(v);
      this.changed(false);
    });
    pos.addEventListener('change', () => this.changed(true));
    color.addEventListener('input', () => {
      this.current().color = color.value.toLowerCase();
      this.changed(false);
    });
    color.addEventListener('change', () => this.changed(true));
    remove.addEventListener('click', () => this.removeSelected());
    reverse.addEventListener('click', () => {
      for (const s of this.stops) s.pos = 1 - s.pos;
      this.changed(true);
    });
  }

  current() {
    return this.stops[this.selected];
  }

  text() {
    return formatRamp(this.stops);
  }

  // Shows `text` (no callback). A text that is not a ramp shows grey.
  set(text) {
    this.stops = parseRamp(text) ?? parseRamp(GREY);
    this.selected = Math.min(this.selected, this.stops.length - 1);
    this.draw();
  }

  positionOf(e) {
    const r = this.bar.getBoundingClientRect();
    return Number(positionText((e.clientX - r.left) / Math.max(1, r.width)));
  }

  removeSelected() {
    if (this.stops.length <= 2) return;
    this.stops.splice(this.selected, 1);
    this.selected = Math.max(0, this.selected - 1);
    this.changed(true);
    this.focusSelected();
  }

  focusSelected() {
    this.stopsBox.querySelector(`[data-index="${this.selected}"]`)?.focus();
  }

  changed(final) {
    this.draw();
    this.onChange(this.text(), final);
  }

  draw() {
    this.bar.style.background = cssGradient(this.stops);
    const buttons = this.stops.map((s, index) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'ramp-stop';
      b.dataset.index = String(index);
      b.style.left = `${s.pos * 100}%`;
      b.style.setProperty('--stop', s.color);
      b.setAttribute('aria-label', `Stop ${index + 1} at ${positionText(s.pos)}, colour ${s.color}`);
      b.setAttribute('aria-pressed', index === this.selected ? 'true' : 'false');
      b.addEventListener('pointerdown', (e) => this.drag(e, index));
      b.addEventListener('focus', () => this.select(index));
      b.addEventListener('keydown', (e) => this.key(e, index));
      return b;
    });
    // A focused stop is the selected one: the focus stays with it (its index may have changed by sorting).
    const hadFocus = this.stopsBox.contains(document.activeElement);
    this.stopsBox.replaceChildren(...buttons);
    if (hadFocus) this.stopsBox.querySelector(`[data-index="${this.selected}"]`)?.focus({ preventScroll: true });
    const s = this.current();
    if (document.activeElement !== this.posInput) this.posInput.value = positionText(s.pos);
    this.colorInput.value = s.color;
    this.removeButton.disabled = this.stops.length <= 2;
  }

  select(index) {
    if (this.selected === index) return;
    this.selected = index;
    for (const b of this.stopsBox.children) b.setAttribute('aria-pressed', b.dataset.index === String(index) ? 'true' : 'false');
    const s = this.current();
    this.posInput.value = positionText(s.pos);
    this.colorInput.value = s.color;
  }

  key(e, index) {
    const step = e.shiftKey ? 0.1 : 0.01;
    const moves = { ArrowLeft: -step, ArrowDown: -step, ArrowRight: step, ArrowUp: step };
    if (e.key in moves) {
      e.preventDefault();
      this.select(index);
      this.current().pos = Number(positionText(this.current().pos + moves[e.key]));
      this.changed(true);
    } else if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      this.select(index);
      this.removeSelected();
    }
  }

  drag(e, index) {
    e.preventDefault();
    this.select(index);
    const target = e.currentTarget;
    target.focus();
    target.setPointerCapture?.(e.pointerId);
    const stop = this.stops[index];
    let moved = false;
    const move = (m) => {
      stop.pos = this.positionOf(m);
      moved = true;
      this.bar.style.background = cssGradient(this.stops);
      target.style.left = `${stop.pos * 100}%`;
      this.posInput.value = positionText(stop.pos);
      this.onChange(this.text(), false);
    };
    const up = () => {
      target.removeEventListener('pointermove', move);
      target.removeEventListener('pointerup', up);
      target.removeEventListener('pointercancel', up);
      if (moved) {
        // Stops keep their order by position: the dragged one is found again after sorting.
        this.stops = sortStops(this.stops);
        this.selected = Math.max(0, this.stops.findIndex((s) => s.pos === stop.pos && s.color === stop.color));
        this.changed(true);
        this.focusSelected();
      }
    };
    target.addEventListener('pointermove', move);
    target.addEventListener('pointerup', up);
    target.addEventListener('pointercancel', up);
  }
}
