import { afterEach, describe, expect, it } from 'vitest';
import { contactPickerAvailable, nextBirthdayReminderAt, parseContactBirthday, pickBirthdayContacts } from './birthdays';

afterEach(() => {
  delete (navigator as unknown as Record<string, unknown>).contacts;
});

function installPicker(picker: Record<string, unknown>) {
  Object.defineProperty(navigator, 'contacts', { value: picker, configurable: true });
}

describe('parseContactBirthday', () => {
  it.each([
    ['1990-05-20', { targetDate: '1990-05-20', yearMissing: false }],
    ['  1990-05-20 ', { targetDate: '1990-05-20', yearMissing: false }],
    ['--05-20', { targetDate: '2000-05-20', yearMissing: true }],
    ['--02-29', { targetDate: '2000-02-29', yearMissing: true }],
    // The shape alone decides: out-of-range digits pass as they are.
    ['1990-13-45', { targetDate: '1990-13-45', yearMissing: false }],
    ['--02-30', { targetDate: '2000-02-30', yearMissing: true }],
    ['1990-5-20', null],
    ['05-20', null],
    ['1990/05/20', null],
    ['', null],
  ])('%j → %j', (text, parsed) => {
    expect(parseContactBirthday(text)).toEqual(parsed);
  });
});

describe('nextBirthdayReminderAt', () => {
  const at = (y: number, m: number, d: number, h = 0, min = 0) => new Date(y, m - 1, d, h, min).getTime();
  it.each([
    ['later this year', [5, 20], new Date(2026, 0, 10), at(2026, 5, 20, 9)],
    ['today before nine', [5, 20], new Date(2026, 4, 20, 8, 59), at(2026, 5, 20, 9)],
    ['today at nine', [5, 20], new Date(2026, 4, 20, 9, 0), at(2027, 5, 20, 9)],
    ['already passed', [1, 3], new Date(2026, 4, 20), at(2027, 1, 3, 9)],
    ['29 February in a common year', [2, 29], new Date(2026, 0, 1), at(2028, 2, 29, 9)],
    ['29 February after nine in a leap year', [2, 29], new Date(2028, 1, 29, 10), at(2032, 2, 29, 9)],
  ])('%s', (_, [month, day], now, expected) => {
    expect(nextBirthdayReminderAt(month, day, now)).toBe(expected);
  });
});

describe('the contact picker', () => {
  it.each([
    ['no picker', undefined, false],
    ['a picker without a select operation', { getProperties: async () => ['name', 'birthday'] }, false],
    ['a picker that can select', { select: async () => [] }, true],
    ['a picker that can select but names no birthdays', { select: async () => [], getProperties: async () => ['name', 'tel'] }, true],
  ])('%s: available %j', async (_, picker, available) => {
    if (picker) installPicker(picker);
    expect(await contactPickerAvailable()).toBe(available);
  });

  it('takes only contacts with a name and a birthday, and nothing from a failing picker', async () => {
    installPicker({
      select: async () => [
        { name: ['  ', ' 张三 '], birthday: ['1990-05-20'] },
        { name: ['  '], birthday: ['1990-01-01'] },
        { name: ['王五'] },
        { name: ['李四'], birthday: '--05-20' },
      ],
    });
    expect(await pickBirthdayContacts()).toEqual([
      { name: '张三', birthday: '1990-05-20' },
      { name: '李四', birthday: '--05-20' },
    ]);
    installPicker({ select: async () => Promise.reject(new Error('cancelled')) });
    expect(await pickBirthdayContacts()).toEqual([]);
  });
});
