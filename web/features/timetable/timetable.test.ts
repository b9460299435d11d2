import { describe, expect, it } from 'vitest';
import type { WeekPattern } from '../../core/db/types';
import { teachingWeek } from '../../core/domain/teachingWeek';
import { testClass } from '../../core/testing/records';
import { classToForm, findSlotClash, formToClassFields, newClassForm } from './classForm';
import { appendedPeriod, copyDefaultPeriods, defaultPeriods, periodAt, periodTimesValid } from './periods';
import { termWeeksOf } from './TimetableConfigDialog';

describe('appendedPeriod', () => {
  it('continues after the default list with a 45-minute ninth period', () => {
    expect(appendedPeriod(defaultPeriods)).toEqual({ name: '第9节', start: '19:45', end: '20:30' });
  });

  it('names by row count, so after removing 第3节 a second 第8节 follows', () => {
    const rows = copyDefaultPeriods().filter((p) => p.name !== '第3节');
    expect(appendedPeriod(rows)).toEqual({ name: '第8节', start: '19:45', end: '20:30' });
  });

  it.each([
    ['an empty list', [], { name: '第1节', start: '08:00', end: '08:45' }],
    ['a late last period', [{ name: '晚', start: '23:00', end: '23:30' }], { name: '第2节', start: '23:30', end: '23:59' }],
    ['a last period without an end', [{ name: '晚', start: '20:00', end: '' }], { name: '第2节', start: '', end: '' }],
  ])('after %s', (_case, rows, expected) => {
    expect(appendedPeriod(rows)).toEqual(expected);
  });
});

describe('periodTimesValid', () => {
  it.each([
    [[{ name: '', start: '10:00', end: '09:00' }], false],
    [[{ name: '', start: '', end: '09:00' }], false],
    [[{ name: '', start: '09:00', end: '09:00' }], false],
    [[{ name: '', start: '9:00', end: '09:45' }], false],
    [[{ name: '', start: '09:00', end: '09:45' }], true],
    [[], true],
  ])('%j → %s', (rows, valid) => {
    expect(periodTimesValid(rows)).toBe(valid);
  });
});

describe('termWeeksOf', () => {
  it.each([
    ['', 16],
    ['0', 16],
    ['abc', 16],
    ['61', 61],
    ['-1', -1],
    ['1', 1],
    ['60', 60],
  ])('%j → %d', (entry, weeks) => {
    expect(termWeeksOf(entry)).toBe(weeks);
  });
});

describe('teachingWeek for a term starting Wednesday 2025-09-03', () => {
  it.each([
    ['2025-09-01', 1],
    ['2025-09-02', 1],
    ['2025-08-31', 0],
    ['2025-12-21', 16],
    ['2025-12-22', 17],
  ])('%s lies in week %d', (day, week) => {
    const [y, m, d] = day.split('-').map(Number);
    expect(teachingWeek('2025-09-03', 16, new Date(y, m - 1, d, 12))).toBe(week);
  });
});

describe('class forms', () => {
  it('a new class starts on Monday in the first period, in the main workspace under "all"', () => {
    expect(newClassForm(defaultPeriods, 'all')).toEqual({
      id: '',
      name: '',
      weekday: 1,
      period: 1,
      startTime: '08:00',
      endTime: '08:45',
      location: '',
      teacher: '',
      color: '#0d9488',
      weekPattern: 'all',
      subAccountId: '',
    });
    expect(newClassForm(defaultPeriods, 'w1').subAccountId).toBe('w1');
  });

  it('round-trips a stored class and trims only the name', () => {
    const stored = testClass('c', { name: '  线代 ', location: ' B2 ', sub_account_id: null, week_pattern: 'odd' });
    const fields = formToClassFields(classToForm(stored));
    expect(fields).toEqual({
      name: '线代',
      weekday: 1,
      period: 3,
      start_time: '10:00',
      end_time: '10:45',
      location: ' B2 ',
      teacher: '王',
      color: '#3b82f6',
      week_pattern: 'odd',
      sub_account_id: null,
    });
    expect(formToClassFields({ ...classToForm(stored), subAccountId: 'w1' }).sub_account_id).toBe('w1');
  });

  it('periodAt counts from 1 and finds nothing beyond the list', () => {
    expect(periodAt(defaultPeriods, 3)?.start).toBe('10:00');
    expect(periodAt(defaultPeriods, 9)).toBeUndefined();
    expect(periodAt(defaultPeriods, 0)).toBeUndefined();
  });
});

describe('findSlotClash', () => {
  const slot = { weekday: 3, period: 2 };
  const form = (fields: Partial<ReturnType<typeof newClassForm>>) => ({ ...newClassForm(defaultPeriods, 'all'), ...slot, name: '新课', ...fields });

  it.each([
    ['all into an odd-week class', 'odd', {}, true],
    ['odd into an every-week class', 'all', { weekPattern: 'odd' as const }, true],
    ['odd into an odd-week class', 'odd', { weekPattern: 'odd' as const }, true],
    ['even into an odd-week class', 'odd', { weekPattern: 'even' as const }, false],
    ['a class of another workspace', 'all', { subAccountId: 'w9' }, true],
    ['the class itself', 'all', { id: 'held' }, false],
    ['other times in the same period', 'all', { startTime: '15:00', endTime: '15:30' }, true],
    ['another weekday', 'all', { weekday: 4 }, false],
    ['another period', 'all', { period: 3 }, false],
  ])('%s', (_case, heldPattern, fields, clashes) => {
    const held = testClass('held', { ...slot, week_pattern: heldPattern as WeekPattern, sub_account_id: 'w1' });
    expect(findSlotClash([testClass('other', { weekday: 1 }), held], form(fields))?.id).toBe(clashes ? 'held' : undefined);
  });

  it('names the first of several clashing classes in store order', () => {
    const classes = [testClass('odd', { ...slot, week_pattern: 'odd' }), testClass('even', { ...slot, week_pattern: 'even' })];
    expect(findSlotClash(classes, form({}))?.id).toBe('odd');
  });
});
