import { weatherConditionOf } from './weatherCondition';
import type { WeatherReading } from './weatherClient';

/** "现在 晴 21°C · 明天 多云". */
export function weatherTooltip(reading: WeatherReading): string {
  return `现在 ${weatherConditionOf(reading.code).label} ${reading.temp}°C · 明天 ${weatherConditionOf(reading.tomorrowCode).label}`;
}

/** "明 25°↙18°". */
export function tomorrowText(reading: WeatherReading): string {
  return `明 ${reading.tomorrowMax}°↙${reading.tomorrowMin}°`;
}
