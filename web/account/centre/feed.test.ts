import { describe, expect, it } from 'vitest';
import { feedUrl, maskedToken } from '../../core/api/feed';

describe('the feed link', () => {
  it.each([
    ['http://127.0.0.1:8787/api/v1', 'http://127.0.0.1:8787/api/v1/feed/tok123.ics'],
    ['http://127.0.0.1:8787/api/v1/', 'http://127.0.0.1:8787/api/v1/feed/tok123.ics'],
    ['https://cal.example.com/base/api/v1', 'https://cal.example.com/base/api/v1/feed/tok123.ics'],
    ['/api/v1', `${window.location.origin}/api/v1/feed/tok123.ics`],
  ])('from the API base %j is %j', (base, link) => {
    expect(feedUrl('tok123', base)).toBe(link);
  });

  it.each([
    ['abcdefghijklmnopqrstuvwxyz012345', 'abcd************************2345'],
    ['abcdefgh', 'abcd************************efgh'],
    ['abcdef', 'abcd************************cdef'],
  ])('masks %j as %j', (token, masked) => {
    expect(maskedToken(token)).toBe(masked);
  });
});
