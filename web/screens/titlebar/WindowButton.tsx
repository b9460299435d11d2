export interface WindowButtonProps {
  /** The light's colour. */
  color: string;
  title: string;
  glyph: string;
  onClick: () => void;
}

/** A round window button of the Mac layout; its glyph shows while the pointer is over the group. */
export function WindowButton({ color, title, glyph, onClick }: WindowButtonProps) {
  return (
    <button
      type="button"
      className="flex size-3 items-center justify-center rounded-full"
      style={{ backgroundColor: color }}
      title={title}
      aria-label={title}
      onClick={onClick}
    >
      <span className="text-[9px] leading-none font-semibold text-black/50 opacity-0 transition-opacity group-hover:opacity-100">{glyph}</span>
    </button>
  );
}
