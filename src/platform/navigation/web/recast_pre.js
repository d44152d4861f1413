// Linked with --pre-js: the navigation backend calls the recast-detour module synchronously,
// so main() waits (a run dependency) until the module is ready and kept as
// Module.recastDetour. The page loads recast.js first, which defines the global Recast;
// under node (tests) the package comes from NODE_PATH.
(function () {
  if (typeof Module['preRun'] === 'function') Module['preRun'] = [Module['preRun']];
  Module['preRun'] = Module['preRun'] || [];
  Module['preRun'].push(function () {
    var factory = null;
    if (typeof Recast === 'function') {
      factory = Recast;
    } else if (typeof process === 'object' && typeof require === 'function') {
      try {
        factory = require('recast-detour');
      } catch (e) {
        err('Navigation: recast-detour is not on NODE_PATH (' + e.message + ')');
      }
    } else {
      err('Navigation: recast.js is not loaded before the game');
    }
    if (!factory) return;  // the backend says so when a scene asks for a navmesh
    addRunDependency('recast-detour');
    factory().then(
      function (module) {
        Module['recastDetour'] = module;
        removeRunDependency('recast-detour');
      },
      function (e) {
        err('Navigation: recast-detour failed to load (' + e + ')');
        removeRunDependency('recast-detour');
      });
  });
})();
