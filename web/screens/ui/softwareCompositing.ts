// Whether the engine composites the page in software, with no GPU beneath it. There every frame
// that changes a blurred element works its blur out again over the whole window on the CPU, so
// the page beneath the dialogs is dimmed and not blurred (backdropStack), every frame of a fade
// paints what it covers again, so nothing fades in (global.css), and a blurred shadow is worked
// out again whenever anything beside it is painted, so the shadows are hairlines (tokens.css).
//
// WebKit answers `(-webkit-transform-3d)` with no where it paints the page straight into the
// window, without accelerated compositing: the desktop host switches that off where the machine
// has no GPU. Chromium always answers yes; a plain browser is asked which renderer its WebGL draws
// with instead, a software rasterizer (or no WebGL at all) meaning that its compositor draws on
// the CPU as well. A WebGL context costs the main thread some 25-100 ms to set up on a machine
// without a GPU, so the question is asked once, after the start, in a worker of its own.
import { shellInternals } from '../../core/shell/invoke';

const SOFTWARE_RENDERER = /swiftshader|llvmpipe|softpipe|software/i;

/** Set on the document's root once the page knows it is drawn on the CPU, for styles and tests. */
export const SOFTWARE_COMPOSITING_ATTRIBUTE = 'data-software-compositing';

/** What a plain browser's WebGL answered: null until it has. */
let webglSoftware: boolean | null = null;

/** The worker's whole script: the renderer's name, or null where WebGL cannot be had there. */
function rendererProbe() {
  const gl = new OffscreenCanvas(1, 1).getContext('webgl');
  let renderer: string | null = null;
  if (gl) {
    const debug = gl.getExtension('WEBGL_debug_renderer_info');
    renderer = String(gl.getParameter(debug ? debug.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
    gl.getExtension('WEBGL_lose_context')?.loseContext();
  }
  (globalThis as unknown as Worker).postMessage(renderer);
}

/** Whether the page is drawn on the CPU: the blur beneath the dialogs and the fades are left out there. */
export function compositesInSoftware(): boolean {
  // An engine that does not know the feature answers no to the whole query.
  return webglSoftware === true || (typeof matchMedia === 'function' && matchMedia('not (-webkit-transform-3d)').matches);
}

/**
 * In a plain browser, asks once which renderer its WebGL draws with. Inside the desktop host the
 * media query already tells, as the host chose how WebKit paints.
 */
export function checkCompositing(): void {
  const mark = () => document.documentElement.setAttribute(SOFTWARE_COMPOSITING_ATTRIBUTE, '');
  if (compositesInSoftware()) return mark();
  if (shellInternals() || typeof Worker === 'undefined' || typeof OffscreenCanvas === 'undefined') return;
  const url = URL.createObjectURL(new Blob([`(${rendererProbe.toString()})()`], { type: 'text/javascript' }));
  const worker = new Worker(url);
  const end = () => {
    worker.terminate();
    URL.revokeObjectURL(url);
  };
  worker.onmessage = (e: MessageEvent<string | null>) => {
    webglSoftware = e.data === null || SOFTWARE_RENDERER.test(e.data);
    if (webglSoftware) mark();
    end();
  };
  worker.onerror = end;
}
