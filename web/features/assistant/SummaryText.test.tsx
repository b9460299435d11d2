import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { SummaryText, summaryBlocks, type SummaryBlock } from './SummaryText';

const gap: SummaryBlock = { kind: 'gap' };
const heading = (text: string): SummaryBlock => ({ kind: 'heading', text });
const bullet = (text: string): SummaryBlock => ({ kind: 'bullet', text });
const paragraph = (text: string): SummaryBlock => ({ kind: 'paragraph', text });

describe('summaryBlocks', () => {
  it.each<[string, SummaryBlock[]]>([
    ['# 本周回顾', [heading('本周回顾')]],
    ['## 亮点与风险', [heading('亮点与风险')]],
    ['### x', [paragraph('### x')]],
    ['#x', [paragraph('#x')]],
    ['# ', [paragraph('#')]],
    ['##', [paragraph('##')]],
    ['- 完成 3 项', [bullet('完成 3 项')]],
    ['* 打卡 **5** 次', [bullet('打卡 **5** 次')]],
    ['-x', [paragraph('-x')]],
    ['*x', [paragraph('*x')]],
    ['   - 缩进的要点', [bullet('缩进的要点')]],
    ['1. 第一条', [paragraph('1. 第一条')]],
    ['# 标题\r\n- 一\r\n正文', [heading('标题'), bullet('一'), paragraph('正文')]],
    ['一\n\n\n二', [paragraph('一'), gap, gap, paragraph('二')]],
    ['只有一行 `代码`', [paragraph('只有一行 `代码`')]],
  ])('%j', (text, blocks) => {
    expect(summaryBlocks(text)).toEqual(blocks);
  });
});

describe('SummaryText', () => {
  it('draws headings, bullets and paragraphs as plain text', () => {
    const { container } = render(<SummaryText text={'# 回顾\n- <img src=x onerror=alert(1)>\n<b>粗</b>'} />);
    expect(container.querySelector('h4')).toHaveTextContent('回顾');
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('b')).toBeNull();
    expect(container).toHaveTextContent('•<img src=x onerror=alert(1)>');
    expect(container).toHaveTextContent('<b>粗</b>');
  });
});
