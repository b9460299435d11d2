import type { ReactNode } from 'react';
import { entryOf } from '../../core/domain/lookup';
import { iconPaths, type IconName, type IconShape } from './icons';

export type { IconName } from './icons';

export interface IconProps {
  name: IconName;
  className?: string;
  size?: number;
  strokeWidth?: number;
}

function renderShape(shape: IconShape, key: number): ReactNode {
  switch (shape.kind) {
    case 'path':
      return <path key={key} d={shape.d} />;
    case 'line':
      return <line key={key} x1={shape.x1} y1={shape.y1} x2={shape.x2} y2={shape.y2} />;
    case 'circle':
      return shape.filled ? (
        <circle key={key} cx={shape.cx} cy={shape.cy} r={shape.r} fill="currentColor" stroke="none" />
      ) : (
        <circle key={key} cx={shape.cx} cy={shape.cy} r={shape.r} />
      );
    case 'rect':
      return <rect key={key} x={shape.x} y={shape.y} width={shape.width} height={shape.height} rx={shape.rx} />;
    case 'group':
      return (
        <g key={key} transform={`rotate(${shape.rotate} 12 12)`}>
          {shape.shapes.map(renderShape)}
        </g>
      );
  }
}

/** One shape as SVG text, as renderShape draws it. */
function shapeMarkup(shape: IconShape): string {
  switch (shape.kind) {
    case 'path':
      return `<path d="${shape.d}"></path>`;
    case 'line':
      return `<line x1="${shape.x1}" y1="${shape.y1}" x2="${shape.x2}" y2="${shape.y2}"></line>`;
    case 'circle':
      return shape.filled
        ? `<circle cx="${shape.cx}" cy="${shape.cy}" r="${shape.r}" fill="currentColor" stroke="none"></circle>`
        : `<circle cx="${shape.cx}" cy="${shape.cy}" r="${shape.r}"></circle>`;
    case 'rect':
      return `<rect x="${shape.x}" y="${shape.y}" width="${shape.width}" height="${shape.height}" rx="${shape.rx}"></rect>`;
    case 'group':
      return `<g transform="rotate(${shape.rotate} 12 12)">${shape.shapes.map(shapeMarkup).join('')}</g>`;
  }
}

/** The icon as a standalone SVG document, drawn as Icon draws it; as an image its strokes are black. */
export function iconMarkup(name: IconName, strokeWidth = 1.6): string {
  const shapes: IconShape[] = entryOf(iconPaths, name) ?? [];
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="${strokeWidth}" ` +
    `stroke-linecap="round" stroke-linejoin="round">${shapes.map(shapeMarkup).join('')}</svg>`
  );
}

/** The style sheet holding one rule per masked icon and size, made with the first. */
let maskSheet: CSSStyleSheet | null = null;
const maskClasses = new Map<string, string>();

function maskClass(name: IconName, size: number, strokeWidth: number): string {
  const key = `${name} ${size} ${strokeWidth}`;
  let found = maskClasses.get(key);
  if (found) return found;
  found = `mask-icon-${maskClasses.size}`;
  const image = `url("data:image/svg+xml,${encodeURIComponent(iconMarkup(name, strokeWidth))}")`;
  if (!maskSheet) {
    const element = document.createElement('style');
    document.head.append(element);
    maskSheet = element.sheet!;
  }
  maskSheet.insertRule(
    `.${found}{display:inline-block;flex:none;width:${size}px;height:${size}px;background-color:currentColor;mask:${image} center/100% 100% no-repeat}`,
  );
  maskClasses.set(key, found);
  return found;
}

/**
 * The icon as one element: the text colour showing through the icon's outline, its look in a
 * style rule of its own that every copy shares. For lists of hundreds of rows, each of which drew
 * an SVG tree of its own: WebKitGTK took some 80 ms more to open 500 reminders for styling their
 * bells' SVG elements, which its style sharing does not reach.
 */
export function MaskIcon({ name, className, size = 18, strokeWidth = 1.6 }: IconProps) {
  const own = maskClass(name, size, strokeWidth);
  return <span aria-hidden="true" className={className ? `${own} ${className}` : own} />;
}

/** A decorative line icon in the current text colour; the surrounding control carries the label. */
export function Icon({ name, className, size = 18, strokeWidth = 1.6 }: IconProps) {
  // Names may come from stored data (habit icons, weather codes): an unknown one draws nothing.
  const shapes: IconShape[] = entryOf(iconPaths, name) ?? [];
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={strokeWidth}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}
    >
      {shapes.map(renderShape)}
    </svg>
  );
}
