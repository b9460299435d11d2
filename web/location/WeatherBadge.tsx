// The two-line weather badge at the head of the mobile agenda.
import { Icon } from '../screens/ui/Icon';
import { ShownWeather } from './ShownWeather';
import { isStale } from './useWeather';
import { weatherConditionOf } from './weatherCondition';
import { tomorrowText } from './weatherText';

export function WeatherBadge({ onOpenSettings }: { onOpenSettings: () => void }) {
  return (
    <ShownWeather onOpenSettings={onOpenSettings}>
      {(reading, city, tip) => (
        <button
          type="button"
          className="flex min-w-0 flex-col items-end rounded-xl px-2 py-1 text-right transition-colors hover:bg-slate-100"
          title={tip}
          data-weather-badge=""
          onClick={onOpenSettings}
        >
          <span className="flex items-center gap-1.5">
            <Icon name={weatherConditionOf(reading.code).icon} size={16} className="text-amber-500" />
            <span className="text-2xl font-semibold leading-none tabular-nums text-slate-800">{reading.temp}°</span>
          </span>
          <span className="mt-1 max-w-full truncate text-xs text-slate-500">
            {city.name} · {tomorrowText(reading)}
            {isStale(reading) ? <span className="ml-0.5 text-[10px]">·缓存</span> : null}
          </span>
        </button>
      )}
    </ShownWeather>
  );
}
