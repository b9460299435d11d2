import type { IconName } from '../screens/ui/Icon';

export interface WeatherCondition {
  icon: Extract<IconName, 'sun' | 'partly' | 'cloud' | 'fog' | 'rain' | 'snow' | 'storm'>;
  label: string;
}

// WMO weather codes, tested in order; the first matching row wins.
const rows: ReadonlyArray<[(code: number) => boolean, WeatherCondition]> = [
  [(c) => c === 0, { icon: 'sun', label: '晴' }],
  [(c) => c === 1, { icon: 'partly', label: '晴间多云' }],
  [(c) => c === 2, { icon: 'cloud', label: '多云' }],
  [(c) => c === 3, { icon: 'cloud', label: '阴' }],
  [(c) => c === 45 || c === 48, { icon: 'fog', label: '雾' }],
  [(c) => c >= 51 && c <= 57, { icon: 'rain', label: '毛毛雨' }],
  [(c) => c >= 61 && c <= 67, { icon: 'rain', label: '雨' }],
  [(c) => c >= 71 && c <= 77, { icon: 'snow', label: '雪' }],
  [(c) => c >= 80 && c <= 82, { icon: 'rain', label: '阵雨' }],
  [(c) => c === 85 || c === 86, { icon: 'snow', label: '阵雪' }],
  [(c) => c >= 95, { icon: 'storm', label: '雷暴' }],
];

const fallback: WeatherCondition = { icon: 'cloud', label: '多云' };

export function weatherConditionOf(code: number): WeatherCondition {
  return rows.find(([matches]) => matches(code))?.[1] ?? fallback;
}
