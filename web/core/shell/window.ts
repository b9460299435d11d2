// The desktop host's operations on the window the page runs in, and pinning it to the desktop.
import { invoke, shellInternals } from './invoke';

/** A rectangle in physical pixels of the window's client area. */
export interface BtnRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Pins the window under the desktop icons (`btn`: the control that stays clickable) or unpins it. */
export function pinToDesktop(pinned: boolean, btn?: BtnRect): Promise<void> {
  // Unpinning sends no rectangle at all: the host treats a present `btn` as one to check.
  return invoke<void>('pin_to_desktop', pinned && btn ? { pinned, btn } : { pinned });
}

function windowCall<T = unknown>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  const label = shellInternals()?.metadata.windowLabel;
  return invoke<T>(`plugin:window|${op}`, label ? { label, ...args } : args);
}

export const minimizeWindow = () => windowCall('minimize');
export const toggleMaximizeWindow = () => windowCall('toggle_maximize');
export const closeWindow = () => windowCall('close');
export const isWindowFullscreen = () => windowCall<boolean>('is_fullscreen');
export const setWindowFullscreen = (value: boolean) => windowCall('set_fullscreen', { value });
/** Moves the window with the pointer until the button is released (the drag region). */
export const startDraggingWindow = () => windowCall('start_dragging');
/** The drag region's double click. */
export const dragRegionToggleMaximize = () => windowCall('internal_toggle_maximize');
