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
  select?: (properties: string[], options: { multiple: boolean }) => Promise<Array<Record<string, unknown>>>;
}

function contactsManager(): ContactsManager | null {
  const contacts = (navigator as Navigator & { contacts?: ContactsManager }).contacts;
  return contacts && typeof contacts.select === 'function' ? contacts : null;
}

/**
 * Whether the platform offers a picker that can select contacts. Its list of properties is not
 * asked: hosts that deliver birthdays do not all name them there.
 */
export async function contactPickerAvailable(): Promise<boolean> {
  try {
    return contactsManager() !== null;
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

/**
 * "YYYY-MM-DD", or "--MM-DD" without a year (kept in the leap year 2000, so 29 February stays a
 * date); null otherwise. Only the shape is read: the digits are taken as the picker gave them.
 */
export function parseContactBirthday(text: string): ParsedBirthday | null {
  const trimmed = text.trim();
  if (/^\d{4}-\d{2}-\d{2}$/.test(trimmed)) return { targetDate: trimmed, yearMissing: false };
  const partial = /^--(\d{2})-(\d{2})$/.exec(trimmed);
  return partial ? { targetDate: `2000-${partial[1]}-${partial[2]}`, yearMissing: true } : null;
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
