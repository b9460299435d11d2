// CSV tokenizer, forgiving the way spreadsheet exports need it to be.
//
// A double quote opens quoting wherever it stands in a field (not only at its start),
// rows of blank fields are dropped, and fields come back untrimmed. A quote that is never
// closed would swallow every row after it, so it counts as a plain character instead and
// its row is named, for the reader to flag.

const QUOTE = 34; // "
const COMMA = 44; // ,
const LF = 10;
const CR = 13;

export interface CsvRows {
  /** Each a list of field texts. */
  rows: string[][];
  /** Indexes into `rows` of the rows holding a quote that never closes. */
  unclosedQuoteRows: ReadonlySet<number>;
}

/** The rows of a CSV text. */
export function parseCsvRows(text: string): CsvRows {
  const rows: string[][] = [];
  const unclosedQuoteRows = new Set<number>();
  let row: string[] = [];
  let rowUnclosed = false;
  let field = '';
  // Start of the stretch of plain characters not yet copied into `field`.
  let start = 0;
  let i = 0;
  const n = text.length;

  const endRow = () => {
    if (row.some((f) => f.trim() !== '')) {
      if (rowUnclosed) unclosedQuoteRows.add(rows.length);
      rows.push(row);
    }
    row = [];
    rowUnclosed = false;
  };

  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      // Inside quotes: copy up to each quote; a doubled quote is one quote, a single one closes.
      let quoted = '';
      let j = i + 1;
      let closed = false;
      while (!closed) {
        const q = text.indexOf('"', j);
        if (q < 0) break;
        quoted += text.slice(j, q);
        if (text.charCodeAt(q + 1) === QUOTE) {
          quoted += '"';
          j = q + 2;
        } else {
          j = q + 1;
          closed = true;
        }
      }
      if (closed) {
        field += text.slice(start, i) + quoted;
        i = j;
        start = i;
      } else {
        // Left as it stands: the quote stays in the field and the text goes on as plain.
        rowUnclosed = true;
        i++;
      }
    } else if (c === COMMA) {
      row.push(field + text.slice(start, i));
      field = '';
      i++;
      start = i;
    } else if (c === LF || c === CR) {
      row.push(field + text.slice(start, i));
      field = '';
      endRow();
      i += c === CR && text.charCodeAt(i + 1) === LF ? 2 : 1;
      start = i;
    } else {
      i++;
    }
  }
  field += text.slice(start, n);
  if (field !== '' || row.length > 0) {
    row.push(field);
    endRow();
  }
  return { rows, unclosedQuoteRows };
}
