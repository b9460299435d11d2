// Origins of the sync server and the two outside services. Vite injects them from
// config/hosts.env at build time; the fallbacks serve only unit tests, which run without it.
export const SYNC_SERVER_ORIGIN: string = import.meta.env.VITE_SYNC_SERVER_ORIGIN ?? 'http://127.0.0.1:8787';
export const WEATHER_ORIGIN: string = import.meta.env.VITE_WEATHER_ORIGIN ?? 'https://api.open-meteo.com';
export const IP_GEOLOCATION_ORIGIN: string = import.meta.env.VITE_IP_GEOLOCATION_ORIGIN ?? 'https://ipwho.is';
