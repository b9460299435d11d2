// Birthdays from the system's contact picker, which only some hosts offer: what is asked of
// the picker, how its birthday texts are read, and when the yearly reminder first rings.

export interface BirthdayContact {
  name: string;
  birthday: string;
}

export interface ParsedBirthday {
  targetDate: string;
  yearMissing: boolean;
}

interface ContactsManager {
  getProperties?: () => Promise<string[]>;
  select?: (properties: string[], options: { multiple: boolean }) => Promise<Array<Record<string, unknown>>>;
}

function contactsManager(): ContactsManager | null {
  const contacts = (navigator as Navigator & { contacts?: ContactsManager }).contacts;
  return contacts && typeof contacts.select === 'function' ? contacts : null;
}

/**
 * Whether the platform's picker can deliver names and birthdays. A picker that offers a
 * select operation but not the birthday property would only ever come back empty.
 */
export async function contactPickerAvailable(): Promise<boolean> {
  try {
    const contacts = contactsManager();
    if (!contacts || typeof contacts.getProperties !== 'function') return false;
    const properties = await contacts.getProperties();
    return properties.includes('name') && properties.includes('birthday');
  } catch {
    return false;
  }
}

function firstText(value: unknown): string {
  const list = Array.isArray(value) ? value : [value];
  for (const item of list) {
    if (typeof item === 'string' && item.trim() !== '') return item.trim();
  }
  return '';
}

/** The contacts the user picked that carry both a name and a birthday; empty on any failure. */
export async function pickBirthdayContacts(): Promise<BirthdayContact[]> {
  try {
    const contacts = contactsManager();
    if (!contacts?.select) return [];
    const picked = (await contacts.select(['name', 'birthday'], { multiple: true })) ?? [];
    const out: BirthdayContact[] = [];
    for (const contact of picked) {
      const name = firstText(contact.name);
      const birthday = firstText(contact.birthday);
      if (name !== '' && birthday !== '') out.push({ name, birthday });
    }
    return out;
  } catch {
    return [];
  }
}

function isRealDate(year: number, month: number, day: number): boolean {
  const date = new Date(year, month - 1, day);
  return date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
}

/** "YYYY-MM-DD", or "--MM-DD" without a year (kept in the leap year 2000); null otherwise. */
export function parseContactBirthday(text: string): ParsedBirthday | null {
  const trimmed = text.trim();
  const full = /^(\d{4})-(\d{2})-(\d{2})$/.exec(trimmed);
  if (full) {
    return isRealDate(Number(full[1]), Number(full[2]), Number(full[3])) ? { targetDate: trimmed, yearMissing: false } : null;
  }
  const partial = /^--(\d{2})-(\d{2})$/.exec(trimmed);
  if (partial && isRealDate(2000, Number(partial[1]), Number(partial[2]))) {
    return { targetDate: `2000-${partial[1]}-${partial[2]}`, yearMissing: true };
  }
  return null;
}

const isLeapDay = (month: number, day: number) => month === 2 && day === 29;

/** The next 09:00 local on the birthday; 29 February only in years divisible by 4. */
export function nextBirthdayReminderAt(month: number, day: number, now: Date = new Date()): number {
  let year = now.getFullYear();
  if (isLeapDay(month, day) && year % 4 !== 0) year += 4 - (year % 4);
  let candidate = new Date(year, month - 1, day, 9, 0, 0, 0);
  if (candidate.getTime() <= now.getTime()) {
    year += isLeapDay(month, day) ? 4 : 1;
    candidate = new Date(year, month - 1, day, 9, 0, 0, 0);
  }
  return candidate.getTime();
}
