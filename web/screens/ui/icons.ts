// The page's line icons, each drawn in a 24 by 24 unit square: outline only, round caps and
// joins, dots as 0.01-unit lines that the round caps turn into dots.

export type IconShape =
  | { kind: 'path'; d: string }
  | { kind: 'line'; x1: number; y1: number; x2: number; y2: number }
  | { kind: 'circle'; cx: number; cy: number; r: number; filled?: boolean }
  | { kind: 'rect'; x: number; y: number; width: number; height: number; rx: number; rotate?: number }
  | { kind: 'group'; rotate: number; shapes: IconShape[] };

const path = (d: string): IconShape => ({ kind: 'path', d });
const line = (x1: number, y1: number, x2: number, y2: number): IconShape => ({ kind: 'line', x1, y1, x2, y2 });
const dot = (x: number, y: number): IconShape => line(x, y, x, y + 0.01);
const circle = (cx: number, cy: number, r: number): IconShape => ({ kind: 'circle', cx, cy, r });
const rect = (x: number, y: number, width: number, height: number, rx = 2.5): IconShape => ({
  kind: 'rect',
  x,
  y,
  width,
  height,
  rx,
});

const calendarBase: IconShape[] = [rect(3, 4, 18, 18), line(16, 2.5, 16, 5.5), line(8, 2.5, 8, 5.5), line(3, 10, 21, 10)];

/** The cloud outline, moved up by dy units for the weather icons that hang something below it. */
const cloud = (dy = 0): IconShape =>
  path(`M7 ${19 - dy}h10.5a4.5 4.5 0 0 0 .4-8.98A6 6 0 0 0 6.3 ${10.1 - dy}a4.5 4.5 0 0 0 .7 ${8.9}z`);

