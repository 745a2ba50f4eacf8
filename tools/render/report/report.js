'use strict';
// co2dat report's page: draws every table from the values the page carries,
// on the scales and in the colours co2dat plot uses, and lets the reader
// point, click and step through them. Nothing is fetched.
(function () {
  const blocked = document.getElementById('blocked-requests');
  document.addEventListener('securitypolicyviolation', (event) => {
    const item = document.createElement('li');
    item.textContent = 'blocked: ' + event.violatedDirective + ' ' + event.blockedURI;
    blocked.appendChild(item);
  });
  const data = JSON.parse(document.getElementById('report-data').textContent);
  const diffBlock = document.getElementById('diff-json');
  const diff = diffBlock ? JSON.parse(diffBlock.textContent) : null;
  // The canvases' paper and ink follow the reader's light or dark mode, as the style sheet does.
  const darkMode = window.matchMedia('(prefers-color-scheme: dark)');
  const ink = {};
  function followMode() {
    Object.assign(ink, darkMode.matches
      ? { paper: '#161616', text: '#e8e8e8', band: '#303030', zero: '#8c8c8c', dot: '#d0d0d0' }
      : { paper: '#ffffff', text: '#000000', band: '#f2f2f2', zero: '#9e9e9e', dot: '#303030' });
  }
  followMode();
  // A link that saves the canvas as the PNG it is, made when the link is used.
  function savingLink(canvas, name) {
    const link = document.createElement('a');
    link.className = 'save';
    link.textContent = 'PNG';
    link.href = '#';
    link.download = name + '.png';
    const refresh = () => {
      link.href = canvas.toDataURL('image/png');
    };
    for (const event of ['pointerdown', 'focus', 'click']) {
      link.addEventListener(event, refresh);
    }
    return link;
  }
  if (diff) {
    drawHistograms(diff);
  }
  if (!data.tables) {
    darkMode.addEventListener('change', () => {
      followMode();
      drawHistograms(diff);
    });
    return;
  }
  const colours = data.colours;
  const two = data.mode === 'two';

  function decode(file) {
    const text = atob(file.values.bits);
    const view = new DataView(new ArrayBuffer(text.length));
    for (let b = 0; b < text.length; ++b) {
      view.setUint8(b, text.charCodeAt(b));
    }
    const count = text.length / 4;
    const bits = new Uint32Array(count);
    const values = new Float64Array(count);
    for (let k = 0; k < count; ++k) {
      bits[k] = view.getUint32(4 * k, true);
      values[k] = view.getFloat32(4 * k, true);
    }
    return { label: file.label, bits, values, text: file.values.text.split(' ') };
  }
  const files = data.files.map(decode);

  // The difference co2dat plot --diff draws: 0 for equal bits, NaN when
  // either is NaN, floats apart for two finite values in ULPs, else A - B.
  function orderedKey(bits) {
    return bits & 0x80000000 ? -(bits & 0x7fffffff) : bits;
  }
  function difference(at, ulp) {
    const [a, b] = files;
    if (a.bits[at] === b.bits[at]) {
      return 0;
    }
    const x = a.values[at];
    const y = b.values[at];
    if (Number.isNaN(x) || Number.isNaN(y)) {
      return NaN;
    }
    if (ulp && Number.isFinite(x) && Number.isFinite(y)) {
      return orderedKey(a.bits[at]) - orderedKey(b.bits[at]);
    }
    return x - y;
  }

  function label(table, k) {
    const i = (k % table.rows) + 1;
    return table.columns > 1 ? table.name + '(' + i + ',' + (Math.floor(k / table.rows) + 1) + ')' : table.name + '(' + i + ')';
  }
  // The element's line as co2dat dump prints it.
  function dumpLine(file, table, k) {
    const at = table.start + k;
    return label(table, k) + ' 0x' + file.bits[at].toString(16).padStart(8, '0') + ' ' + file.text[at];
  }

  function colourAt(t, stops) {
    t = Math.min(Math.max(t, 0), 1) * (stops.length - 1);
    const low = Math.min(Math.floor(t), stops.length - 2);
    const f = t - low;
    const a = stops[low];
    const b = stops[low + 1];
    let out = '#';
    for (let c = 1; c < 7; c += 2) {
      const x = parseInt(a.substr(c, 2), 16);
      const y = parseInt(b.substr(c, 2), 16);
      out += Math.round(x + (y - x) * f).toString(16).padStart(2, '0');
    }
    return out;
  }
  function forward(kind, width, v) {
    if (kind === 'log') {
      return Math.log10(v);
    }
    if (kind === 'symlog') {
      return Math.sign(v) * Math.log1p(Math.abs(v) / width) / Math.LN10;
    }
    return v;
  }
  function position(scale, v) {
    const from = forward(scale.kind, scale.width, scale.low);
    const length = forward(scale.kind, scale.width, scale.high) - from;
    return length > 0 ? (forward(scale.kind, scale.width, v) - from) / length : 0.5;
  }
  // Where on the colour map a position of the scale is: differences of one
  // sign run from the map's near-white middle, at zero, to its end of that sign.
  function shade(scale, p) {
    if (scale.sign === 'positive') {
      return 0.5 + p / 2;
    }
    return scale.sign === 'negative' ? p / 2 : p;
  }
  // How a value is drawn: on the scale, or in a mark of its own.
  function markOf(scale, v) {
    if (Number.isNaN(v)) {
      return 'nan';
    }
    if (v === Infinity) {
      return '+inf';
    }
    if (v === -Infinity) {
      return '-inf';
    }
    if (scale.kind === 'log' && v <= 0) {
      return 'not-positive';
    }
    return 'value';
  }

  const controls = document.getElementById('controls');
  const state = { scale: 'linear', ulp: false, table: 0, k: 0, blinking: false, showB: false, step: -1 };
  function select(name, words, options, onChange) {
    const wrap = document.createElement('label');
    wrap.textContent = words + ' ';
    const box = document.createElement('select');
    box.id = name;
    for (const [value, text] of options) {
      const option = document.createElement('option');
      option.value = value;
      option.textContent = text;
      box.appendChild(option);
    }
    box.addEventListener('change', () => {
      onChange(box.value);
      box.blur();
    });
    wrap.appendChild(box);
    controls.appendChild(wrap);
  }
  select('scale', 'scale', [['linear', 'linear'], ['log', 'log'], ['symlog', 'symlog']], (value) => {
    state.scale = value;
    drawAll();
  });
  if (two) {
    select('unit', 'difference', [['value', 'A \u2212 B'], ['ulp', 'in ULPs']], (value) => {
      state.ulp = value === 'ulp';
      drawAll();
    });
  }
  const help = document.createElement('span');
  help.className = 'note';
  help.textContent = two
    ? 'arrows move the cursor; n / p the next or previous difference by size, N / P the next table; b blinks A and B; click draws a row and column'
    : 'arrows move the cursor; n / p the next or previous table; click a cell to draw its row and column';
  controls.appendChild(help);
  const step = document.createElement('span');
  step.id = 'step';
  controls.appendChild(step);

  // The differing values of diff's document, largest first: finite
  // differences by size, then those of NaNs and infinities in table order.
  const steps = [];
  const differing = new Map();
  if (diff) {
    for (const entry of diff.differing_tables) {
      differing.set(entry.table, entry);
      const t = data.tables.findIndex((table) => table.name === entry.table);
      for (const value of entry.values || []) {
        const table = data.tables[t];
        steps.push({ t, k: value.i - 1 + table.rows * ((value.j || 1) - 1) });
      }
    }
  }
  function sortSteps() {
    const size = (s) => {
      const d = Math.abs(difference(data.tables[s.t].start + s.k, state.ulp));
      return Number.isFinite(d) ? d : -1;
    };
    steps.sort((x, y) => size(y) - size(x));
  }

  // The elements of each table whose bits differ, and the tables in the
  // order the page shows them: of two files, those that fail the comparison,
  // then those equal within the tolerances, each by its largest distance in
  // ULPs (NaN against a number first), then the identical ones.
  const changed = data.tables.map((table) => {
    const out = [];
    for (let k = 0; two && k < table.rows * table.columns; ++k) {
      if (files[0].bits[table.start + k] !== files[1].bits[table.start + k]) {
        out.push(k);
      }
    }
    return out;
  });
  const order = data.tables.map((table, t) => t);
  if (two) {
    const group = (t) => (differing.has(data.tables[t].name) ? 0 : changed[t].length > 0 ? 1 : 2);
    const farthest = changed.map((ks, t) => Math.max(0, ...ks.map((k) => {
      const d = Math.abs(difference(data.tables[t].start + k, true));
      return Number.isNaN(d) ? Infinity : d;
    })));
    order.sort((x, y) => group(x) - group(y) || farthest[y] - farthest[x] || x - y);
  }

  const figures = document.getElementById('figures');
  figures.classList.toggle('two', two);
  const pointer = { x: NaN, y: NaN };
  const views = [];
  for (const t of order) {
    views[t] = makeFigure(data.tables[t], t);
  }

  function makeFigure(table, t) {
    const figure = document.createElement('figure');
    figure.id = 'figure-' + table.name;
    figure.dataset.table = table.name;
    const caption = document.createElement('figcaption');
    figure.appendChild(caption);
    const panels = document.createElement('div');
    panels.className = 'panels';
    figure.appendChild(panels);
    const kinds = two ? ['A', 'B', 'diff'] : ['values'];
    const view = { table, t, figure, caption, canvases: {}, readout: null, profile: null, details: null };
    for (const kind of kinds) {
      const panel = document.createElement('div');
      panel.className = 'panel';
      panel.dataset.panel = kind;
      const head = document.createElement('div');
      head.className = 'panel-head';
      const name = document.createElement('span');
      const canvas = document.createElement('canvas');
      head.append(name, savingLink(canvas, table.name + '-' + kind));
      panel.append(head, canvas);
      panels.appendChild(panel);
      view.canvases[kind] = { canvas, name, panel };
      canvas.addEventListener('mousemove', (event) => {
        // A page scrolled under a pointer that stays put (the keys scroll to
        // the cursor) sends a move too; only a pointer that moves moves the cursor.
        if (event.screenX === pointer.x && event.screenY === pointer.y) {
          return;
        }
        pointer.x = event.screenX;
        pointer.y = event.screenY;
        const k = elementAt(view, canvas, event);
        if (k !== null) {
          moveTo(t, k, false);
        }
      });
      canvas.addEventListener('click', (event) => {
        const k = elementAt(view, canvas, event);
        if (k !== null) {
          moveTo(t, k, false);
          remember();
          if (table.columns > 1) {
            drawProfile(view, kind, k);
          }
        }
      });
    }
    view.readout = document.createElement('pre');
    view.readout.className = 'readout';
    figure.appendChild(view.readout);
    view.profile = document.createElement('div');
    view.profile.className = 'panels profile';
    figure.appendChild(view.profile);
    if (two && changed[t].length === 0) {
      // One line until the reader opens it, drawn then.
      view.details = document.createElement('details');
      view.details.className = 'identical';
      view.details.dataset.table = table.name;
      const summary = document.createElement('summary');
      summary.textContent = table.name + ': identical';
      view.details.append(summary, figure);
      view.details.addEventListener('toggle', () => {
        if (view.details.open && !figure.dataset.drawn) {
          draw(view);
        }
      });
      figures.appendChild(view.details);
    } else {
      figures.appendChild(figure);
    }
    return view;
  }

  const CELL = 10;
  const LEFT = 40;
  const TOP = 16;
  const PLOT_WIDTH = 420;
  const PLOT_HEIGHT = 180;
  const BAND = 16;

  function valuesOf(view, kind) {
    const table = view.table;
    const out = new Float64Array(table.rows * table.columns);
    for (let k = 0; k < out.length; ++k) {
      const at = table.start + k;
      out[k] = kind === 'diff' ? difference(at, state.ulp) : files[kind === 'B' || (kind === 'A' && state.showB) ? 1 : 0].values[at];
    }
    return out;
  }
  function scaleOf(view, kind) {
    const table = view.table;
    if (kind === 'diff') {
      const scales = table.differences[state.ulp ? 'ulp' : 'value'];
      const name = state.scale === 'linear' ? 'linear' : 'symlog';
      return Object.assign({ kind: name, sign: scales.sign }, scales[name]);
    }
    const name = table.scales[state.scale] ? state.scale : 'linear';
    return Object.assign({ kind: name }, table.scales[name]);
  }

  function hatch(context, x, y, w, h) {
    context.fillStyle = colours.nan;
    context.fillRect(x, y, w, h);
    context.strokeStyle = colours.nanLine;
    context.beginPath();
    context.moveTo(x, y + h);
    context.lineTo(x + w, y);
    context.stroke();
  }
  function triangle(context, x, tip, base, size, fill) {
    context.fillStyle = fill;
    context.beginPath();
    context.moveTo(x, tip);
    context.lineTo(x + size / 2, base);
    context.lineTo(x - size / 2, base);
    context.closePath();
    context.fill();
  }
  function indexTicks(count) {
    const marks = [1];
    for (let t = 5; t < count; t += 5) {
      marks.push(t);
    }
    if (count > 1) {
      marks.push(count);
    }
    return marks;
  }

  // The marks of their own among the values, in the order the legend names them.
  const MARK_WORDS = [['nan', 'NaN'], ['+inf', '+inf'], ['-inf', '\u2212inf'], ['not-positive', '\u2264 0, off the log scale']];
  function marksIn(scale, series) {
    const found = new Set();
    for (const values of series) {
      for (const v of values) {
        found.add(markOf(scale, v));
      }
    }
    return MARK_WORDS.filter(([mark]) => found.has(mark));
  }
  function swatch(c, mark, x, y, size) {
    if (mark === 'nan') {
      hatch(c, x, y, size, size);
    } else if (mark === '+inf' || mark === '-inf') {
      const up = mark === '+inf';
      c.fillStyle = up ? colours.positiveInfinity : colours.negativeInfinity;
      c.fillRect(x, y, size, size);
      triangle(c, x + size / 2, up ? y + 2 : y + size - 2, up ? y + size - 2 : y + 2, size - 4, '#ffffff');
    } else {
      c.fillStyle = '#ffffff';
      c.fillRect(x, y, size, size);
      c.fillStyle = '#303030';
      c.fillRect(x + size / 2 - 1, y + size / 2 - 1, 2, 2);
    }
  }
  // A line plot's mark in its band below the plot, centred on x.
  function bandMark(c, mark, x, middle) {
    if (mark === 'nan') {
      hatch(c, x - 5, middle - 5, 10, 10);
    } else if (mark === '+inf' || mark === '-inf') {
      const up = mark === '+inf';
      triangle(c, x, up ? middle - 6 : middle + 6, up ? middle + 6 : middle - 6, 12,
        up ? colours.positiveInfinity : colours.negativeInfinity);
    } else {
      c.strokeStyle = ink.dot;
      c.strokeRect(x - 4, middle - 4, 8, 8);
    }
  }
  // The legend of the marks in one line, from x at y (its top), in a heat
  // map's swatches or a line plot's marks.
  function legend(c, marks, x, y, lineMarks) {
    c.textAlign = 'left';
    for (const [mark, words] of marks) {
      if (lineMarks) {
        bandMark(c, mark, x + 5, y + 5);
      } else {
        swatch(c, mark, x, y, 10);
        c.strokeStyle = ink.text;
        c.strokeRect(x - 0.5, y - 0.5, 11, 11);
      }
      c.fillStyle = ink.text;
      c.fillText(words, x + 14, y + 9);
      x += 24 + c.measureText(words).width;
    }
  }
  // What a bar or axis of differences of one sign says of itself.
  function signWords(scale) {
    return scale.sign === 'positive' ? 'every difference > 0: from 0' : scale.sign === 'negative' ? 'every difference < 0: from 0' : '';
  }
  function notes(c, scale, right) {
    const words = [scale.note, signWords(scale)].filter((w) => w).join('; ');
    if (words) {
      c.textAlign = 'right';
      c.fillText(words, right, TOP - 5);
    }
  }

  function drawHeatMap(view, kind, values, scale) {
    const { table } = view;
    const { canvas } = view.canvases[kind];
    const stops = kind === 'diff' ? colours.differences : colours.values;
    const mapWidth = CELL * table.columns;
    const mapHeight = CELL * table.rows;
    const marks = marksIn(scale, [values]);
    canvas.width = LEFT + mapWidth + 72;
    canvas.height = TOP + mapHeight + 30 + (marks.length > 0 ? 16 : 0);
    const c = canvas.getContext('2d');
    c.font = '11px sans-serif';
    c.fillStyle = ink.paper;
    c.fillRect(0, 0, canvas.width, canvas.height);
    for (let k = 0; k < values.length; ++k) {
      const x = LEFT + CELL * Math.floor(k / table.rows);
      const y = TOP + CELL * (k % table.rows);
      const mark = markOf(scale, values[k]);
      if (mark === 'value') {
        c.fillStyle = colourAt(shade(scale, position(scale, values[k])), stops);
        c.fillRect(x, y, CELL, CELL);
      } else {
        swatch(c, mark, x, y, CELL);
      }
    }
    c.strokeStyle = ink.text;
    c.strokeRect(LEFT - 0.5, TOP - 0.5, mapWidth + 1, mapHeight + 1);
    c.fillStyle = ink.text;
    c.textAlign = 'center';
    for (const t of indexTicks(table.columns)) {
      c.fillText(String(t), LEFT + CELL * (t - 0.5), TOP + mapHeight + 13);
    }
    c.textAlign = 'right';
    for (const t of indexTicks(table.rows)) {
      c.fillText(String(t), LEFT - 4, TOP + CELL * (t - 0.5) + 4);
    }
    // The colour bar, as tall as the map, high values at the top.
    const barX = LEFT + mapWidth + 12;
    for (let y = 0; y < mapHeight; ++y) {
      c.fillStyle = colourAt(shade(scale, 1 - y / (mapHeight - 1)), stops);
      c.fillRect(barX, TOP + y, 12, 1);
    }
    c.strokeRect(barX - 0.5, TOP - 0.5, 13, mapHeight + 1);
    c.fillStyle = ink.text;
    c.textAlign = 'left';
    for (const [v, text] of scale.ticks) {
      const y = TOP + mapHeight * (1 - position(scale, v));
      c.fillRect(barX + 12, Math.round(y), 4, 1);
      c.fillText(text, barX + 19, y + 4);
    }
    notes(c, scale, canvas.width - 2);
    legend(c, marks, LEFT, TOP + mapHeight + 22);
    return (k) => [LEFT + CELL * Math.floor(k / table.rows), TOP + CELL * (k % table.rows), CELL, CELL];
  }

  function drawLine(canvas, series, scale, count, diverging) {
    const marks = marksIn(scale, series);
    const hasBand = marks.length > 0;
    const bottom = TOP + PLOT_HEIGHT;
    const axisY = hasBand ? bottom + BAND + 6 : bottom;
    canvas.width = LEFT + 30 + PLOT_WIDTH + 20;
    canvas.height = axisY + 22 + (hasBand ? 16 : 0);
    const left = LEFT + 30;
    const c = canvas.getContext('2d');
    c.font = '11px sans-serif';
    c.fillStyle = ink.paper;
    c.fillRect(0, 0, canvas.width, canvas.height);
    const xOf = (k) => left + (count > 1 ? (PLOT_WIDTH * k) / (count - 1) : PLOT_WIDTH / 2);
    const yOf = (v) => TOP + PLOT_HEIGHT * (1 - position(scale, v));
    c.strokeStyle = ink.text;
    c.strokeRect(left - 0.5, TOP - 0.5, PLOT_WIDTH + 1, PLOT_HEIGHT + 1);
    c.fillStyle = ink.text;
    c.textAlign = 'right';
    for (const [v, text] of scale.ticks) {
      const y = yOf(v);
      c.fillRect(left - 4, Math.round(y), 4, 1);
      c.fillText(text, left - 6, y + 4);
    }
    notes(c, scale, left + PLOT_WIDTH);
    c.textAlign = 'center';
    for (const t of indexTicks(count)) {
      c.fillText(String(t), xOf(t - 1), axisY + 14);
    }
    if (diverging && scale.low < 0 && scale.high > 0) {
      c.strokeStyle = ink.zero;
      c.setLineDash([4, 3]);
      c.beginPath();
      c.moveTo(left, yOf(0));
      c.lineTo(left + PLOT_WIDTH, yOf(0));
      c.stroke();
      c.setLineDash([]);
    }
    if (hasBand) {
      c.fillStyle = ink.band;
      c.fillRect(left, bottom + 4, PLOT_WIDTH, BAND);
      legend(c, marks, left, axisY + 22, true);
    }
    const lineColours = [colours.line, '#d95f02'];
    series.forEach((values, s) => {
      c.strokeStyle = lineColours[s];
      c.lineWidth = 1.5;
      c.beginPath();
      let down = false;
      for (let k = 0; k < count; ++k) {
        if (markOf(scale, values[k]) !== 'value') {
          down = false;
          continue;
        }
        const x = xOf(k);
        const y = Math.min(Math.max(yOf(values[k]), TOP), bottom);
        if (down) {
          c.lineTo(x, y);
        } else {
          c.moveTo(x, y);
        }
        down = true;
      }
      c.stroke();
      c.lineWidth = 1;
      const middle = bottom + 4 + BAND / 2;
      for (let k = 0; k < count; ++k) {
        const x = xOf(k);
        const mark = markOf(scale, values[k]);
        if (mark !== 'value') {
          bandMark(c, mark, x, middle);
        } else {
          c.fillStyle = lineColours[s];
          c.beginPath();
          c.arc(x, Math.min(Math.max(yOf(values[k]), TOP), bottom), 2.5, 0, 2 * Math.PI);
          c.fill();
        }
      }
    });
    return (k) => {
      const mark = markOf(scale, series[0][k]);
      const y = mark === 'value' ? Math.min(Math.max(yOf(series[0][k]), TOP), bottom) : bottom + 4 + BAND / 2;
      return [xOf(k) - 6, y - 6, 12, 12];
    };
  }

  // The storage offset under the pointer, or null.
  function elementAt(view, canvas, event) {
    const rect = canvas.getBoundingClientRect();
    const x = ((event.clientX - rect.left) * canvas.width) / rect.width;
    const y = ((event.clientY - rect.top) * canvas.height) / rect.height;
    const { table } = view;
    if (table.columns > 1) {
      const j = Math.floor((x - LEFT) / CELL);
      const i = Math.floor((y - TOP) / CELL);
      return i >= 0 && i < table.rows && j >= 0 && j < table.columns ? i + table.rows * j : null;
    }
    const k = Math.round(((x - LEFT - 30) * (table.rows - 1)) / PLOT_WIDTH);
    return k >= 0 && k < table.rows ? k : null;
  }

  // Where the largest difference of the table is, as diff found it.
  function largestOf(view) {
    const entry = differing.get(view.table.name);
    if (!entry || entry.numbers.count === 0) {
      return null;
    }
    const largest = state.ulp ? entry.numbers.largest_ulps : entry.numbers.largest_absolute;
    const amount = state.ulp ? largest.ulps + (largest.ulps === 1 ? ' ULP' : ' ULPs') : largest.difference;
    return {
      k: largest.i - 1 + view.table.rows * ((largest.j || 1) - 1),
      words: 'largest difference ' + amount + ' at ' + largest.at + ': A ' + largest.a + ', B ' + largest.b,
    };
  }

  function captionOf(view) {
    const { table } = view;
    let words = table.name + ' (' + (table.columns > 1 ? table.rows + ' \u00d7 ' + table.columns : table.rows) + ')';
    if (two) {
      const entry = differing.get(table.name);
      const largest = largestOf(view);
      if (entry) {
        words += ': ' + entry.differing + ' of ' + entry.size + ' values differ' + (largest ? '; ' + largest.words : '');
      } else if (diff.tables && diff.tables.within_tolerances.includes(table.name)) {
        words += ': equal within the tolerances';
      } else {
        words += ': no differences';
      }
    }
    if (table.scales[state.scale] === undefined) {
      words += ' (no value above zero: drawn on a linear scale)';
    }
    return words;
  }

  // Few enough differing elements of a heat map that each can be boxed without
  // hiding the map (a line plot shows each element already).
  const FEW = 64;

  function draw(view) {
    const { table } = view;
    view.caption.textContent = captionOf(view);
    if (view.details && !view.details.open) {
      return;
    }
    view.figure.dataset.drawn = 'yes';
    view.boxes = {};
    const few = two && table.columns > 1 && changed[view.t].length <= FEW ? changed[view.t] : [];
    const kinds = Object.keys(view.canvases);
    const largest = two ? largestOf(view) : null;
    for (const kind of kinds) {
      const { canvas, name, panel } = view.canvases[kind];
      const scale = scaleOf(view, kind);
      if (kind === 'A') {
        name.textContent = state.showB ? 'B (blinking)' : 'A';
        panel.dataset.showing = state.showB ? 'B' : 'A';
      } else if (kind === 'B') {
        name.textContent = 'B';
      } else if (kind === 'diff') {
        name.textContent = state.ulp ? 'A \u2212 B in ULPs' : 'A \u2212 B';
      }
      if (table.columns > 1) {
        view.boxes[kind] = drawHeatMap(view, kind, valuesOf(view, kind), scale);
      } else {
        view.boxes[kind] = drawLine(canvas, [valuesOf(view, kind)], scale, table.rows, kind === 'diff');
      }
      const c = canvas.getContext('2d');
      for (const k of few) {
        const [x, y, w, h] = view.boxes[kind](k);
        c.strokeStyle = ink.text;
        c.strokeRect(x - 1.5, y - 1.5, w + 3, h + 3);
        c.strokeStyle = ink.paper;
        c.strokeRect(x - 0.5, y - 0.5, w + 1, h + 1);
      }
      if (largest) {
        const [x, y, w, h] = view.boxes[kind](largest.k);
        c.lineWidth = 2;
        c.strokeStyle = '#000000';
        c.strokeRect(x - 2, y - 2, w + 4, h + 4);
        c.lineWidth = 1;
        c.strokeStyle = '#ffffff';
        c.strokeRect(x - 0.5, y - 0.5, w + 1, h + 1);
      }
      if (state.table === view.t) {
        const [x, y, w, h] = view.boxes[kind](state.k);
        c.lineWidth = 2;
        c.strokeStyle = '#ff1493';
        c.strokeRect(x - 1, y - 1, w + 2, h + 2);
        c.lineWidth = 1;
      }
    }
    view.figure.classList.toggle('current', state.table === view.t);
    view.readout.textContent = state.table === view.t ? readoutText(view, state.k) : '';
  }

  function readoutText(view, k) {
    if (!two) {
      return dumpLine(files[0], view.table, k);
    }
    const d = difference(view.table.start + k, state.ulp);
    return (
      'A ' + dumpLine(files[0], view.table, k) + '\nB ' + dumpLine(files[1], view.table, k) + '\n' +
      (state.ulp ? 'A \u2212 B in ULPs ' : 'A \u2212 B ') + d
    );
  }

  // Row i and column j of the matrix as lines, A and B together in the value panels.
  function drawProfile(view, kind, k) {
    const { table } = view;
    const i = k % table.rows;
    const j = Math.floor(k / table.rows);
    view.profile.textContent = '';
    const values = valuesOf(view, kind);
    const other = kind === 'diff' || !two ? null : valuesOf(view, kind === 'A' ? 'B' : 'A');
    const shown = scaleOf(view, kind);
    for (const [words, count, pick] of [
      ['row ' + (i + 1) + ': ' + table.name + '(' + (i + 1) + ',1..' + table.columns + ')', table.columns, (n) => i + table.rows * n],
      ['column ' + (j + 1) + ': ' + table.name + '(1..' + table.rows + ',' + (j + 1) + ')', table.rows, (n) => n + table.rows * j],
    ]) {
      const panel = document.createElement('div');
      panel.className = 'panel';
      const name = document.createElement('span');
      name.textContent = words + (other ? ' (' + kind + ' blue, ' + (kind === 'A' ? 'B' : 'A') + ' orange)' : '');
      const canvas = document.createElement('canvas');
      canvas.className = 'profile-line';
      const head = document.createElement('div');
      head.className = 'panel-head';
      head.append(name, savingLink(canvas, table.name + '-' + kind + '-' + words.split(':')[0].replace(' ', '-')));
      panel.append(head, canvas);
      view.profile.appendChild(panel);
      const series = [Array.from({ length: count }, (_, n) => values[pick(n)])];
      if (other) {
        series.push(Array.from({ length: count }, (_, n) => other[pick(n)]));
      }
      drawLine(canvas, series, lineScale(shown, series), count, kind === 'diff');
    }
  }

  // The axis of a row or column: the table's kind of scale over the span of
  // what the line shows, a little wider, with round ticks.
  function lineScale(shown, series) {
    const kind = shown.kind;
    const onScale = series.flat().filter((v) => markOf(shown, v) === 'value');
    let low = Math.min(...onScale);
    let high = Math.max(...onScale);
    if (onScale.length === 0) {
      [low, high] = kind === 'log' ? [1, 10] : [0, 1];
    } else if (low === high) {
      const pad = kind === 'log' ? 0 : low !== 0 ? Math.abs(low) * 0.1 : 1;
      [low, high] = kind === 'log' ? [low / Math.sqrt(10), high * Math.sqrt(10)] : [low - pad, high + pad];
    }
    const base = { kind, width: shown.width, low, high };
    const from = forward(kind, shown.width, low);
    const to = forward(kind, shown.width, high);
    const margin = (to - from) * 0.05;
    base.low = inverse(kind, shown.width, from - margin);
    base.high = inverse(kind, shown.width, to + margin);
    base.ticks = lineTicks(base);
    return base;
  }
  function inverse(kind, width, p) {
    if (kind === 'log') {
      return 10 ** p;
    }
    return kind === 'symlog' ? Math.sign(p) * width * Math.expm1(Math.abs(p) * Math.LN10) : p;
  }
  function tickText(v) {
    const rounded = Number(v.toPrecision(6));
    const size = Math.abs(rounded);
    return (size !== 0 && (size >= 1e6 || size < 1e-4) ? rounded.toExponential() : String(rounded)).replace('e+', 'e');
  }
  // Round ticks in [low, high]: at zero and powers of ten, far enough apart,
  // where a log or symlog scale spans more than two of its decades, else
  // evenly spaced at 1, 2 or 5 times a power of ten.
  const AXIS_TICKS = 6;
  function lineTicks(scale) {
    const { low, high } = scale;
    const at = (v) => forward(scale.kind, scale.width, v);
    const gap = (at(high) - at(low)) / (AXIS_TICKS + 2);
    if (scale.kind !== 'linear' && at(high) - at(low) > 2) {
      const candidates = [0];
      for (let n = -45; n <= 38; ++n) {
        candidates.push(10 ** n, -(10 ** n));
      }
      // From zero, or the scale's position zero, outwards.
      const chosen = [];
      const inRange = candidates.filter((x) => x >= low && x <= high && markOf(scale, x) === 'value');
      for (const v of inRange.sort((x, y) => Math.abs(at(x)) - Math.abs(at(y)))) {
        if (chosen.every((w) => Math.abs(at(v) - at(w)) >= gap)) {
          chosen.push(v);
        }
      }
      return chosen.sort((x, y) => x - y).map((v) => [v, tickText(v)]);
    }
    const raw = (high - low) / AXIS_TICKS;
    const power = 10 ** Math.floor(Math.log10(raw));
    const step = [1, 2, 5, 10].map((m) => m * power).find((m) => m >= raw);
    const out = [];
    for (let v = Math.ceil(low / step) * step; v <= high; v += step) {
      out.push([v, tickText(Math.abs(v) < step / 1e6 ? 0 : v)]);
    }
    return out;
  }

  function drawAll() {
    sortSteps();
    views.forEach(draw);
  }

  function moveTo(t, k, scroll) {
    const previous = state.table;
    state.table = t;
    state.k = k;
    if (views[t].details) {
      views[t].details.open = true;
    }
    if (previous !== t) {
      draw(views[previous]);
    }
    draw(views[t]);
    if (scroll) {
      views[t].figure.scrollIntoView({ block: 'nearest' });
    }
  }

  function showStep(index) {
    if (steps.length === 0) {
      step.textContent = 'no differences';
      return;
    }
    state.step = (index + steps.length) % steps.length;
    const s = steps[state.step];
    step.textContent = 'difference ' + (state.step + 1) + ' of ' + steps.length + ': ' + label(data.tables[s.t], s.k);
    moveTo(s.t, s.k, true);
  }

  let blinkTimer = null;
  function blink() {
    state.blinking = !state.blinking;
    if (state.blinking) {
      blinkTimer = setInterval(() => {
        state.showB = !state.showB;
        draw(views[state.table]);
      }, 500);
    } else {
      clearInterval(blinkTimer);
      state.showB = false;
      draw(views[state.table]);
    }
  }

  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLSelectElement || event.ctrlKey || event.metaKey || event.altKey) {
      return;
    }
    const table = data.tables[state.table];
    let i = state.k % table.rows;
    let j = Math.floor(state.k / table.rows);
    const matrix = table.columns > 1;
    const key = event.key;
    if (key === 'ArrowUp' || (key === 'ArrowLeft' && !matrix)) {
      i = Math.max(i - 1, 0);
    } else if (key === 'ArrowDown' || (key === 'ArrowRight' && !matrix)) {
      i = Math.min(i + 1, table.rows - 1);
    } else if (key === 'ArrowLeft') {
      j = Math.max(j - 1, 0);
    } else if (key === 'ArrowRight') {
      j = Math.min(j + 1, table.columns - 1);
    } else if ((key === 'n' || key === 'p') && two) {
      showStep(state.step + (key === 'n' ? 1 : -1) + (state.step < 0 && key === 'p' ? 1 : 0));
      remember();
      event.preventDefault();
      return;
    } else if (key === 'n' || key === 'p' || key === 'N' || key === 'P') {
      const shown = order.indexOf(state.table);
      const t = order[(shown + (key.toLowerCase() === 'n' ? 1 : order.length - 1)) % order.length];
      const next = data.tables[t];
      moveTo(t, Math.min(i, next.rows - 1) + next.rows * Math.min(j, next.columns - 1), true);
      remember();
      event.preventDefault();
      return;
    } else if (key === 'b' && two) {
      blink();
      return;
    } else {
      return;
    }
    event.preventDefault();
    moveTo(state.table, i + table.rows * j, true);
    remember();
  });

  // The chosen table and element live in the address's fragment, as dump
  // names them (#TabC[3](39,1)), so that a link opens the page there.
  let rememberTimer = null;
  function remember() {
    clearTimeout(rememberTimer);
    rememberTimer = setTimeout(() => {
      history.replaceState(null, '', '#' + label(data.tables[state.table], state.k));
    }, 150);
  }
  function openFragment() {
    let words = '';
    try {
      words = decodeURIComponent(location.hash.slice(1));
    } catch (error) {
      return false;
    }
    const match = /^([^(]+)(?:\((\d+)(?:,(\d+))?\))?$/.exec(words);
    const t = match ? data.tables.findIndex((table) => table.name === match[1]) : -1;
    if (t < 0) {
      return false;
    }
    const table = data.tables[t];
    const i = Math.min(Math.max(Number(match[2] || 1), 1), table.rows);
    const j = Math.min(Math.max(Number(match[3] || 1), 1), table.columns);
    moveTo(t, i - 1 + table.rows * (j - 1), false);
    views[t].figure.scrollIntoView({ block: 'start' });
    return true;
  }

  // The page opens on the first table it shows, at its largest difference,
  // or at its first where none has a size (a NaN against a number).
  state.table = order[0];
  const first = two ? largestOf(views[order[0]]) : null;
  state.k = first ? first.k : (changed[order[0]][0] ?? 0);
  drawAll();
  openFragment();
  window.addEventListener('hashchange', openFragment);
  darkMode.addEventListener('change', () => {
    followMode();
    drawAll();
    drawHistograms(diff);
  });
  if (two) {
    step.textContent = steps.length === 0 ? 'no differences' : steps.length + ' differing values: n for the largest';
  }

  // diff's histograms of the ULP distances, where its document has them:
  // the 0-ULP bin (+0 against -0) only when it holds any, as the axis says,
  // and no chart at all for a table whose differing values have no distance.
  function drawHistograms(document_) {
    const place = document.getElementById('histograms');
    if (!document_ || !place) {
      return;
    }
    place.textContent = '';
    for (const entry of document_.differing_tables || []) {
      const histogram = entry.ulp_histogram;
      if (!histogram) {
        continue;
      }
      const panel = document.createElement('div');
      panel.className = 'panel histogram';
      panel.dataset.table = entry.table;
      const name = document.createElement('span');
      const without = histogram.without_distance ? ' (' + histogram.without_distance + ' without one: NaN)' : '';
      const zero = histogram.bins.find((bin) => bin.to === 0);
      const bins = histogram.bins.filter((bin) => bin.to > 0 || bin.count > 0);
      if (!bins.some((bin) => bin.count > 0)) {
        name.textContent = entry.table + ': no ULP distances to draw' + without;
        panel.append(name);
        place.appendChild(panel);
        continue;
      }
      name.textContent = entry.table + ': ULP distances of the differing values' + without;
      const canvas = document.createElement('canvas');
      const most = Math.max(1, ...bins.map((bin) => bin.count));
      const words = bins.map((bin) => (bin.from === bin.to ? String(bin.from) : bin.from + '\u2013' + bin.to));
      // Bins double in width, so their labels grow long; slanted, every bar
      // keeps one narrow pitch and the chart fits the page.
      const pitch = 26;
      const c = canvas.getContext('2d');
      canvas.width = Math.max(300, 80 + pitch * bins.length);
      canvas.height = 210;
      c.fillStyle = ink.paper;
      c.fillRect(0, 0, canvas.width, canvas.height);
      c.font = '10px sans-serif';
      bins.forEach((bin, n) => {
        const height = (90 * bin.count) / most;
        const middle = 40 + pitch * (n + 0.5);
        c.fillStyle = data.colours.line;
        c.fillRect(middle - 9, 110 - height, 18, height);
        c.fillStyle = ink.text;
        c.textAlign = 'center';
        c.fillText(String(bin.count), middle, 106 - height);
        c.save();
        c.translate(middle + 3, 118);
        c.rotate(-Math.PI / 4);
        c.textAlign = 'right';
        c.fillText(words[n], 0, 0);
        c.restore();
      });
      c.textAlign = 'left';
      c.fillText(zero && zero.count > 0 ? 'ULPs, from 0 (+0 against \u22120)' : 'ULPs, from 1 (none at 0 ULP: not drawn)',
        40, 202);
      const head = document.createElement('div');
      head.className = 'panel-head';
      head.append(name, savingLink(canvas, entry.table + '-ulp-distances'));
      panel.append(head, canvas);
      place.appendChild(panel);
    }
    // Open for a table or two; for more, a line to open.
    const box = document.getElementById('histogram-box');
    box.hidden = place.children.length === 0;
    box.open = box.open || place.children.length <= 2;
  }
})();
