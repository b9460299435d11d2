// The weather pill of the calendar header on wide windows.
import { useDisplaySettingsStore } from '../core/stores/displaySettingsStore';
import { Icon } from '../screens/ui/Icon';
import { isStale, useWeather } from './useWeather';
import { weatherConditionOf } from './weatherCondition';
import { tomorrowText, weatherTooltip } from './weatherText';
import { WeatherGuide } from './WeatherGuide';

export function WeatherButton({ onOpenSettings }: { onOpenSettings: () => void }) {
  const showWeather = useDisplaySettingsStore((s) => s.showWeather);
  const city = useDisplaySettingsStore((s) => s.weatherCity);
  const reading = useWeather(showWeather, city);

  if (!showWeather) return null;
  if (!city) return <WeatherGuide onClick={onOpenSettings} />;
  if (!reading) return null;
  const tip = weatherTooltip(reading);
  return (
    <button
      type="button"
      className="btn btn-ghost shrink-0 gap-1.5 px-2.5 py-1.5 text-sm whitespace-nowrap"
      data-tip={tip}
      data-weather-pill=""
      onClick={onOpenSettings}
    >
      <Icon name={weatherConditionOf(reading.code).icon} size={15} className="text-amber-500" />
      <span className="font-medium tabular-nums text-slate-700">{reading.temp}°</span>
      <span className="tabular-nums text-slate-400">{tomorrowText(reading)}</span>
      {isStale(reading) ? <span className="text-xs text-slate-400">·缓存</span> : null}
    </button>
  );
}
