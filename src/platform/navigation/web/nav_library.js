// Linked with --js-library: the JS side of the web navigation backend
// (recast_web_backend.cpp). Every function takes numbers and pointers into our memory and
// calls the recast-detour module that recast_pre.js keeps as Module.recastDetour.
//
// TBNav keeps, per backend (by the handle tb_nav_js_open gave it), the package's navmesh and
// crowd between calls. Scratch objects are shared and made once, since every object made
// with `new` lives in the package's memory until destroyed.
mergeInto(LibraryManager.library, {
  $TBNav: {
    sets: {},
    next: 1,
    R: null,
    a: null,
    b: null,
    params: null,
    set: function (h) { return TBNav.sets[h]; },
    vec: function (v, x, y, z) { v.x = x; v.y = y; v.z = z; return v; },
    // Six floats at p: radius, height, acceleration, top speed, look and path range. The
    // update flags: anticipate turns, avoid obstacles, keep separation, shorten the path by
    // visibility and by topology, as the native backend sets them.
    setParams: function (p) {
      var q = TBNav.params, i = p >> 2;
      q.radius = HEAPF32[i];
      q.height = HEAPF32[i + 1];
      q.maxAcceleration = HEAPF32[i + 2];
      q.maxSpeed = HEAPF32[i + 3];
      q.collisionQueryRange = HEAPF32[i + 4];
      q.pathOptimizationRange = HEAPF32[i + 5];
      q.separationWeight = 2;
      q.updateFlags = 1 | 2 | 4 | 8 | 16;
      q.obstacleAvoidanceType = 0;
      q.queryFilterType = 0;
    },
  },

  // A handle for a new backend, or 0 when the package was not loaded.
  tb_nav_js_open__deps: ['$TBNav'],
  tb_nav_js_open: function () {
    var R = Module['recastDetour'];
    if (!R) return 0;
    if (!TBNav.R) {
      TBNav.R = R;
      TBNav.a = new R.Vec3();
      TBNav.b = new R.Vec3();
      TBNav.params = new R.dtCrowdAgentParams();
    }
    var h = TBNav.next++;
    TBNav.sets[h] = {mesh: null, crowd: null, extents: [NaN, NaN, NaN]};
    return h;
  },

  tb_nav_js_drop__deps: ['$TBNav'],
  tb_nav_js_drop: function (h) {
    var n = TBNav.set(h);
    if (n.crowd) n.crowd.destroy();
    if (n.mesh) n.mesh.destroy();
    n.crowd = null;
    n.mesh = null;
    n.extents = [NaN, NaN, NaN];
  },

  tb_nav_js_close__deps: ['$TBNav'],
  tb_nav_js_close: function (h) { delete TBNav.sets[h]; },

  // recipe: cs, ch, slope, walkable height, climb, radius, max edge, simplification error,
  // min region, merge region, verts per polygon, detail sample distance, detail error.
  // Returns the polygon count (0: nothing walkable, -1: the package failed).
  tb_nav_js_bake__deps: ['$TBNav'],
  tb_nav_js_bake: function (h, verts, nverts, tris, nindices, recipe) {
    var R = TBNav.R, n = TBNav.set(h);
    var r = HEAPF32.subarray(recipe >> 2, (recipe >> 2) + 13);
    var cfg = new R.rcConfig();
    cfg.cs = r[0];
    cfg.ch = r[1];
    cfg.walkableSlopeAngle = r[2];
    cfg.walkableHeight = r[3];
    cfg.walkableClimb = r[4];
    cfg.walkableRadius = r[5];
    cfg.maxEdgeLen = r[6];
    cfg.maxSimplificationError = r[7];
    cfg.minRegionArea = r[8];
    cfg.mergeRegionArea = r[9];
    cfg.maxVertsPerPoly = r[10];
    cfg.detailSampleDist = r[11];
    cfg.detailSampleMaxError = r[12];
    cfg.tileSize = 0;
    cfg.borderSize = 0;
    var mesh = new R.NavMesh();
    try {
      mesh.build(HEAPF32.subarray(verts >> 2, (verts >> 2) + nverts * 3), nverts,
                 HEAP32.subarray(tris >> 2, (tris >> 2) + nindices), nindices, cfg);
    } catch (e) {
      err('Navigation: recast-detour failed to bake (' + e + ')');
      mesh.destroy();
      return -1;
    } finally {
      R.destroy(cfg);
    }
    // The saved form: a set header (40 bytes), then per tile its reference and size (8)
    // and Detour's mesh header, whose seventh word is the tile's polygon count.
    var polygons = 0;
    var data = mesh.getNavmeshData();
    if (data.size >= 40) {
      var view = new DataView(R.HEAPU8.buffer, data.dataPointer, data.size);
      var tiles = view.getInt32(8, true);
      for (var t = 0, at = 40; t < tiles && at + 8 + 28 <= data.size; ++t) {
        polygons += view.getInt32(at + 8 + 24, true);
        at += 8 + view.getInt32(at + 4, true);
      }
    }
    mesh.freeNavmeshData(data);
    if (polygons <= 0) {
      mesh.destroy();
      return 0;
    }
    n.mesh = mesh;
    return polygons;
  },

  tb_nav_js_nearest__deps: ['$TBNav'],
  tb_nav_js_nearest: function (h, x, y, z, ex, ey, ez, out) {
    var n = TBNav.set(h), e = n.extents;
    if (e[0] !== ex || e[1] !== ey || e[2] !== ez) {
      n.mesh.setDefaultQueryExtent(TBNav.vec(TBNav.a, ex, ey, ez));
      n.extents = [ex, ey, ez];
    }
    function closest(px, py, pz) { return n.mesh.getClosestPoint(TBNav.vec(TBNav.a, px, py, pz)); }
    var p = closest(x, y, z);
    var px = p.x, py = p.y, pz = p.z;
    if (px === 0 && py === 0 && pz === 0) {
      // Nothing found, or truly the origin: only a query box round the origin can tell.
      if (Math.abs(x) > ex || Math.abs(y) > ey || Math.abs(z) > ez) return 0;
      var q = closest(x + 0.01, y, z + 0.01);
      if (q.x === 0 && q.y === 0 && q.z === 0) return 0;
    }
    HEAPF32[out >> 2] = px;
    HEAPF32[(out >> 2) + 1] = py;
    HEAPF32[(out >> 2) + 2] = pz;
    return 1;
  },

  // A new, empty crowd; `ex, ey, ez` is the box its agents' goto and teleport search.
  tb_nav_js_make_crowd__deps: ['$TBNav'],
  tb_nav_js_make_crowd: function (h, capacity, radius, ex, ey, ez) {
    var n = TBNav.set(h);
    if (n.crowd) n.crowd.destroy();
    n.crowd = new TBNav.R.Crowd(capacity, radius, n.mesh.getNavMesh());
    n.crowd.setDefaultQueryExtent(TBNav.vec(TBNav.a, ex, ey, ez));
  },

  tb_nav_js_add__deps: ['$TBNav'],
  tb_nav_js_add: function (h, x, y, z, p) {
    TBNav.setParams(p);
    return TBNav.set(h).crowd.addAgent(TBNav.vec(TBNav.a, x, y, z), TBNav.params);
  },

  tb_nav_js_remove__deps: ['$TBNav'],
  tb_nav_js_remove: function (h, id) { TBNav.set(h).crowd.removeAgent(id); },

  tb_nav_js_goto__deps: ['$TBNav'],
  tb_nav_js_goto: function (h, id, x, y, z) { TBNav.set(h).crowd.agentGoto(id, TBNav.vec(TBNav.a, x, y, z)); },

  tb_nav_js_teleport__deps: ['$TBNav'],
  tb_nav_js_teleport: function (h, id, x, y, z) {
    TBNav.set(h).crowd.agentTeleport(id, TBNav.vec(TBNav.a, x, y, z));
  },

  tb_nav_js_move_along__deps: ['$TBNav'],
  tb_nav_js_move_along: function (h, fx, fy, fz, tx, ty, tz, out) {
    var p = TBNav.set(h).mesh.moveAlong(TBNav.vec(TBNav.a, fx, fy, fz), TBNav.vec(TBNav.b, tx, ty, tz));
    HEAPF32[out >> 2] = p.x;
    HEAPF32[(out >> 2) + 1] = p.y;
    HEAPF32[(out >> 2) + 2] = p.z;
  },

  // One crowd step: the agents whose parameters changed get them, the crowd moves, and each
  // listed agent's record is written back: position, velocity, corner count, four corners.
  tb_nav_js_step__deps: ['$TBNav'],
  tb_nav_js_step: function (h, dt, count, ids, changed, params, out) {
    var c = TBNav.set(h).crowd;
    for (var k = 0; k < count; ++k) {
      if (!HEAP32[(changed >> 2) + k]) continue;
      TBNav.setParams(params + k * 6 * 4);
      c.setAgentParameters(HEAP32[(ids >> 2) + k], TBNav.params);
    }
    c.update(dt);
    for (var k = 0, o = out >> 2; k < count; ++k, o += 19) {
      var id = HEAP32[(ids >> 2) + k];
      var p = c.getAgentPosition(id);
      HEAPF32[o] = p.x, HEAPF32[o + 1] = p.y, HEAPF32[o + 2] = p.z;
      var v = c.getAgentVelocity(id);
      HEAPF32[o + 3] = v.x, HEAPF32[o + 4] = v.y, HEAPF32[o + 5] = v.z;
      var corners = c.getCorners(id);
      var m = Math.min(4, corners.getPointCount());
      HEAPF32[o + 6] = m;
      for (var i = 0; i < m; ++i) {
        var q = corners.getPoint(i);
        HEAPF32[o + 7 + i * 3] = q.x, HEAPF32[o + 8 + i * 3] = q.y, HEAPF32[o + 9 + i * 3] = q.z;
      }
    }
  },
});
