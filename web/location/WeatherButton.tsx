// The weather pill of the calendar header on wide windows.
import { Icon } from '../screens/ui/Icon';
import { ShownWeather } from './ShownWeather';
import { isStale } from './useWeather';
import { weatherConditionOf } from './weatherCondition';
import { tomorrowText } from './weatherText';

export function WeatherButton({ onOpenSettings }: { onOpenSettings: () => void }) {
  return (
    <ShownWeather onOpenSettings={onOpenSettings}>
      {(reading, _city, tip) => (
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
      )}
    </ShownWeather>
  );
}
