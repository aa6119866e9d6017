// The preview page: draws the second display from its scene data, turns the pointer into touch
// lines, fires the game's timeline verbs and shows what the session streams to it.
'use strict';

const LOGICAL_HEIGHT = 1080;

// Art sizes at scale 1 in logical pixels, as the stand-in's own renderer draws them: by name,
// then by family (name prefix); anything else is a 100 x 100 icon.
const ART_SIZES = {
  ArcanaScreenBackground: [1920, 1080],
  TabButton: [106, 55],
  BoonIconFrame: [70, 70],
  TraitIconButton: [190, 190],
  TraitScreenBacking: [1100, 1793],
  InventoryBacking: [1900, 1793],
  TraitPinCard: [700, 56],
  NewBadge: [36, 36],
};
const ART_FAMILIES = [['BoonIcon_', [190, 190]], ['ArcanaCard_', [410, 650]],
  ['ResourceIcon_', [100, 100]]];

function artSize(art) {
  if (ART_SIZES[art]) return ART_SIZES[art];
  for (const [prefix, size] of ART_FAMILIES) {
    if (art.startsWith(prefix)) return size;
  }
  return [100, 100];
}

// A stable hue per art name (the renderer's own), so different art looks different.
function artColour(art) {
  let h = 2166136261;
  for (const c of new TextEncoder().encode(art)) h = Math.imul(h ^ c, 16777619) >>> 0;
  const hue = (h % 360) / 60;
  const x = 1 - Math.abs((hue % 2) - 1);
  const table = [[1, x, 0], [x, 1, 0], [0, 1, x], [0, x, 1], [x, 0, 1], [1, 0, x]];
  return table[Math.floor(hue) % 6].map((c) => 0.25 + 0.45 * c);
}

const $ = (id) => document.getElementById(id);
const screenBox = $('screen');
const canvas = $('canvas');
let scene = null;
let host = null;
let selectedId = null;
let boxes = []; // drawn objects, back to front: {id, left, top, right, bottom}
let scenes = 0; // scenes received: the latest picture's version
const asPicture = $('as-picture');

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

function canvasSize() {
  return scene ? [scene.canvas.width, scene.canvas.height] : [1460, LOGICAL_HEIGHT];
}

function fitCanvas() {
  const [w, h] = canvasSize();
  const scale = screenBox.clientWidth / w;
  canvas.style.width = `${w}px`;
  canvas.style.height = `${h}px`;
  canvas.style.transform = `scale(${scale})`;
  screenBox.style.height = `${h * scale}px`;
  return scale;
}

function drawObject(group, o) {
  if (!(o.alpha > 0)) return;
  const blank = o.name === 'BlankObstacle' || !o.name;
  const art = o.animation || (blank ? '' : o.name);
  const [sw, sh] = artSize(art || o.name);
  const w = sw * Math.abs(o.scale_x);
  const h = sh * Math.abs(o.scale_y);
  const data = (node) => {
    node.dataset.id = o.id;
    node.dataset.group = group.name;
    node.dataset.template = o.name;
    if (art) node.dataset.art = art;
    if (o.button) {
      node.dataset.button = o.button.kind;
      if (o.button.mode) node.dataset.mode = o.button.mode;
    }
    if (o.id === selectedId) node.classList.add('selected');
  };
  if (art) {
    const box = el('div', 'obj');
    const [r, g, b] = artColour(art);
    const c = o.colour;
    box.style.left = `${o.x - w / 2}px`;
    box.style.top = `${o.y - h / 2}px`;
    box.style.width = `${w}px`;
    box.style.height = `${h}px`;
    box.style.background =
      `rgba(${Math.round(255 * r * c[0] / 255)}, ${Math.round(255 * g * c[1] / 255)}, ` +
      `${Math.round(255 * b * c[2] / 255)}, ${o.alpha * c[3] / 255})`;
    if (w >= 60 && h >= 24) box.append(el('span', 'label', art));
    data(box);
    canvas.append(box);
  }
  o.overlays.forEach((overlay, i) => {
    const grow = 6 * i;
    const ring = el('div', 'overlay');
    ring.style.left = `${o.x - w / 2 - 6 - grow}px`;
    ring.style.top = `${o.y - h / 2 - 6 - grow}px`;
    ring.style.width = `${w + 12 + 2 * grow}px`;
    ring.style.height = `${h + 12 + 2 * grow}px`;
    ring.title = overlay;
    canvas.append(ring);
  });
  if (o.text) {
    const text = el('div', 'txt', o.text.text);
    text.style.left = `${o.x}px`;
    text.style.top = `${o.y}px`;
    text.style.fontSize = `${Math.max(1, o.text.size * 4 / 3)}px`;
    text.style.opacity = o.alpha;
    data(text);
    canvas.append(text);
  }
  const bw = art ? w : 120;
  const bh = art ? h : 40;
  boxes.push({ id: o.id, left: o.x - bw / 2, top: o.y - bh / 2, right: o.x + bw / 2,
    bottom: o.y + bh / 2 });
}

