// CSV tokenizer, forgiving the way spreadsheet exports need it to be.
//
// A double quote opens quoting wherever it stands in a field (not only at its start),
// a quote that is never closed takes the rest of the text, rows of blank fields are
// dropped, and fields come back untrimmed.

const QUOTE = 34; // "
const COMMA = 44; // ,
const LF = 10;
const CR = 13;

/** The rows of a CSV text, each a list of field texts. */
export function parseCsvRows(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  // Start of the stretch of plain characters not yet copied into `field`.
  let start = 0;
  let i = 0;
  const n = text.length;

  const endRow = () => {
    for (const f of row) {
      if (f.trim() !== '') {
        rows.push(row);
        break;
      }
    }
    row = [];
  };

  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) {
      field += text.slice(start, i);
      // Inside quotes: copy up to each quote; a doubled quote is one quote, a single one closes.
      let j = i + 1;
      for (;;) {
        const q = text.indexOf('"', j);
        if (q < 0) {
          field += text.slice(j);
          j = n;
          break;
        }
        field += text.slice(j, q);
        if (text.charCodeAt(q + 1) === QUOTE) {
          field += '"';
          j = q + 2;
        } else {
          j = q + 1;
          break;
        }
      }
      i = j;
      start = i;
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
  return rows;
}
