import { describe, expect, it } from 'vitest';
import { countTags, emptyTaskFilter, isFilterActive, matchesTaskFilter, type TaskFilter } from './taskFilter';

type T = { tags?: string[]; priority?: string; completed?: boolean };

describe('matchesTaskFilter', () => {
  const filter = (over: Partial<TaskFilter>): TaskFilter => ({ ...emptyTaskFilter, ...over });

  it.each<[string, Partial<TaskFilter>, T, boolean]>([
    ['the empty filter passes an open task', {}, { completed: false }, true],
    ['the empty filter passes a completed task', {}, { completed: true, tags: ['x'], priority: 'high' }, true],
    ['any chosen tag is enough', { tags: ['a', 'b'] }, { tags: ['b'] }, true],
    ['no chosen tag fails', { tags: ['a', 'b'] }, { tags: ['c'] }, false],
    ['a task without tags fails a tag filter', { tags: ['a'] }, {}, false],
    ['a chosen priority passes', { priorities: ['high', 'low'] }, { priority: 'low' }, true],
    ['no priority fails a priority filter', { priorities: ['high'] }, { priority: '' }, false],
    ['"done" passes completed tasks', { completion: 'done' }, { completed: true }, true],
    ['"done" fails open tasks', { completion: 'done' }, { completed: false }, false],
    ['"undone" fails completed tasks', { completion: 'undone' }, { completed: true }, false],
    ['"undone" passes open tasks', { completion: 'undone' }, {}, true],
    ['all parts must hold', { tags: ['a'], priorities: ['high'], completion: 'undone' }, { tags: ['a'], priority: 'high', completed: true }, false],
    ['all parts holding passes', { tags: ['a'], priorities: ['high'], completion: 'done' }, { tags: ['a'], priority: 'high', completed: true }, true],
  ])('%s', (_name, f, task, passes) => {
    expect(matchesTaskFilter(task, filter(f))).toBe(passes);
  });

  it('isFilterActive sees any part', () => {
    expect(isFilterActive(emptyTaskFilter)).toBe(false);
    expect(isFilterActive(filter({ tags: ['a'] }))).toBe(true);
    expect(isFilterActive(filter({ priorities: ['low'] }))).toBe(true);
    expect(isFilterActive(filter({ completion: 'undone' }))).toBe(true);
  });
});

describe('countTags', () => {
  it('counts most used first, ties in locale order', () => {
    expect(countTags([{ tags: ['x', 'y'] }, { tags: ['y'] }, { tags: [] }])).toEqual([
      { tag: 'y', count: 2 },
      { tag: 'x', count: 1 },
    ]);
    expect(countTags([{ tags: ['b', 'a'] }, {}, { tags: ['c'] }]).map((t) => t.tag)).toEqual(['a', 'b', 'c']);
  });
});