function drawScene() {
  canvas.replaceChildren();
  boxes = [];
  fitCanvas();
  canvas.classList.toggle('as-picture', asPicture.checked);
  if (asPicture.checked && scene) {
    // The stand-in's own rendering of the same picture, drawn by the preview on request.
    const img = el('img');
    img.id = 'picture';
    img.alt = 'the latest picture on the second display';
    img.src = `/api/picture.png?v=${scenes}`;
    img.width = scene.canvas.width;
    img.height = scene.canvas.height;
    canvas.append(img);
  }
  if (!scene) {
    $('picture-info').textContent = 'nothing shown yet';
    return;
  }
  $('picture-info').textContent =
    `${scene.canvas.width} x ${scene.canvas.height}, generation ${scene.generation}, ` +
    `picture of frame ${scene.frame}`;
  for (const group of scene.groups) {
    for (const o of group.objects) drawObject(group, o);
  }
  showSelected();
}

function findObject(id) {
  if (!scene) return null;
  for (const group of scene.groups) {
    for (const o of group.objects) if (o.id === id) return [group, o];
  }
  return null;
}

function row(table, name, value) {
  const tr = el('tr');
  tr.append(el('td', '', name), el('td', '', value));
  table.append(tr);
}

function showSelected() {
  const found = selectedId === null ? null : findObject(selectedId);
  $('selected').hidden = !found;
  if (!found) return;
  const [group, o] = found;
  const table = $('record');
  table.replaceChildren();
  row(table, 'id', String(o.id));
  row(table, 'template', o.name);
  row(table, 'animation', o.animation ?? '-');
  row(table, 'group', group.name);
  row(table, 'position', `${o.x}, ${o.y}`);
  row(table, 'scale', `${o.scale_x} x ${o.scale_y}`);
  row(table, 'text', o.text ? o.text.text : '-');
  row(table, 'button', o.button
    ? o.button.kind + (o.button.mode ? ` ${o.button.mode}` : '') +
      (o.button.category !== undefined ? ` ${o.button.category}` : '')
    : '-');
  row(table, 'parent', o.parent === null ? '-' : String(o.parent));
  row(table, 'overlays', o.overlays.length ? o.overlays.join(', ') : '-');
}

// --- sending lines ------------------------------------------------------------------------------

let sending = Promise.resolve();

function showError(message) {
  $('error').hidden = !message;
  $('error').textContent = message || '';
}

// Each line goes after the one before it, so touches keep their order.
function send(line) {
  sending = sending.then(async () => {
    const res = await fetch('/api/line', { method: 'POST', body: line });
    const body = await res.json();
    showError(res.ok ? '' : `${line}: ${body.error}`);
    return body;
  }).catch((e) => showError(`${line}: ${e}`));
  return sending;
}

function lineOf(form) {
  const f = form.elements;
  const words = form.dataset.verb ? [form.dataset.verb] : [];
  const add = (...w) => words.push(...w.filter((x) => x !== ''));
  switch (form.dataset.verb) {
    case 'run start':
      if (f.trial.checked) add('trial');
      if (f.oath.checked) add('oath');
      break;
    case 'map load':
      add(f.name.value.trim(), f.order.value);
      break;
    case 'trait add':
      add(f.name.value.trim());
      if (f.slot.value.trim()) add('slot', f.slot.value.trim());
      if (f.uses.value.trim()) add('uses', f.uses.value.trim());
      break;
    case 'resource':
      add(f.name.value.trim(), f.count.value.trim());
      break;
    case 'mode':
      add(f.mode.value);
      break;
    case '':
      add(f.line.value.trim());
      break;
    default:
      if (f.name) add(f.name.value.trim());
  }
  return words.join(' ');
}

for (const form of document.querySelectorAll('form.verb')) {
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    send(lineOf(form));
  });
}

for (const action of ['pause', 'resume', 'step']) {
  $(action).addEventListener('click', () => fetch(`/api/${action}`, { method: 'POST' }));
}

// --- the picture as a finger --------------------------------------------------------------------

// A page position as physical display pixels: logical canvas pixels through the display's fit
// (the canvas whole inside the display, at its left edge, centred vertically).
function physical(e) {
  const rect = canvas.getBoundingClientRect();
  const [w] = canvasSize();
  const scale = rect.width / w;
  const lx = (e.clientX - rect.left) / scale;
  const ly = (e.clientY - rect.top) / scale;
  const [pw, ph] = host ? host.display.physical : [1920, LOGICAL_HEIGHT];
  const fit = Math.min(pw / w, ph / LOGICAL_HEIGHT);
  return [Math.round(lx * fit), Math.round(ly * fit + (ph - LOGICAL_HEIGHT * fit) / 2)];
}

let finger = null; // the pointer that is down, and a move not yet sent
let moveQueued = null;

