// SDL sizes the canvas by the device pixel ratio it reads here: the page's render scale (at
// most 2, lowered when frames run long; platform/render/render_scale.h) stands in for it.
mergeInto(LibraryManager.library, {
  emscripten_get_device_pixel_ratio: function () {
    var real = (typeof devicePixelRatio == 'number' && devicePixelRatio) || 1.0;
    var scale = Module['tbRenderScale'];
    return typeof scale == 'number' && scale > 0 ? scale : Math.min(real, 2);
  }
});
