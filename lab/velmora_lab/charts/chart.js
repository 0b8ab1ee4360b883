/* The lab's interactive timelines, on uPlot. Each <figure class="vchart">
 * holds its chart's data as JSON: per series a pyramid of min/max envelopes
 * (level k: one bucket per 2^k ticks; level 0: every tick), stored as a
 * table of distinct values and deflated index streams. For the span in
 * view the chart draws the finest level with at most MAX_POINTS buckets
 * there, so a one-tick spike shows at every zoom. Charts of one group share
 * their time axis. window.velmoraCharts lists the charts once drawn
 * (document.body gets data-charts="ready", or "failed: ...").
 */
(function () {
  "use strict";
  var MAX_POINTS = 2000;
  var HEIGHT = 240;
  var charts = [];
  window.velmoraCharts = charts;

  function bytesOf(b64) {
    var bin = atob(b64);
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  function inflate(b64) {
    var stream = new Blob([bytesOf(b64)]).stream().pipeThrough(new DecompressionStream("deflate"));
    return new Response(stream).arrayBuffer().then(function (buf) { return new Uint8Array(buf); });
  }

  // Per block of ticks, an index stream holds the indices' width in bytes,
  // then their low bytes, then the next ones (see pyramid.py).
  function values(bytes, rows, block, level, table) {
    var width = Math.pow(2, level);
    var out = new Float64Array(Math.ceil(rows / width));
    var pos = 0, o = 0;
    for (var start = 0; start < rows; start += block) {
      var m = Math.ceil(Math.min(block, rows - start) / width);
      var w = bytes[pos++];
      for (var i = 0; i < m; i++) {
        var id = bytes[pos + i];
        if (w > 1) id |= bytes[pos + m + i] << 8;
        if (w > 2) id |= bytes[pos + 2 * m + i] << 16;
        if (w > 3) id += bytes[pos + 3 * m + i] * 16777216;
        out[o++] = table[id];
      }
      pos += w * m;
    }
    return out;
  }

  // A series' levels are inflated when first needed: the coarsest at once,
  // the finer ones after the first drawing or when a zoom asks for them.
  function pyramid(p) {
    var table = new Float64Array(p.table.length);
    p.table.forEach(function (v, i) { table[i] = v === null ? NaN : Number(v); });
    var levels = p.levels.map(function () { return null; });
    var pending = p.levels.map(function () { return null; });
    return {
      rows: p.rows,
      top: p.levels.length - 1,
      levels: levels,
      buckets: function (k) { return Math.ceil(p.rows / Math.pow(2, k)); },
      load: function (k) {
        if (levels[k]) return Promise.resolve(levels[k]);
        if (!pending[k]) {
          pending[k] = Promise.all(p.levels[k].map(function (s) {
            return inflate(s).then(function (b) { return values(b, p.rows, p.block, k, table); });
          })).then(function (got) {
            levels[k] = { lo: got[0], hi: got.length > 1 ? got[1] : got[0] };
            p.levels[k] = null;
            return levels[k];
          });
        }
        return pending[k];
      },
    };
  }

  function fmt(v) {
    if (v === null || v === undefined || isNaN(v)) return "—";
    return Number(v.toPrecision(7)).toString();
  }

  // The level and buckets that cover [min, max] (display units).
  function view(c, min, max) {
    var s = c.spec;
    // Values against a parameter: few points, all drawn.
    if (s.kind === "points") return { level: 0, want: 0, width: 1, b0: 0, b1: s.xs.length - 1 };
    var i0 = Math.floor((min * s.divisor - s.t0) / s.tick);
    var i1 = Math.ceil((max * s.divisor - s.t0) / s.tick);
    var top = c.series[0].top;
    var want = 0;
    while (want < top && (i1 - i0) / Math.pow(2, want) > MAX_POINTS) want++;
    // Until the level wanted is inflated, the finest coarser one stands in.
    var k = want;
    while (!c.series.every(function (s) { return s.levels[k]; })) k++;
    var w = Math.pow(2, k);
    var n = Math.max.apply(null, c.series.map(function (s) { return s.buckets(k); }));
    var b0 = Math.max(0, Math.floor(i0 / w) - 1);
    var b1 = Math.min(n - 1, Math.ceil(i1 / w) + 1);
    return { level: k, want: want, width: w, b0: b0, b1: Math.max(b0, b1) };
  }

  function data(c, v) {
    var s = c.spec;
    if (s.kind === "points") {
      var cols = [s.xs];
      s.series.forEach(function (series) { cols.push(series.hi, series.lo); });
      return cols;
    }
    var n = v.b1 - v.b0 + 1;
    var xs = new Float64Array(n);
    for (var b = 0; b < n; b++) xs[b] = (s.t0 + (v.b0 + b) * v.width * s.tick) / s.divisor;
    var out = [xs];
    // A shorter run's series ends in gaps.
    function slice(a) {
      if (a.length > v.b1) return a.subarray(v.b0, v.b1 + 1);
      var out = new Float64Array(n).fill(NaN);
      if (a.length > v.b0) out.set(a.subarray(v.b0));
      return out;
    }
    c.series.forEach(function (series) {
      var lv = series.levels[v.level];
      out.push(slice(lv.hi), slice(lv.lo));
    });
    return out;
  }

  function full(c) {
    var s = c.spec;
    if (s.kind === "points") return [s.xs[0], s.xs[s.xs.length - 1]];
    return [s.t0 / s.divisor, (s.t0 + (c.rows - 1) * s.tick) / s.divisor];
  }

  // Shows [min, max] on every chart of c's group, each at its own level.
  function zoom(c, min, max) {
    var lo = full(c);
    if (!(max > min)) { min = lo[0]; max = lo[1]; }
    charts.forEach(function (o) {
      if (o.spec.group !== c.spec.group) return;
      var v = view(o, min, max);
      o.busy = true;
      try {
        o.u.batch(function () {
          if (v.level !== o.view.level || v.b0 !== o.view.b0 || v.b1 !== o.view.b1) {
            o.view = v;
            o.u.setData(data(o, v), false);
          }
          o.u.setScale("x", { min: min, max: max });
        });
      } finally {
        o.busy = false;
      }
      if (v.want !== v.level) {
        load(o, v.want).then(function () {
          var x = o.u.scales.x;
          if (view(o, x.min, x.max).level !== o.view.level) zoom(o, x.min, x.max);
        });
      }
    });
  }

  function load(c, k) {
    return Promise.all(c.series.map(function (s) { return s.load(k); }));
  }

  function drawMarks(c) {
    return function (u) {
      var s = c.spec, ctx = u.ctx, bb = u.bbox;
      ctx.save();
      ctx.beginPath();
      ctx.rect(bb.left, bb.top, bb.width, bb.height);
      ctx.clip();
      s.intervals.forEach(function (iv) {
        var x0 = u.valToPos(iv.start / s.divisor, "x", true), x1 = u.valToPos(iv.end / s.divisor, "x", true);
        ctx.fillStyle = iv.color;
        ctx.fillRect(x0, bb.top, Math.max(1, x1 - x0), bb.height);
      });
      ctx.lineWidth = 1.2 * devicePixelRatio;
      s.lines.forEach(function (m) {
        var x = u.valToPos(m.t / s.divisor, "x", true);
        ctx.strokeStyle = m.color;
        ctx.setLineDash(m.dash.map(function (d) { return d * devicePixelRatio; }));
        ctx.beginPath();
        ctx.moveTo(x, bb.top);
        ctx.lineTo(x, bb.top + bb.height);
        ctx.stroke();
      });
      s.targets.forEach(function (t) {
        var y = u.valToPos(t.value, "y", true);
        ctx.strokeStyle = "#c62828";
        ctx.setLineDash([6 * devicePixelRatio, 4 * devicePixelRatio]);
        ctx.beginPath();
        ctx.moveTo(bb.left, y);
        ctx.lineTo(bb.left + bb.width, y);
        ctx.stroke();
      });
      ctx.restore();
    };
  }

  // The hovered tick (or bucket) of every series, in a box by the cursor.
  function tooltip(c) {
    return function (u) {
      var tip = c.tip, i = u.cursor.idx;
      if (i === null || i === undefined || u.cursor.left < 0) { tip.style.display = "none"; return; }
      var s = c.spec, v = c.view;
      var t = u.data[0][i];
      var head = s.kind === "points"
        ? s.xlabel + " = " + fmt(t)
        : v.width === 1
          ? "tick at " + fmt(t) + " " + s.unit
          : v.width + " ticks from " + fmt(t) + " " + s.unit;
      var rows = [head];
      s.series.forEach(function (series, j) {
        if (!u.series[1 + 2 * j].show) return;
        var hi = u.data[1 + 2 * j][i], lo = u.data[2 + 2 * j][i];
        rows.push(series.label + ": " + (v.width === 1 || hi === lo ? fmt(hi) : fmt(lo) + " – " + fmt(hi)));
      });
      tip.textContent = rows.join("\n");
      tip.style.display = "block";
      var left = u.cursor.left + 12, top = u.cursor.top + 12;
      if (left + tip.offsetWidth > u.over.clientWidth) left = u.cursor.left - tip.offsetWidth - 12;
      tip.style.left = left + "px";
      tip.style.top = top + "px";
    };
  }

  // Shift-drag pans.
  function pannable(c) {
    var u = c.u;
    u.over.addEventListener("mousedown", function (e) {
      if (!e.shiftKey) return;
      // Not a selection: uPlot's own listener on the same element stays out.
      e.stopImmediatePropagation();
      e.preventDefault();
      var x0 = e.clientX, min = u.scales.x.min, max = u.scales.x.max;
      var per = (max - min) / u.over.clientWidth;
      function move(ev) {
        var d = (ev.clientX - x0) * per;
        zoom(c, min - d, max - d);
      }
      function up() {
        document.removeEventListener("mousemove", move);
        document.removeEventListener("mouseup", up);
      }
      document.addEventListener("mousemove", move);
      document.addEventListener("mouseup", up);
    }, true);
  }

  function legendNote(spec) {
    var parts = [];
    spec.targets.forEach(function (t) { parts.push("<span style='color:#c62828'>– – " + esc(t.label) + "</span>"); });
    var seen = {};
    spec.lines.forEach(function (m) {
      if (seen[m.label]) return;
      seen[m.label] = true;
      parts.push("<span style='color:" + esc(m.color) + "'>" + (m.dash.length > 2 ? "-·-" : "┊") + " " + esc(m.label) + "</span>");
    });
    seen = {};
    spec.intervals.forEach(function (iv) {
      if (seen[iv.label]) return;
      seen[iv.label] = true;
      parts.push("<span style='background:" + esc(iv.color) + "'>&nbsp;&nbsp;&nbsp;</span> " + esc(iv.label));
    });
    return parts.join(" &nbsp; ");
  }

  function esc(t) {
    return String(t).replace(/[&<>"']/g, function (ch) { return "&#" + ch.charCodeAt(0) + ";"; });
  }

  function make(el, spec, series) {
    var rows = Math.max.apply(null, series.map(function (s) { return s.rows || 0; }));
    var c = { el: el, spec: spec, series: series, rows: rows, busy: false };
    var xlabel = spec.kind === "points" ? spec.xlabel : "time (" + spec.unit + ")";
    var uSeries = [{ label: xlabel, value: function (u, v) { return fmt(v); } }];
    var bands = [];
    spec.series.forEach(function (s, j) {
      var dots = spec.kind === "points" ? { points: { show: true, size: 5 } } : {};
      uSeries.push(Object.assign({ label: s.label, stroke: s.color, width: 1.2, value: function (u, v) { return fmt(v); } }, dots));
      uSeries.push({ label: s.label + " (min)", stroke: s.color + "66", width: 0.8, value: function (u, v) { return fmt(v); } });
      bands.push({ series: [1 + 2 * j, 2 + 2 * j], fill: s.color + "26" });
    });
    // A limit far above the data would flatten it: it is drawn only when
    // the view's data reaches a quarter of it.
    function yRange(u, min, max) {
      if (!isFinite(min) || !isFinite(max)) { min = 0; max = 1; }
      spec.targets.forEach(function (t) {
        if (t.value * 0.25 <= max) max = Math.max(max, t.value);
      });
      if (min > 0 && min < max * 0.5) min = 0;
      var pad = (max - min) * 0.05 || Math.abs(max) * 0.05 || 1;
      return [min - (min === 0 ? 0 : pad), max + pad];
    }
    var title = document.createElement("figcaption");
    title.textContent = spec.title;
    el.appendChild(title);
    var opts = {
      width: Math.max(400, el.clientWidth || 1000),
      height: HEIGHT,
      series: uSeries,
      bands: bands,
      scales: {
        x: {
          time: false,
          auto: false,
          range: function (u, min, max) { return min === null || max === null ? full(c) : [min, max]; },
        },
        y: { range: yRange },
      },
      axes: [
        {
          label: xlabel,
          labelSize: 20,
          // Ticks at fractions of a millisecond keep their digits.
          values: function (u, splits) { return splits.map(function (v) { return fmt(v); }); },
        },
        { label: spec.ylabel, labelSize: 20, size: 70 },
      ],
      cursor: {
        sync: { key: "velmora-" + spec.group, setSeries: false },
        drag: { x: true, y: false, setScale: true },
        bind: {
          dblclick: function () {
            return function () { zoom(c, NaN, NaN); return null; };
          },
        },
      },
      legend: { live: true },
      hooks: {
        draw: [drawMarks(c)],
        setCursor: [function (u) { c.tipper(u); }],
        setScale: [
          function (u, key) {
            if (key === "x" && !c.busy) zoom(c, u.scales.x.min, u.scales.x.max);
          },
        ],
        setSeries: [
          function (u, i, opts) {
            // A design's min line follows its max line in and out.
            if (c.busy || !opts || opts.show === undefined || i === null) return;
            var partner = i % 2 ? i + 1 : i - 1;
            c.busy = true;
            try { u.setSeries(partner, { show: opts.show }); } finally { c.busy = false; }
          },
        ],
      },
    };
    var span = full(c);
    c.view = view(c, span[0], span[1]);
    c.u = new uPlot(opts, data(c, c.view), el);
    c.tip = document.createElement("div");
    c.tip.className = "vtip";
    c.u.over.appendChild(c.tip);
    c.tipper = tooltip(c);
    c.u.over.addEventListener("mouseleave", function () { c.tip.style.display = "none"; });
    pannable(c);
    var note = document.createElement("div");
    note.className = "vnote";
    note.innerHTML = legendNote(spec);
    el.appendChild(note);
    c.u.redraw();
    return c;
  }

  function start() {
    var figures = Array.prototype.slice.call(document.querySelectorAll("figure.vchart"));
    var made = figures.map(function (el) {
      var spec = JSON.parse(el.querySelector("script").textContent);
      if (spec.kind === "points") return Promise.resolve(make(el, spec, spec.series.map(function () { return { top: 0, levels: [true] }; })));
      var series = spec.series.map(function (s) { return pyramid(s.pyramid); });
      return Promise.all(series.map(function (p) { return p.load(p.top); })).then(function () {
        return make(el, spec, series);
      });
    });
    Promise.all(made).then(
      function (done) {
        done.forEach(function (c) { charts.push(c); });
        // When the page had its charts, for the benchmarks (ms from the
        // start of navigation).
        document.body.setAttribute("data-drawn-ms", Math.round(performance.now()));
        document.body.setAttribute("data-charts", "ready");
        // Then every finer level, coarse to fine, one after another.
        var chain = Promise.resolve();
        var top = Math.max.apply(null, charts.map(function (c) { return c.series[0].top; }).concat([0]));
        for (var k = top - 1; k >= 0; k--) {
          charts.forEach(function (c) {
            if (c.spec.kind === "points") return;
            var level = k;
            chain = chain.then(function () { return load(c, level); });
          });
        }
        return chain.then(function () { document.body.setAttribute("data-levels", "ready"); });
      }
    ).catch(function (e) {
      document.body.setAttribute("data-charts", "failed: " + e);
      console.error(e);
    });
  }

  var style = document.createElement("style");
  style.textContent =
    "figure.vchart { margin: 8px 0 22px; position: relative; }" +
    "figure.vchart figcaption { font-size: 13px; font-weight: 600; margin-bottom: 2px; }" +
    ".vtip { position: absolute; display: none; pointer-events: none; z-index: 10; white-space: pre;" +
    " background: rgba(255,255,255,0.95); border: 1px solid #999; padding: 3px 6px; font: 12px/1.35 monospace; }" +
    ".vnote { font-size: 12px; color: #444; margin-top: 2px; }" +
    // Values of any width keep the legend still while the cursor moves.
    "figure.vchart .u-legend .u-value { display: inline-block; min-width: 7em; text-align: left; }";
  document.head.appendChild(style);

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
