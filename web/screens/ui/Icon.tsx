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
