// Official rest days and make-up working days (调休) as announced for each year.
// Years without a table carry no marks.
import { formatYmd } from './dates';
import { entryOf } from './lookup';

export interface HolidayYear {
  year: number;
  /** YYYY-MM-DD to the holiday's name. */
  rest: Record<string, string>;
  /** YYYY-MM-DD to "补班". */
  work: Record<string, string>;
}

export interface HolidayMark {
  kind: 'rest' | 'work';
  name: string;
}

const WORK_NAME = '补班';

interface YearSource {
  year: number;
  /** Name, first day and last day as MM-DD, both included. */
  rest: ReadonlyArray<readonly [string, string, string]>;
  /** Make-up working days as MM-DD. */
  work: readonly string[];
}

const sources: readonly YearSource[] = [
  {
    year: 2026,
    rest: [
      ['元旦', '01-01', '01-03'],
      ['春节', '02-15', '02-23'],
      ['清明节', '04-04', '04-06'],
      ['劳动节', '05-01', '05-05'],
      ['端午节', '06-19', '06-21'],
      ['中秋节', '09-25', '09-27'],
      ['国庆节', '10-01', '10-07'],
    ],
    work: ['01-04', '02-14', '02-28', '05-09', '09-20', '10-10'],
  },
  {
    year: 2025,
    rest: [
      ['元旦', '01-01', '01-01'],
      ['春节', '01-28', '02-04'],
      ['清明节', '04-04', '04-06'],
      ['劳动节', '05-01', '05-05'],
      ['端午节', '05-31', '06-02'],
      ['国庆节·中秋', '10-01', '10-08'],
    ],
    work: ['01-26', '02-08', '04-27', '09-28', '10-11'],
  },
];

function buildYear(src: YearSource): HolidayYear {
  const rest: Record<string, string> = {};
  for (const [name, from, to] of src.rest) {
    const [fm, fd] = from.split('-').map(Number);
    const [tm, td] = to.split('-').map(Number);
    const last = new Date(src.year, tm - 1, td);
    // Local dates, one calendar day at a time, so a daylight-saving change never
    // skips or repeats a day.
    for (let d = new Date(src.year, fm - 1, fd); d <= last; d = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)) {
      rest[formatYmd(d)] = name;
    }
  }
  const work: Record<string, string> = {};
  for (const md of src.work) work[`${src.year}-${md}`] = WORK_NAME;
  return { year: src.year, rest, work };
}

export const holidayYears: readonly HolidayYear[] = sources.map(buildYear);

const byYear = new Map(holidayYears.map((h) => [h.year, h]));

/** The rest or make-up mark of a YYYY-MM-DD day, or null. */
export function getHolidayMark(ymd: string): HolidayMark | null {
  const table = byYear.get(Number(ymd.slice(0, 4)));
  if (!table) return null;
  const rest = entryOf(table.rest, ymd);
  if (rest !== undefined) return { kind: 'rest', name: rest };
  const work = entryOf(table.work, ymd);
  if (work !== undefined) return { kind: 'work', name: work };
  return null;
}
