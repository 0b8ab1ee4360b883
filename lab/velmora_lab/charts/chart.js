/* The lab's interactive charts, on uPlot. Each <figure class="vchart">
 * holds its chart's data as JSON. A timeline has per series a pyramid of
 * min/max envelopes (level k: one bucket per 2^k ticks; level 0: every
 * tick), stored as a table of distinct values and deflated index streams;
 * for the span in view the chart draws the finest level with at most
 * MAX_POINTS buckets there, so a one-tick spike shows at every zoom. A
 * chart of values ("points") has a line per series against shared x
 * values, a band when it has a lower edge; a scatter chart ("scatter")
 * points, each with its own tooltip. Charts of one group share their x
 * axis, and their cursors by x value: each chart finds its own tick (or
 * point) at the x under the cursor, since zoomed charts hold different
 * levels and so different data. Only the hovered chart shows a tooltip.
 * window.velmoraCharts lists the charts once drawn (document.body gets
 * data-charts="ready", or "failed: ...").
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

  // A chart of values (a line per series against x) or of points draws
  // all its data at once; a timeline draws buckets of ticks.
  function timeline(spec) {
    return spec.kind !== "points" && spec.kind !== "scatter";
  }

  // The level and buckets that cover [min, max] (display units).
  function view(c, min, max) {
    var s = c.spec;
    if (!timeline(s)) return { level: 0, want: 0, width: 1, b0: 0, b1: c.xs.length - 1 };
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

  // uPlot's columns: x, then per series its line (and its band's lower
  // edge when it has one), in the order of c.cols.
  function data(c, v) {
    var s = c.spec;
    if (!timeline(s)) {
      return [c.xs].concat(c.cols.map(function (col) { return col.values; }));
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

  // The columns of a chart of values: per series its line, then its band's
  // lower edge when it has one. A scatter chart's points of every series
  // share one ascending x column; each series holds its own points' y and
  // gaps elsewhere, and c.points lists every point with its tooltip.
  function columns(c) {
    var s = c.spec;
    c.cols = [];
    if (s.kind === "points") {
      c.xs = s.xs;
      s.series.forEach(function (series, j) {
        c.cols.push({ series: j, lo: false, values: series.hi });
        if (series.lo) c.cols.push({ series: j, lo: true, values: series.lo });
      });
    } else if (s.kind === "scatter") {
      c.points = [];
      s.series.forEach(function (series, j) {
        series.x.forEach(function (x, i) { c.points.push({ series: j, x: x, y: series.y[i], tip: series.tip[i] }); });
      });
      c.points.sort(function (p, q) { return p.x - q.x; });
      c.xs = c.points.map(function (p) { return p.x; });
      s.series.forEach(function (series, j) {
        c.cols.push({ series: j, lo: false, values: c.points.map(function (p) { return p.series === j ? p.y : null; }) });
      });
    } else {
      c.spec.series.forEach(function (series, j) {
        c.cols.push({ series: j, lo: false }, { series: j, lo: true });
      });
    }
  }

  function full(c) {
    var s = c.spec;
    if (timeline(s)) return [s.t0 / s.divisor, (s.t0 + (c.rows - 1) * s.tick) / s.divisor];
    var lo = Math.min.apply(null, c.xs), hi = Math.max.apply(null, c.xs);
    // Points at the ends would be cut in half: a scatter chart keeps a margin.
    var pad = s.kind === "scatter" || !(hi > lo);
    if (!pad) return [lo, hi];
    if (s.log) return hi > lo ? [lo / Math.pow(hi / lo, 0.04), hi * Math.pow(hi / lo, 0.04)] : [lo / 2, hi * 2];
    var m = hi > lo ? (hi - lo) * 0.04 : Math.abs(lo) * 0.1 || 1;
    return [lo - m, hi + m];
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

  // The index of this chart's own x nearest to `x` among those in view:
  // a linked chart's cursor arrives as an x value, never as another
  // chart's index, since every chart holds its own level of its own data.
  function indexAt(u, x) {
    var xs = u.data[0], n = xs.length;
    if (!n || x === null || isNaN(x)) return null;
    var lo = 0, hi = n - 1;
    while (hi - lo > 1) {
      var mid = (lo + hi) >> 1;
      if (xs[mid] <= x) lo = mid; else hi = mid;
    }
    var i = Math.abs(xs[hi] - x) < Math.abs(x - xs[lo]) ? hi : lo;
    var min = u.scales.x.min, max = u.scales.x.max;
    if (xs[i] < min && i + 1 < n && xs[i + 1] <= max) i++;
    if (xs[i] > max && i > 0 && xs[i - 1] >= min) i--;
    return i;
  }

  // The points of a scatter chart nearest the cursor (all those drawn at
  // that spot), within a few pixels.
  function pointsAt(c, u) {
    var best = [], dist = 16;
    c.points.forEach(function (p) {
      if (!u.series[1 + p.series].show || p.y === null) return;
      var d = Math.hypot(u.valToPos(p.x, "x") - u.cursor.left, u.valToPos(p.y, "y") - u.cursor.top);
      if (d < dist - 0.5) { best = [p]; dist = d; } else if (Math.abs(d - dist) <= 0.5) best.push(p);
    });
    return best;
  }

  // The hovered chart's tick (or bucket, or points) in a box by the
  // cursor, kept inside the chart; a linked chart shows only its cursor's
  // time: its horizontal line would sit at the hovered chart's height,
  // a value of no meaning on its own y axis.
  function tooltip(c) {
    return function (u) {
      var tip = c.tip;
      var line = u.root.querySelector(".u-cursor-y");
      if (line) line.style.visibility = c.hovered ? "" : "hidden";
      if (!c.hovered || u.cursor.left < 0) { tip.style.display = "none"; return; }
      var s = c.spec, v = c.view, rows;
      if (s.kind === "scatter") {
        var found = pointsAt(c, u);
        if (!found.length) { tip.style.display = "none"; return; }
        rows = [];
        found.forEach(function (p, k) { rows = rows.concat(k ? [""] : [], [s.series[p.series].label], p.tip); });
      } else {
        var i = indexAt(u, u.posToVal(u.cursor.left, "x"));
        if (i === null) { tip.style.display = "none"; return; }
        var t = u.data[0][i];
        rows = [
          !timeline(s)
            ? s.xlabel + " = " + fmt(t)
            : v.width === 1
              ? "tick at " + fmt(t) + " " + s.unit
              : v.width + " ticks from " + fmt(t) + " " + s.unit,
        ];
        s.series.forEach(function (series, j) {
          var at = c.cols.findIndex(function (col) { return col.series === j; });
          if (!u.series[1 + at].show) return;
          var hi = u.data[1 + at][i];
          var banded = at + 1 < c.cols.length && c.cols[at + 1].series === j;
          var lo = banded ? u.data[2 + at][i] : hi;
          rows.push(series.label + ": " + (v.width === 1 && timeline(s) || hi === lo ? fmt(hi) : fmt(lo) + " – " + fmt(hi)));
        });
      }
      tip.textContent = rows.join("\n");
      tip.style.display = "block";
      var w = u.over.clientWidth, h = u.over.clientHeight;
      var left = u.cursor.left + 12, top = u.cursor.top + 12;
      if (left + tip.offsetWidth > w) left = u.cursor.left - tip.offsetWidth - 12;
      if (top + tip.offsetHeight > h) top = u.cursor.top - tip.offsetHeight - 12;
      tip.style.left = Math.max(0, left) + "px";
      tip.style.top = Math.max(0, top) + "px";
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

  function xAxis(spec, xlabel) {
    var axis = {
      label: xlabel,
      labelSize: 20,
      // Ticks at fractions of a millisecond keep their digits.
      values: function (u, splits) { return splits.map(function (v) { return v === null ? null : fmt(v); }); },
    };
    // A chart of few values marks each of them (those in view).
    if (spec.ticks) {
      axis.splits = function (u) {
        var x = u.scales.x;
        return spec.ticks.filter(function (v) { return v >= x.min && v <= x.max; });
      };
    }
    // A logarithmic axis over more than a decade labels the 1, 2 and 5 of
    // each, a narrower one every tick; values marked are each labelled.
    if (spec.log && spec.ticks) axis.filter = function (u, splits) { return splits; };
    if (spec.log && !spec.ticks) {
      axis.filter = function (u, splits) {
        var wide = u.scales.x.max / u.scales.x.min > 12;
        return splits.map(function (v) {
          var m = Math.round(v / Math.pow(10, Math.floor(Math.log10(v) + 1e-9)));
          return !wide || m === 1 || m === 2 || m === 5 ? v : null;
        });
      };
    }
    return axis;
  }

  function make(el, spec, series) {
    var rows = Math.max.apply(null, series.map(function (s) { return s.rows || 0; }));
    var c = { el: el, spec: spec, series: series, rows: rows, busy: false, hovered: false };
    columns(c);
    var xlabel = timeline(spec) ? "time (" + spec.unit + ")" : spec.xlabel;
    var value = function (u, v) { return fmt(v); };
    var uSeries = [{ label: xlabel, value: value }];
    var bands = [];
    // A band's lower edge follows its line in and out of view.
    var partner = {}; // column -> the column of its band's other edge
    c.cols.forEach(function (col, k) {
      var s = spec.series[col.series];
      if (col.lo) {
        uSeries.push({ label: s.label + " (min)", stroke: s.color + "66", width: 0.8, value: value });
        // uPlot's series k is column k - 1, this edge's line.
        bands.push({ series: [k, k + 1], fill: s.color + "26" });
        partner[k - 1] = k;
        partner[k] = k - 1;
      } else if (spec.kind === "scatter") {
        uSeries.push({
          label: s.label, stroke: s.stroke, fill: s.color, width: 0, value: value,
          paths: function () { return null; },
          points: { show: true, size: s.size, width: 1, stroke: s.stroke, fill: s.color },
        });
      } else {
        var dots = timeline(spec) ? {} : { points: { show: true, size: 5 }, spanGaps: !!s.joined, dash: s.dash || [] };
        uSeries.push(Object.assign({ label: s.label, stroke: s.color, width: 1.2, value: value }, dots));
      }
    });
    // A limit far above the data would flatten it: it is drawn only when
    // the view's data reaches a quarter of it (or always, when it says so).
    function yRange(u, min, max) {
      if (!isFinite(min) || !isFinite(max)) { min = 0; max = 1; }
      spec.targets.forEach(function (t) {
        if (t.always || t.value * 0.25 <= max) max = Math.max(max, t.value);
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
          distr: spec.log ? 3 : 1,
          range: function (u, min, max) { return min === null || max === null ? full(c) : [min, max]; },
        },
        y: { range: yRange },
      },
      axes: [
        xAxis(spec, xlabel),
        { label: spec.ylabel, labelSize: 20, size: 70 },
      ],
      cursor: {
        // Linked by the x value alone: the y scales of two charts mean
        // different things.
        sync: {
          key: "velmora-" + spec.group,
          setSeries: false,
          scales: ["x", null],
          match: [function (own, other) { return own === other; }, function () { return false; }],
        },
        drag: { x: true, y: false, setScale: true },
        points: { show: spec.kind !== "scatter" },
        bind: {
          dblclick: function () {
            return function () { zoom(c, NaN, NaN); return null; };
          },
        },
      },
      legend: { live: spec.kind !== "scatter" },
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
            if (c.busy || !opts || opts.show === undefined || i === null || partner[i - 1] === undefined) return;
            c.busy = true;
            try { u.setSeries(1 + partner[i - 1], { show: opts.show }); } finally { c.busy = false; }
          },
        ],
      },
    };
    var span = full(c);
    c.view = view(c, span[0], span[1]);
    c.u = new uPlot(opts, data(c, c.view), el);
    var legendRows = c.u.root.querySelectorAll(".u-legend tr.u-series");
    c.cols.forEach(function (col, k) { if (col.lo && legendRows[k + 1]) legendRows[k + 1].classList.add("vlo"); });
    c.tip = document.createElement("div");
    c.tip.className = "vtip";
    c.u.over.appendChild(c.tip);
    c.tipper = tooltip(c);
    c.u.over.addEventListener("mouseenter", function () { c.hovered = true; });
    c.u.over.addEventListener("mouseleave", function () { c.hovered = false; c.tip.style.display = "none"; });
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
      if (!timeline(spec)) return Promise.resolve(make(el, spec, spec.series.map(function () { return { top: 0, levels: [true] }; })));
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
            if (!timeline(c.spec)) return;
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

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
