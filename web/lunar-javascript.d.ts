// lunar-javascript ships no type declarations; the almanac facade types what it uses.
declare module 'lunar-javascript';
