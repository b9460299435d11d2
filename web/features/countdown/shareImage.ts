// The share image of a countdown day: a portrait card drawn on an off-screen canvas and
// returned as a PNG data URL. Everything is laid out on a 1080×1350 grid and drawn at
// twice that size, so the picture stays sharp on phone screens.
import type { CountdownInfo } from '../../core/domain/countdown';

export const shareImageWidth = 1080;
export const shareImageHeight = 1350;
export const shareImageScale = 2;
export const sansFontStack = "-apple-system, 'PingFang SC', 'Hiragino Sans GB', 'Microsoft YaHei', sans-serif";
export const monoFontStack = "ui-monospace, 'SF Mono', SFMono-Regular, Menlo, Consolas, monospace";

export type ShareTemplateId = 'gradient' | 'plain' | 'photo';

export interface ShareTemplate {
  id: ShareTemplateId;
  label: string;
}

export const shareTemplates: readonly ShareTemplate[] = [
  { id: 'gradient', label: '深色' },
  { id: 'plain', label: '浅色' },
  { id: 'photo', label: '照片' },
];

interface Look {
  label: string;
  title: string;
  days: string;
  sub: string;
  faint: string;
}

const darkLook: Look = {
  label: 'rgba(255,255,255,0.85)',
  title: '#ffffff',
  days: '#ffffff',
  sub: '#ffffff',
  faint: 'rgba(255,255,255,0.62)',
};

const lightLook: Look = {
  label: '#475569',
  title: '#1e293b',
  days: '#0f766e',
  sub: '#0f766e',
  faint: '#94a3b8',
};

const titleMaxWidth = shareImageWidth - 160;

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** The text cut to `units` UTF-16 code units, never leaving half of a surrogate pair. */
function cutUnits(text: string, units: number): string {
  if (text.length <= units) return text;
  return isHighSurrogate(text.charCodeAt(units - 1)) ? text.slice(0, units - 1) : text.slice(0, units);
}

/** The text as it fits `maxWidth` in the context's font: whole, or shortened and ending in "…". */
export function fitTextToWidth(context: CanvasRenderingContext2D, text: string, maxWidth: number): string {
  if (context.measureText(text).width <= maxWidth) return text;
  let kept = text;
  while (kept.length > 1 && context.measureText(`${kept}…`).width > maxWidth) {
    kept = cutUnits(kept, kept.length - 1);
  }
  return `${kept}…`;
}

