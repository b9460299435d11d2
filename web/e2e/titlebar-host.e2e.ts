// The desktop title bar inside the real host (WebKitGTK on Xvfb): with a window manager and a
// stand-in desktop window underneath, the pin button pins the window (a click beside the button
// then reaches the desktop, one on it the page, which unpins); without a desktop window the pin
// fails, the page shows its failure dialog and the window stays unpinned; dragging the bar moves
// the window. Places on the page come from Chromium laying out the same page at the same size.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { LaunchedBrowser } from './support/browser';
import {
  centreOf,
  colourClose,
  fakeDesktopBin,
  hasTool,
  hostBin,
  inkIn,
  mirrorPage,
  startHost,
  until,
  type RunningHost,
  type Spot,
} from './support/host';
import { startServer, type RunningServer } from './support/server';

const shotsDir = path.join(fileURLToPath(new URL('..', import.meta.url)), 'test-results');
const missing = [
  !existsSync(hostBin) && 'the host',
  !existsSync(fakeDesktopBin) && 'the stand-in desktop',
  ...['Xvfb', 'xdotool', 'xprop', 'openbox'].filter((t) => !hasTool(t)),
].filter(Boolean);

let server: RunningServer;
let mirror: LaunchedBrowser | undefined;
let host: RunningHost | undefined;
const places: { pin: Spot; beside: Spot; bar: Spot } = { pin: { x: 0, y: 0 }, beside: { x: 0, y: 0 }, bar: { x: 0, y: 0 } };

beforeAll(async () => {
  if (missing.length) return;
  server = await startServer();
});

afterAll(async () => {
  await host?.stop();
  await mirror?.close();
  await server?.stop();
});

/** The pin control and two empty places of the bar, as Chromium lays out the page at the host's size. */
async function measure(width: number, height: number): Promise<void> {
  mirror = await mirrorPage(width, height);
  await mirror.page.goto(`${server.origin}/login`);
  const pin = mirror.page.locator('[data-desktop-pin-control]');
  await pin.waitFor();
  places.pin = await centreOf(pin);
  const region = (await mirror.page.locator('[data-shell-drag-region]').boundingBox())!;
  places.beside = { x: places.pin.x + 80, y: places.pin.y };
  places.bar = { x: region.x + region.width / 2, y: region.y + region.height / 2 };
  await mirror.close();
  mirror = undefined;
}

function xprop(h: RunningHost, property: string): string {
  return execFileSync('xprop', ['-id', h.windowId, property], { env: { ...process.env, DISPLAY: h.display }, encoding: 'utf8' });
}

const pinned = (h: RunningHost) => xprop(h, '_NET_WM_STATE').includes('_NET_WM_STATE_BELOW');

/** Waits until the host has drawn the page: the white bar with the pin icon on it. */
async function barDrawn(h: RunningHost): Promise<void> {
  const box = { x: h.x + places.pin.x - 8, y: h.y + places.pin.y - 8, width: 16, height: 16 };
  const [bx, by] = h.at(places.bar).map(Number);
  await until('the title bar', 30_000, () => {
    const screen = h.screen();
    // Before the first paint the window is black, which would count as ink.
    return colourClose(screen.rgb(bx, by), [255, 255, 255], 6) && inkIn(screen, box, [255, 255, 255]) > 8;
  });
}

function windowPlace(h: RunningHost): { x: number; y: number } {
  const g = Object.fromEntries(
    h.xdo('getwindowgeometry', '--shell', h.windowId)
      .split('\n')
      .map((line) => line.split('='))
      .map(([k, v]) => [k, Number(v)]),
  ) as Record<string, number>;
  return { x: g.X, y: g.Y };
}

describe.skipIf(missing.length > 0)('the title bar in the desktop host', () => {
  it('pins over a desktop window, lets a click beside the button through, and unpins on a second click', async () => {
    host = await startHost({ desktop: true });
    await measure(host.width, host.height);
    const h = host;
    await barDrawn(h);

    h.click(places.pin);
    await until('the window pinned to the desktop', 10_000, () => pinned(h));
    h.shot(path.join(shotsDir, 'titlebar-host-pinned.png'));

    // Beside the button the window lets the click through to the desktop beneath.
    // The host follows the pointer every few milliseconds, so a click that came before it
    // noticed the pointer left the button reaches the page (which drops it) and is repeated.
    const [bx, by] = h.at(places.beside).map(Number);
    const before = h.desktopLines().length;
    h.xdo('mousemove', String(bx), String(by));
    const through = await until('the desktop to get the click', 10_000, () => {
      const line = h.desktopLines().slice(before).find((l) => l.startsWith('click '));
      if (!line) h.xdo('click', '1');
      return line;
    });
    expect(through).toBe(`click ${bx} ${by}`);

    // On the button the page gets it; a click that still went through is repeated.
    h.xdo('mousemove', ...h.at(places.pin));
    await until('the window unpinned', 10_000, () => {
      if (!pinned(h)) return true;
      h.xdo('click', '1');
      return false;
    });
    expect(pinned(h)).toBe(false);
  });

  it('moves the window by its bar', async () => {
    const h = host!;
    const start = windowPlace(h);
    const [x, y] = h.at(places.bar).map(Number);
    h.xdo('mousemove', String(x), String(y), 'mousedown', '1');
    for (let step = 1; step <= 10; step++) h.xdo('mousemove', String(x + step * 12), String(y + step * 8));
    h.xdo('mouseup', '1');
    const moved = await until('the window to move', 10_000, () => {
      const now = windowPlace(h);
      return now.x !== start.x || now.y !== start.y ? now : null;
    });
    expect(moved.x - start.x).toBeGreaterThan(60);
    expect(moved.y - start.y).toBeGreaterThan(40);
    await h.stop();
    host = undefined;
  });

  it('without a desktop window shows the failure and stays unpinned', async () => {
    // A host left by an earlier case that failed half-way goes first.
    await host?.stop();
    host = await startHost();
    const h = host;
    await measure(h.width, h.height);
    await barDrawn(h);
    // Beside the dialog card, on the dimmed page.
    const probe = { x: h.width * 0.1, y: h.height / 2 };
    const [px, py] = h.at(probe).map(Number);
    const ground = h.screen().rgb(px, py);
    h.click(places.pin);
    // The dialog's backdrop dims the page.
    try {
      await until('the failure dialog', 10_000, () => {
        const now = h.screen().rgb(px, py);
        return now[0] + now[1] + now[2] < ground[0] + ground[1] + ground[2] - 60;
      });
    } finally {
      h.shot(path.join(shotsDir, 'titlebar-host-pin-failed.png'));
    }
    expect(pinned(h)).toBe(false);
  });
});