export const iconPaths = {
  search: [circle(11, 11, 7), line(21, 21, 16.65, 16.65)],
  bell: [path('M6 16.5V11a6 6 0 0 1 12 0v5.5l1.5 2h-15z'), path('M10 20.5a2 2 0 0 0 4 0')],
  plus: [line(12, 5, 12, 19), line(5, 12, 19, 12)],
  calendar: calendarBase,
  calendarWeek: [...calendarBase, rect(5.5, 12.5, 13, 5.5, 1.2)],
  calendarYear: [
    ...calendarBase,
    rect(5.5, 12, 4.2, 3.6, 0.8),
    rect(11, 12, 4.2, 3.6, 0.8),
    rect(16.5, 12, 2.5, 3.6, 0.8),
    rect(5.5, 17, 4.2, 3.6, 0.8),
    rect(11, 17, 4.2, 3.6, 0.8),
    rect(16.5, 17, 2.5, 3.6, 0.8),
  ],
  quadrant: [rect(3, 3, 18, 18), line(12, 3, 12, 21), line(3, 12, 21, 12), { kind: 'circle', cx: 8, cy: 8, r: 1.1, filled: true }],
  users: [
    circle(9, 8, 3.5),
    path('M2.5 20a6.5 6.5 0 0 1 13 0'),
    path('M15.5 4.8a3.5 3.5 0 0 1 0 6.4'),
    path('M18 14.2a6.5 6.5 0 0 1 3.5 5.8'),
  ],
  tag: [path('M3 4.5V11l9.5 9.5a1.5 1.5 0 0 0 2.1 0l5.9-5.9a1.5 1.5 0 0 0 0-2.1L11 3H4.5A1.5 1.5 0 0 0 3 4.5z'), dot(7.5, 7.5)],
  filter: [path('M3 4.5h18l-7 8.5v6l-4 2v-8z')],
  image: [rect(3, 4, 18, 16), circle(8.5, 9.5, 1.8), path('M21 15.5l-4.5-4.5L7 20')],
  note: [
    path('M14.5 3h-8A2.5 2.5 0 0 0 4 5.5v13A2.5 2.5 0 0 0 6.5 21h11a2.5 2.5 0 0 0 2.5-2.5v-10z'),
    path('M14.5 3v5.5H20'),
    line(8, 13, 16, 13),
    line(8, 17, 13, 17),
  ],
  grid: [rect(3, 3, 18, 18), line(3, 9.5, 21, 9.5), line(9.5, 3, 9.5, 21)],
  user: [circle(12, 8, 4), path('M4 21a8 8 0 0 1 16 0')],
  chevronLeft: [path('M15 18l-6-6 6-6')],
  chevronRight: [path('M9 18l6-6-6-6')],
  chevronDown: [path('M6 9l6 6 6-6')],
  pin: [line(9, 3, 15, 3), path('M10 3v6l-3.5 4h11L14 9V3'), line(12, 13, 12, 21)],
  close: [line(6, 6, 18, 18), line(18, 6, 6, 18)],
  check: [path('M20 6L9 17l-5-5')],
  edit: [path('M4 20l1-4L16.5 4.5a2.1 2.1 0 0 1 3 3L8 19z'), line(14.5, 6.5, 17.5, 9.5)],
  lock: [rect(5, 11, 14, 10), path('M8 11V7.5a4 4 0 0 1 8 0V11'), dot(12, 16)],
  card: [rect(2.5, 5, 19, 14), line(2.5, 10, 21.5, 10), line(6, 15, 10, 15)],
  logout: [
    path('M10 21H6.5A2.5 2.5 0 0 1 4 18.5v-13A2.5 2.5 0 0 1 6.5 3H10'),
    path('M16 16.5l4.5-4.5L16 7.5'),
    line(20.5, 12, 9, 12),
  ],
  arrowLeft: [line(19, 12, 5, 12), path('M11 18l-6-6 6-6')],
  alert: [circle(12, 12, 9), line(12, 7.5, 12, 13), dot(12, 16.5)],
  sparkle: [
    path('M10 2.5l1.8 5.2L17 9.5l-5.2 1.8L10 16.5l-1.8-5.2L3 9.5l5.2-1.8z'),
    path('M18.5 15.5l.7 1.8 1.8.7-1.8.7-.7 1.8-.7-1.8-1.8-.7 1.8-.7z'),
  ],
  inbox: [
    path('M3 13h5l1.5 3h5l1.5-3h5'),
    path('M5.8 5h12.4L21 13v5.5a2.5 2.5 0 0 1-2.5 2.5h-13A2.5 2.5 0 0 1 3 18.5V13z'),
  ],
  moon: [path('M20 14.5A8.5 8.5 0 1 1 9.5 4a7 7 0 0 0 10.5 10.5z')],
  bookOpen: [
    path('M2.5 5h6A3.5 3.5 0 0 1 12 8.5V20a2.5 2.5 0 0 0-2.5-2.5h-7z'),
    path('M21.5 5h-6A3.5 3.5 0 0 0 12 8.5V20a2.5 2.5 0 0 1 2.5-2.5h7z'),
  ],
  list: [line(8.5, 6, 21, 6), line(8.5, 12, 21, 12), line(8.5, 18, 21, 18), dot(3.5, 6), dot(3.5, 12), dot(3.5, 18)],
  folder: [path('M3 7.5A2.5 2.5 0 0 1 5.5 5H9l2 2.5h7.5A2.5 2.5 0 0 1 21 10v7.5a2.5 2.5 0 0 1-2.5 2.5h-13A2.5 2.5 0 0 1 3 17.5z')],
  clipboard: [rect(5, 4, 14, 18), rect(9, 2, 6, 4, 1.2), line(9, 12, 15, 12), line(9, 16, 13, 16)],
  refresh: [
    path('M20.5 12a8.5 8.5 0 0 1-15 5.5'),
    path('M3.5 12a8.5 8.5 0 0 1 15-5.5'),
    path('M18.5 2.5v4h-4'),
    path('M5.5 21.5v-4h4'),
  ],
  clock: [circle(12, 12, 9), path('M12 7v5l3 2')],
  sliders: [
    line(3, 8, 6.8, 8),
    circle(9, 8, 2.2),
    line(11.2, 8, 21, 8),
    line(3, 16, 12.8, 16),
    circle(15, 16, 2.2),
    line(17.2, 16, 21, 16),
  ],
  chevronUp: [path('M18 15l-6-6-6 6')],
  volume: [path('M4 9.5h3.5L12 5.5v13l-4.5-4H4z'), path('M15.5 9a4 4 0 0 1 0 6'), path('M18.5 6a8 8 0 0 1 0 12')],
  settings: [
    circle(12, 12, 3),
    circle(12, 12, 6.5),
    path('M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1'),
  ],
  more: [dot(5, 12), dot(12, 12), dot(19, 12)],
  flag: [line(5, 21, 5, 4), path('M5 4h12l-2.5 4.5L17 13H5')],
  run: [
    circle(15, 4.5, 2),
    path('M10 8.5l3.5-1 2.5 4 3.5 1'),
    path('M13.5 7.5L11 14l4 3v4'),
    path('M11 14l-3 6'),
    path('M10 8.5L7 11'),
  ],
  book: [path('M5 19.5V5a2 2 0 0 1 2-2h12v16H7a2 2 0 0 0-2 2 2 2 0 0 0 2 2h12')],
  droplet: [path('M12 2.8C8.5 7.5 6 10.8 6 14a6 6 0 0 0 12 0c0-3.2-2.5-6.5-6-11.2z')],
  pill: [{ kind: 'group', rotate: -35, shapes: [rect(3, 8.5, 18, 7, 3.5), line(12, 8.5, 12, 15.5)] }],
  leaf: [path('M20 4c-9 0-15 5-15 13v3h3c8 0 12-6 12-16z'), line(4, 21, 14, 11)],
  letter: [rect(3, 5, 18, 14), path('M3.5 7.5l8.5 6 8.5-6')],
  dumbbell: [
    line(2.5, 10, 2.5, 14),
    rect(4.5, 7, 3, 10, 1),
    line(7.5, 12, 16.5, 12),
    rect(16.5, 7, 3, 10, 1),
    line(21.5, 10, 21.5, 14),
  ],
  chart: [line(3, 20.5, 21, 20.5), rect(5, 11, 3.5, 7, 1), rect(10.25, 5.5, 3.5, 12.5, 1), rect(15.5, 13.5, 3.5, 4.5, 1)],
  timer: [circle(12, 13.5, 7.5), line(10, 2.5, 14, 2.5), line(12, 13.5, 12, 9.5), line(18.3, 6.7, 19.8, 5.2)],
  sun: [
    circle(12, 12, 4),
    line(12, 2.5, 12, 4.5),
    line(12, 19.5, 12, 21.5),
    line(2.5, 12, 4.5, 12),
    line(19.5, 12, 21.5, 12),
    line(5.3, 5.3, 6.7, 6.7),
    line(17.3, 17.3, 18.7, 18.7),
    line(5.3, 18.7, 6.7, 17.3),
    line(17.3, 6.7, 18.7, 5.3),
  ],
  partly: [
    circle(8, 8, 3),
    line(8, 2.5, 8, 3.5),
    line(2.5, 8, 3.5, 8),
    line(4.1, 4.1, 4.8, 4.8),
    line(11.9, 4.1, 11.2, 4.8),
    path('M9.5 20.5h8.5a3.8 3.8 0 0 0 .3-7.58A5 5 0 0 0 8.8 13.4a3.6 3.6 0 0 0 .7 7.1z'),
  ],
  cloud: [cloud()],
  fog: [cloud(3.5), line(5, 18.5, 19, 18.5), line(7, 21.5, 17, 21.5)],
  rain: [cloud(4.5), line(8, 17, 7, 20.5), line(12, 17, 11, 20.5), line(16, 17, 15, 20.5)],
  snow: [cloud(4.5), dot(8, 18), dot(12, 20.5), dot(16, 18)],
  storm: [cloud(5.5), path('M13 14.5l-3 4h4l-3 4.5')],
  monitor: [rect(2.5, 3.5, 19, 13, 2), line(12, 16.5, 12, 20.5), line(8, 20.5, 16, 20.5)],
  share: [
    line(12, 15, 12, 3),
    path('M7.5 7.5L12 3l4.5 4.5'),
    path('M8 11H6.5A2.5 2.5 0 0 0 4 13.5v5A2.5 2.5 0 0 0 6.5 21h11a2.5 2.5 0 0 0 2.5-2.5v-5a2.5 2.5 0 0 0-2.5-2.5H16'),
  ],
} satisfies Record<string, IconShape[]>;

export type IconName = keyof typeof iconPaths;

/** The keys in table order, for pickers and for the preview. */
export const iconNames = Object.keys(iconPaths) as IconName[];