/** Draws the image over the whole area, centred, cut where it overhangs. */
export function drawImageCover(
  context: CanvasRenderingContext2D,
  image: HTMLImageElement,
  width: number,
  height: number,
): void {
  const scale = Math.max(width / image.naturalWidth, height / image.naturalHeight);
  const drawnWidth = image.naturalWidth * scale;
  const drawnHeight = image.naturalHeight * scale;
  context.drawImage(image, (width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight);
}

/** A closed rounded-rectangle path; the caller fills or strokes it. */
export function roundedRectPath(
  context: CanvasRenderingContext2D,
  x: number,
  y: number,
  width: number,
  height: number,
  radius: number,
): void {
  context.beginPath();
  context.moveTo(x + radius, y);
  context.arcTo(x + width, y, x + width, y + height, radius);
  context.arcTo(x + width, y + height, x, y + height, radius);
  context.arcTo(x, y + height, x, y, radius);
  context.arcTo(x, y, x + width, y, radius);
  context.closePath();
}

/** Colour stops of a gradient: offset from 0 to 1 and the colour as red, green, blue. */
export type GradientStops = readonly (readonly [number, readonly [number, number, number]])[];

const darkGradient: GradientStops = [
  [0, [0x0f, 0x76, 0x6e]],
  [0.55, [0x0d, 0x94, 0x88]],
  [1, [0x14, 0xb8, 0xa6]],
];

/** The gradient's colour at `t` (0 to 1), linear between the stops, each channel rounded. */
export function gradientColourAt(stops: GradientStops, t: number): [number, number, number] {
  const clamped = Math.min(1, Math.max(0, t));
  let i = 1;
  while (i < stops.length - 1 && stops[i][0] < clamped) i++;
  const [from, a] = stops[i - 1];
  const [to, b] = stops[i];
  const f = to === from ? 0 : (clamped - from) / (to - from);
  return [0, 1, 2].map((c) => Math.round(a[c] + (b[c] - a[c]) * f)) as [number, number, number];
}

// The gradient is worked out on a grid this many times coarser than the bitmap and stretched
// over it: a linear ramp survives the smooth stretching within one colour step.
const gradientGrid = 8;

/**
 * Fills the drawing area with a gradient from the top-left corner to the bottom-right one.
 * The canvas's own gradient is dithered, and encoding that noise as PNG takes about twice
 * as long as a clean picture of the same size; this one has the same colours, without noise.
 */
function paintDiagonalGradient(context: CanvasRenderingContext2D, stops: GradientStops): void {
  const { width, height } = context.canvas;
  const columns = Math.ceil(width / gradientGrid);
  const rows = Math.ceil(height / gradientGrid);
  const grid = document.createElement('canvas');
  grid.width = columns;
  grid.height = rows;
  const gridContext = grid.getContext('2d');
  if (!gridContext) throw new Error('无法创建 canvas 上下文');
  const image = gridContext.createImageData(columns, rows);
  // t of a grid cell: its centre on the bitmap projected onto the diagonal.
  const norm = width * width + height * height;
  for (let y = 0; y < rows; y++) {
    const py = ((y + 0.5) * height) / rows;
    for (let x = 0; x < columns; x++) {
      const px = ((x + 0.5) * width) / columns;
      image.data.set([...gradientColourAt(stops, (px * width + py * height) / norm), 255], (y * columns + x) * 4);
    }
  }
  gridContext.putImageData(image, 0, 0);
  context.drawImage(grid, 0, 0, shareImageWidth, shareImageHeight);
}

function paintBackground(
  context: CanvasRenderingContext2D,
  template: ShareTemplateId,
  photo: HTMLImageElement | null,
): void {
  if (template === 'gradient') {
    paintDiagonalGradient(context, darkGradient);
    return;
  }
  if (template === 'photo' && photo) {
    drawImageCover(context, photo, shareImageWidth, shareImageHeight);
    context.fillStyle = 'rgba(0,0,0,0.4)';
  } else {
    context.fillStyle = '#f8fafc';
  }
  context.fillRect(0, 0, shareImageWidth, shareImageHeight);
}

function drawText(context: CanvasRenderingContext2D, text: string, font: string, color: string, y: number): void {
  context.font = font;
  context.fillStyle = color;
  context.fillText(text, shareImageWidth / 2, y);
}

/** The share image of the countdown in the template, as a PNG data URL (2160×2700 pixels). */
export function renderShareImage(
  info: CountdownInfo,
  template: ShareTemplateId,
  photo: HTMLImageElement | null,
): string {
  const canvas = document.createElement('canvas');
  canvas.width = shareImageWidth * shareImageScale;
  canvas.height = shareImageHeight * shareImageScale;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('无法创建 canvas 上下文');
  context.scale(shareImageScale, shareImageScale);

  paintBackground(context, template, photo);
  const look = template === 'gradient' || (template === 'photo' && photo) ? darkLook : lightLook;
  context.textAlign = 'center';
  context.textBaseline = 'middle';

  // The emoji takes the label's colour: left with the background's fill, a monochrome
  // glyph would vanish into the light card. Colour glyphs ignore the fill.
  drawText(context, info.category.icon, `normal 128px ${sansFontStack}`, look.label, 236);
  drawText(context, info.category.label, `600 34px ${sansFontStack}`, look.label, 356);
  const titleFont = `600 52px ${sansFontStack}`;
  context.font = titleFont;
  drawText(context, fitTextToWidth(context, info.title, titleMaxWidth), titleFont, look.title, 470);

  context.fillStyle = info.category.color;
  roundedRectPath(context, 480, 540, 120, 8, 4);
  context.fill();

  drawText(context, String(info.days), `700 260px ${monoFontStack}`, look.days, 800);
  drawText(context, info.subText, `600 44px ${sansFontStack}`, look.sub, 995);
  drawText(context, info.hitDate, `500 34px ${monoFontStack}`, look.faint, 1065);
  drawText(context, 'Merivane', `500 28px ${sansFontStack}`, look.faint, shareImageHeight - 90);

  return canvas.toDataURL('image/png');
}

// Characters no file system takes in a name, and white space (`\s` covers the Unicode
// spaces too: no-break, ideographic, the byte-order mark).
const unsafeRun = /[\\/:*?"<>|\s]+/g;

/** The name the share image is saved under: product, safe title and target date. */
export function shareImageFileName(info: Pick<CountdownInfo, 'title' | 'targetDate'>): string {
  const safe = cutUnits(info.title.replace(unsafeRun, '_'), 30);
  return `Merivane-${safe === '' ? '倒数日' : safe}-${info.targetDate}.png`;
}
