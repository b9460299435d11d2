// The palette as data, for the utility generator: class names are checked against it and the
// opacity fallbacks need the colours' sRGB values. tokens.css declares the same values.

export const brandColors: Record<string, string> = {
  canvas: '#f5f6f8',
  'brand-50': '#f0fdfa',
  'brand-100': '#ccfbf1',
  'brand-200': '#99f6e4',
  'brand-300': '#5eead4',
  'brand-400': '#2dd4bf',
  'brand-500': '#14b8a6',
  'brand-600': '#0d9488',
  'brand-700': '#0f766e',
  white: '#fff',
  black: '#000',
};

/** OKLCH lightness (percent), chroma, hue of every palette step. */
export const oklchPalette: Record<string, Record<number, [number, number, number]>> = {
  slate: {
    50: [98.4, 0.003, 247.858],
    100: [96.8, 0.007, 247.896],
    200: [92.9, 0.013, 255.508],
    300: [86.9, 0.022, 252.894],
    400: [70.4, 0.04, 256.788],
    500: [55.4, 0.046, 257.417],
    600: [44.6, 0.043, 257.281],
    700: [37.2, 0.044, 257.287],
    800: [27.9, 0.041, 260.031],
    900: [20.8, 0.042, 265.755],
  },
  red: {
    50: [97.1, 0.013, 17.38],
    200: [88.5, 0.062, 18.334],
    400: [70.4, 0.191, 22.216],
    500: [63.7, 0.237, 25.331],
    600: [57.7, 0.245, 27.325],
  },
  amber: {
    50: [98.7, 0.022, 95.277],
    100: [96.2, 0.059, 95.617],
    200: [92.4, 0.12, 95.746],
    300: [87.9, 0.169, 91.605],
    400: [82.8, 0.189, 84.429],
    500: [76.9, 0.188, 70.08],
    600: [66.6, 0.179, 58.318],
    700: [55.5, 0.163, 48.998],
  },
  green: { 100: [96.2, 0.044, 156.743], 600: [62.7, 0.194, 149.214] },
  emerald: {
    50: [97.9, 0.021, 166.113],
    500: [69.6, 0.17, 162.48],
    600: [59.6, 0.145, 163.225],
    700: [50.8, 0.118, 165.612],
  },
  teal: { 50: [98.4, 0.014, 180.72], 600: [60, 0.118, 184.704] },
  sky: {
    50: [97.7, 0.013, 236.62],
    200: [90.1, 0.058, 230.902],
    500: [68.5, 0.169, 237.323],
    600: [58.8, 0.158, 241.966],
  },
  violet: { 500: [60.6, 0.25, 292.717] },
  rose: {
    50: [96.9, 0.015, 12.422],
    100: [94.1, 0.03, 12.58],
    500: [64.5, 0.246, 16.439],
    600: [58.6, 0.253, 17.585],
  },
};

function srgbChannel(x: number): number {
  const v = x <= 0.0031308 ? 12.92 * x : 1.055 * Math.pow(x, 1 / 2.4) - 0.055;
  return Math.round(Math.min(1, Math.max(0, v)) * 255);
}

/** sRGB channels (0-255) of an OKLCH colour, clipped to the gamut. */
export function oklchToRgb(lPercent: number, c: number, h: number): [number, number, number] {
  const l = lPercent / 100;
  const hr = (h * Math.PI) / 180;
  const a = c * Math.cos(hr);
  const b = c * Math.sin(hr);
  const l1 = (l + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m1 = (l - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s1 = (l - 0.0894841775 * a - 1.291485548 * b) ** 3;
  return [
    srgbChannel(4.0767416621 * l1 - 3.3077115913 * m1 + 0.2309699292 * s1),
    srgbChannel(-1.2684380046 * l1 + 2.6097574011 * m1 - 0.3413193965 * s1),
    srgbChannel(-0.0041960863 * l1 - 0.7034186147 * m1 + 1.707614701 * s1),
  ];
}

function hexToRgb(hex: string): [number, number, number] {
  let h = hex.slice(1);
  if (h.length === 3) h = h.replace(/./g, (ch) => ch + ch);
  return [0, 2, 4].map((i) => parseInt(h.slice(i, i + 2), 16)) as [number, number, number];
}

/** Every token name the markup may use as a colour (without the "--color-" prefix). */
export function paletteNames(): string[] {
  const names = Object.keys(brandColors);
  for (const [hue, steps] of Object.entries(oklchPalette)) {
    for (const step of Object.keys(steps)) names.push(`${hue}-${step}`);
  }
  return names;
}

/** The light value of a palette token as sRGB, or null for an unknown name. */
export function paletteRgb(name: string): [number, number, number] | null {
  if (brandColors[name]) return hexToRgb(brandColors[name]);
  const m = /^([a-z]+)-(\d+)$/.exec(name);
  const lch = m ? oklchPalette[m[1]]?.[Number(m[2])] : undefined;
  return lch ? oklchToRgb(lch[0], lch[1], lch[2]) : null;
}

const hex2 = (n: number) => n.toString(16).padStart(2, '0');

/** Hex with alpha, for browsers that cannot mix colours. */
export function rgbaHex(rgb: [number, number, number], alphaPercent: number): string {
  const a = Math.round((Math.min(100, Math.max(0, alphaPercent)) / 100) * 255);
  return `#${rgb.map(hex2).join('')}${hex2(a)}`;
}