function touch(kind, e) {
  const [x, y] = physical(e);
  send(`touch ${kind} ${x} ${y}`);
}

screenBox.addEventListener('pointerdown', (e) => {
  if (e.button !== 0 || finger !== null) return;
  e.preventDefault();
  finger = e.pointerId;
  screenBox.setPointerCapture(e.pointerId);
  touch('down', e);
});
screenBox.addEventListener('pointermove', (e) => {
  if (e.pointerId !== finger) return;
  // At most one move a display frame: the device samples a finger no faster.
  if (moveQueued === null) {
    requestAnimationFrame(() => {
      if (moveQueued !== null && finger !== null) touch('move', moveQueued);
      moveQueued = null;
    });
  }
  moveQueued = e;
});
function release(kind, e) {
  if (e.pointerId !== finger) return;
  if (moveQueued !== null) touch('move', moveQueued);
  moveQueued = null;
  finger = null;
  touch(kind, e);
}
screenBox.addEventListener('pointerup', (e) => release('up', e));
screenBox.addEventListener('pointercancel', (e) => release('cancel', e));
screenBox.addEventListener('contextmenu', (e) => {
  e.preventDefault();
  const rect = canvas.getBoundingClientRect();
  const scale = rect.width / canvasSize()[0];
  const x = (e.clientX - rect.left) / scale;
  const y = (e.clientY - rect.top) / scale;
  const hit = [...boxes].reverse().find((b) => x >= b.left && x <= b.right && y >= b.top &&
    y <= b.bottom);
  selectedId = hit ? hit.id : null;
  drawScene();
});
window.addEventListener('resize', drawScene);
asPicture.addEventListener('change', drawScene);

// --- what the session streams -------------------------------------------------------------------

function showState(state) {
  host = state.host;
  const badge = $('run-state');
  badge.textContent = state.paused ? 'paused' : 'running';
  badge.className = `badge${state.paused ? ' paused' : ''}`;
  $('frame').textContent = `frame ${host.frame}`;
  $('fps').textContent = state.paused ? `paused (target ${host.target_fps} fps)`
    : `${host.fps} fps (target ${host.target_fps})`;
  const d = host.display;
  $('display-note').textContent = !d.on
    ? 'The second display is off (a "companion off" line switched it off).'
    : d.toggle
      ? 'The second display is on, as the toggle line of enabled-mods.txt says.'
      : 'The second display is on although the toggle line of enabled-mods.txt is off: ' +
        'the preview switched it on (the timeline\'s "0 companion on").';
  const table = $('status');
  table.replaceChildren();
  const s = host.status;
  if (!s) {
    row(table, 'companion', 'none in this launch (yet)');
  } else {
    row(table, 'running', String(s.enabled));
    const off = s.failed ? `yes: ${host.disabled_why || 'see the log'}` : 'no';
    row(table, 'disabled', off);
    if (s.failed) table.lastChild.classList.add('bad');
    row(table, 'mode', s.mode);
    row(table, 'generation', String(s.generation));
    row(table, 'owned objects', String(s.owned));
    row(table, 'run content', String(s.content));
    row(table, 'category', s.category ?? '-');
    row(table, 'pins', `${s.pins} (${s.lockedPins} locked)`);
    row(table, 'busy', String(s.busy));
    row(table, 'queued input', String(s.queued));
  }
  const bridge = $('bridge');
  bridge.replaceChildren(...host.bridge.map((c) =>
    el('li', '', `${c.fn}(${c.args.map((a) => JSON.stringify(a)).join(', ')}) -> ` +
      JSON.stringify(c.result))));
}

function connect() {
  const events = new EventSource('/events');
  events.addEventListener('open', () => {
    $('log').textContent = '';
  });
  events.addEventListener('state', (e) => showState(JSON.parse(e.data)));
  events.addEventListener('scene', (e) => {
    scene = JSON.parse(e.data);
    scenes += 1;
    drawScene();
  });
  events.addEventListener('log', (e) => {
    const log = $('log');
    const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
    log.textContent += JSON.parse(e.data).map((l) => `${l}\n`).join('');
    if (atEnd) log.scrollTop = log.scrollHeight;
  });
  events.addEventListener('timeline', (e) => {
    const { from, lines } = JSON.parse(e.data);
    const list = $('timeline');
    if (from === 0) list.replaceChildren();
    list.append(...lines.map((l) => el('li', '', l)));
    list.scrollTop = list.scrollHeight;
  });
  events.addEventListener('stopped', () => {
    events.close();
    $('run-state').textContent = 'stopped';
    $('run-state').className = 'badge stopped';
  });
  events.addEventListener('error', () => {
    if (events.readyState === EventSource.CONNECTING) $('run-state').textContent = 'reconnecting';
    // A refused stream is not retried: too many pages already show the preview.
    if (events.readyState === EventSource.CLOSED) $('run-state').textContent = 'refused: too many pages';
  });
}

drawScene();
connect();
