// The summary's small line mark-up: "# " and "## " headings, "- " and "* " bullets, empty lines
// as gaps. Everything shows as plain text; nothing in a summary is ever read as HTML.

export type SummaryBlock =
  | { kind: 'gap' }
  | { kind: 'heading'; text: string }
  | { kind: 'bullet'; text: string }
  | { kind: 'paragraph'; text: string };

export function summaryBlocks(text: string): SummaryBlock[] {
  return text.split('\n').map((raw): SummaryBlock => {
    const line = raw.trim();
    if (line === '') return { kind: 'gap' };
    if (line.startsWith('# ') || line.startsWith('## ')) return { kind: 'heading', text: line.replace(/^#+\s*/, '') };
    if (line.startsWith('- ') || line.startsWith('* ')) return { kind: 'bullet', text: line.slice(2) };
    return { kind: 'paragraph', text: line };
  });
}

export function SummaryText({ text }: { text: string }) {
  return (
    <div className="space-y-1 text-sm leading-relaxed text-slate-600" data-summary-text="">
      {summaryBlocks(text).map((block, i) => {
        switch (block.kind) {
          case 'gap':
            return <div key={i} className="h-2" aria-hidden="true" />;
          case 'heading':
            return (
              <h4 key={i} className="font-semibold text-slate-800">
                {block.text}
              </h4>
            );
          case 'bullet':
            return (
              <p key={i} className="flex gap-1.5">
                <span className="text-slate-400" aria-hidden="true">
                  •
                </span>
                <span className="min-w-0">{block.text}</span>
              </p>
            );
          default:
            return <p key={i}>{block.text}</p>;
        }
      })}
    </div>
  );
}
