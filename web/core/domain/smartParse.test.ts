import { describe, expect, it } from 'vitest';
import { parseChineseNumber, parseSmartDateTime } from './smartParse';

// Wednesday 12 March 2025, 10:00.
const now = new Date(2025, 2, 12, 10, 0, 0);

describe('parseSmartDateTime', () => {
  it.each([
    ['2025年3月15日开会', '2025-03-15', undefined, '开会', '3月15日'],
    ['2025/03/15开会', '2025-03-15', undefined, '开会', '3月15日'],
    ['2026.1.1 上午9点', '2026-01-01', '09:00', '', '1月1日 09:00'],
    ['3月15号开会', '2025-03-15', undefined, '开会', '3月15日'],
    ['1月5日体检', '2025-01-05', undefined, '体检', '1月5日'],
    ['3天后交报告', '2025-03-15', undefined, '交报告', '3月15日'],
    ['十天后', '2025-03-22', undefined, '', '3月22日'],
    ['大后天去医院', '2025-03-15', undefined, '去医院', '3月15日'],
    ['明天下午3点开会', '2025-03-13', '15:00', '开会', '3月13日 15:00'],
    ['周五开会', '2025-03-14', undefined, '开会', '3月14日'],
    ['周一开会', '2025-03-17', undefined, '开会', '3月17日'],
    ['周三', '2025-03-12', undefined, '', '3月12日'],
    ['下周三', '2025-03-19', undefined, '', '3月19日'],
    ['礼拜天', '2025-03-16', undefined, '', '3月16日'],
    ['每周三开会', '2025-03-12', undefined, '每开会', '3月12日'],
    ['买菜0315', '2025-03-15', undefined, '买菜', '3月15日'],
    ['1030开会', '2025-10-30', undefined, '开会', '10月30日'],
    ['9:05晨会', undefined, '09:05', '晨会', '09:05'],
    ['晚上12点', undefined, '00:00', '', '00:00'],
    ['中午1点', undefined, '13:00', '', '13:00'],
    ['下午三点半', undefined, '15:30', '', '15:30'],
    ['上午10点15分', undefined, '10:15', '', '10:15'],
    ['3月5日 晚上7点半 聚餐', '2025-03-05', '19:30', '聚餐', '3月5日 19:30'],
    // further forms and edges
    ['2024-02-29 体检', '2024-02-29', undefined, '体检', '2月29日'],
    ['后天 交作业', '2025-03-14', undefined, '交作业', '3月14日'],
    ['今天 写周报', '2025-03-12', undefined, '写周报', '3月12日'],
    ['星期日爬山', '2025-03-16', undefined, '爬山', '3月16日'],
    ['下周一例会', '2025-03-17', undefined, '例会', '3月17日'],
    ['二十三天后', '2025-04-04', undefined, '', '4月4日'],
    ['365天后', '2026-03-12', undefined, '', '3月12日'],
    ['会议 315 室', '2025-03-15', undefined, '会议 室', '3月15日'],
    ['晚8点看电影', undefined, '20:00', '看电影', '20:00'],
    ['早上7点跑步', undefined, '07:00', '跑步', '07:00'],
    ['凌晨两点', undefined, '02:00', '', '02:00'],
    ['傍晚6点散步', undefined, '18:00', '散步', '18:00'],
    ['中午12点', undefined, '12:00', '', '12:00'],
    ['23:59 收尾', undefined, '23:59', '收尾', '23:59'],
    ['8点05分', undefined, '08:05', '', '08:05'],
    ['8点5分', undefined, '08:05', '', '08:05'],
    ['下午两点二十', undefined, '14:20', '', '14:20'],
    ['明天\u3000\u3000买菜\u00a0 去超市', '2025-03-13', undefined, '买菜 去超市', '3月13日'],
    ['后天大后天', '2025-03-14', undefined, '大后天', '3月14日'],
  ])('%s', (input, date, time, remainder, label) => {
    const result = parseSmartDateTime(input, now);
    expect(result).toEqual({ ...(date && { date }), ...(time && { time }), remainder, label });
  });

  it.each([
    '2025年2月30日',
    '2月29日',
    '0天后',
    '366天后',
    '2025 0315',
    '二十四点',
    '25点',
    '7：30',
    '三月五日',
    '   ',
    '\u3000\t',
    '',
    '24:00',
    '3点60分',
    '3点75',
    '3点999分',
    '买菜',
    '0230',
  ])('recognises nothing in %j', (input) => {
    expect(parseSmartDateTime(input, now)).toEqual({ remainder: input, label: '' });
  });

  it('uses the past day of a date phrase as it stands', () => {
    expect(parseSmartDateTime('1月1号', now).date).toBe('2025-01-01');
  });
});

describe('parseChineseNumber', () => {
  it.each([
    ['15', 15],
    ['007', 7],
    ['十', 10],
    ['十五', 15],
    ['二十', 20],
    ['二十三', 23],
    ['两', 2],
    ['二五', 25],
    ['零', 0],
    ['一二三', null],
    ['十十', null],
    ['', null],
    ['3五', null],
  ])('%s is %s', (text, value) => {
    expect(parseChineseNumber(text)).toBe(value);
  });
});
