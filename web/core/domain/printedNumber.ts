// A number as the sync server writes it back: the server reads the page's JSON text and stores
// each record as its JSON library prints it, which is not always the text the page sent. An
// integer the server's 64-bit integers hold keeps its digits; any other number is read as a
// double and printed by the library's Grisu2 (shortest digits in most cases, one or two more in
// some), fixed-point between 1e-5 and 1e15 and with an exponent of at least two digits beyond:
// 1e-7 comes back as "1e-07", 2 ** 64 as "1.8446744073709552e+19", 1e20 as "1e+20". The record's
// size the server bounds is the size of that print, so the rule book counts it the same way.

const U64 = (1n << 64n) - 1n;

/** A double's binary significand and exponent: f × 2^e. */
interface Diy {
  f: bigint;
  e: number;
}

// 10^k for k = -300, -292, …, 324 as 64-bit significands and binary exponents, as the library holds them.
const CACHED_POWERS: ReadonlyArray<readonly [bigint, number, number]> = [
  [0xab70fe17c79ac6can, -1060, -300], [0xff77b1fcbebcdc4fn, -1034, -292], [0xbe5691ef416bd60cn, -1007, -284],
  [0x8dd01fad907ffc3cn, -980, -276], [0xd3515c2831559a83n, -954, -268], [0x9d71ac8fada6c9b5n, -927, -260],
  [0xea9c227723ee8bcbn, -901, -252], [0xaecc49914078536dn, -874, -244], [0x823c12795db6ce57n, -847, -236],
  [0xc21094364dfb5637n, -821, -228], [0x9096ea6f3848984fn, -794, -220], [0xd77485cb25823ac7n, -768, -212],
  [0xa086cfcd97bf97f4n, -741, -204], [0xef340a98172aace5n, -715, -196], [0xb23867fb2a35b28en, -688, -188],
  [0x84c8d4dfd2c63f3bn, -661, -180], [0xc5dd44271ad3cdban, -635, -172], [0x936b9fcebb25c996n, -608, -164],
  [0xdbac6c247d62a584n, -582, -156], [0xa3ab66580d5fdaf6n, -555, -148], [0xf3e2f893dec3f126n, -529, -140],
  [0xb5b5ada8aaff80b8n, -502, -132], [0x87625f056c7c4a8bn, -475, -124], [0xc9bcff6034c13053n, -449, -116],
  [0x964e858c91ba2655n, -422, -108], [0xdff9772470297ebdn, -396, -100], [0xa6dfbd9fb8e5b88fn, -369, -92],
  [0xf8a95fcf88747d94n, -343, -84], [0xb94470938fa89bcfn, -316, -76], [0x8a08f0f8bf0f156bn, -289, -68],
  [0xcdb02555653131b6n, -263, -60], [0x993fe2c6d07b7facn, -236, -52], [0xe45c10c42a2b3b06n, -210, -44],
  [0xaa242499697392d3n, -183, -36], [0xfd87b5f28300ca0en, -157, -28], [0xbce5086492111aebn, -130, -20],
  [0x8cbccc096f5088ccn, -103, -12], [0xd1b71758e219652cn, -77, -4], [0x9c40000000000000n, -50, 4],
  [0xe8d4a51000000000n, -24, 12], [0xad78ebc5ac620000n, 3, 20], [0x813f3978f8940984n, 30, 28],
  [0xc097ce7bc90715b3n, 56, 36], [0x8f7e32ce7bea5c70n, 83, 44], [0xd5d238a4abe98068n, 109, 52],
  [0x9f4f2726179a2245n, 136, 60], [0xed63a231d4c4fb27n, 162, 68], [0xb0de65388cc8ada8n, 189, 76],
  [0x83c7088e1aab65dbn, 216, 84], [0xc45d1df942711d9an, 242, 92], [0x924d692ca61be758n, 269, 100],
  [0xda01ee641a708dean, 295, 108], [0xa26da3999aef774an, 322, 116], [0xf209787bb47d6b85n, 348, 124],
  [0xb454e4a179dd1877n, 375, 132], [0x865b86925b9bc5c2n, 402, 140], [0xc83553c5c8965d3dn, 428, 148],
  [0x952ab45cfa97a0b3n, 455, 156], [0xde469fbd99a05fe3n, 481, 164], [0xa59bc234db398c25n, 508, 172],
  [0xf6c69a72a3989f5cn, 534, 180], [0xb7dcbf5354e9becen, 561, 188], [0x88fcf317f22241e2n, 588, 196],
  [0xcc20ce9bd35c78a5n, 614, 204], [0x98165af37b2153dfn, 641, 212], [0xe2a0b5dc971f303an, 667, 220],
  [0xa8d9d1535ce3b396n, 694, 228], [0xfb9b7cd9a4a7443cn, 720, 236], [0xbb764c4ca7a44410n, 747, 244],
  [0x8bab8eefb6409c1an, 774, 252], [0xd01fef10a657842cn, 800, 260], [0x9b10a4e5e9913129n, 827, 268],
  [0xe7109bfba19c0c9dn, 853, 276], [0xac2820d9623bf429n, 880, 284], [0x80444b5e7aa7cf85n, 907, 292],
  [0xbf21e44003acdd2dn, 933, 300], [0x8e679c2f5e44ff8fn, 960, 308], [0xd433179d9c8cb841n, 986, 316],
  [0x9e19db92b4e31ba9n, 1013, 324],
];

const ALPHA = -60;

/** The upper 64 bits of the 128-bit product, rounded (ties up). */
function mul(x: Diy, y: Diy): Diy {
  return { f: (x.f * y.f + (1n << 63n)) >> 64n, e: x.e + y.e + 64 };
}

function normalize(x: Diy): Diy {
  let { f, e } = x;
  while (f >> 63n === 0n) {
    f <<= 1n;
    e--;
  }
  return { f, e };
}

/** The double's value and the two boundaries halfway to its neighbours, normalised alike. */
function boundaries(value: number): { w: Diy; minus: Diy; plus: Diy } {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, value);
  const bits = view.getBigUint64(0);
  const E = Number(bits >> 52n);
  const F = bits & ((1n << 52n) - 1n);
  const v: Diy = E === 0 ? { f: F, e: 1 - 1075 } : { f: F + (1n << 52n), e: E - 1075 };
  const lowerCloser = F === 0n && E > 1;
  const plus = normalize({ f: 2n * v.f + 1n, e: v.e - 1 });
  const mMinus: Diy = lowerCloser ? { f: 4n * v.f - 1n, e: v.e - 2 } : { f: 2n * v.f - 1n, e: v.e - 1 };
  const minus: Diy = { f: mMinus.f << BigInt(mMinus.e - plus.e), e: plus.e };
  return { w: normalize(v), minus, plus };
}

function cachedPower(e: number): { c: Diy; k: number } {
  const f = ALPHA - e - 1;
  const k = Math.trunc((f * 78913) / (1 << 18)) + (f > 0 ? 1 : 0);
  const index = Math.trunc((300 + k + 7) / 8);
  const [cf, ce, ck] = CACHED_POWERS[index];
  return { c: { f: cf, e: ce }, k: ck };
}

function round(digits: number[], dist: bigint, delta: bigint, rest: bigint, tenK: bigint): void {
  while (rest < dist && delta - rest >= tenK && (rest + tenK < dist || dist - rest > rest + tenK - dist)) {
    digits[digits.length - 1]--;
    rest += tenK;
  }
}

/** The digits Grisu2 gives for a positive finite double, and the power of ten after them. */
function grisu2(value: number): { digits: number[]; exponent: number } {
  const b = boundaries(value);
  const { c, k } = cachedPower(b.plus.e);
  const w = mul(b.w, c);
  const wMinus = mul(b.minus, c);
  const wPlus = mul(b.plus, c);
  const minusF = wMinus.f + 1n;
  const plusF = wPlus.f - 1n;
  const e = wPlus.e;
  let exponent = -k;
  let delta = plusF - minusF;
  let dist = plusF - w.f;
  const shift = BigInt(-e);
  const one = 1n << shift;
  let p1 = Number(plusF >> shift);
  let p2 = plusF & (one - 1n);
  const digits: number[] = [];
  let pow10 = 1;
  let n = 1;
  while (pow10 * 10 <= p1 && n < 10) {
    pow10 *= 10;
    n++;
  }
  while (n > 0) {
    digits.push(Math.floor(p1 / pow10));
    p1 %= pow10;
    n--;
    const rest = (BigInt(p1) << shift) + p2;
    if (rest <= delta) {
      exponent += n;
      round(digits, dist, delta, rest, BigInt(pow10) << shift);
      return { digits, exponent };
    }
    pow10 = Math.floor(pow10 / 10);
  }
  let m = 0;
  for (;;) {
    p2 = (p2 * 10n) & U64;
    digits.push(Number(p2 >> shift));
    p2 &= one - 1n;
    m++;
    delta = (delta * 10n) & U64;
    dist = (dist * 10n) & U64;
    if (p2 <= delta) break;
  }
  exponent -= m;
  round(digits, dist, delta, p2, one);
  return { digits, exponent };
}

/** The library's layout of digits × 10^exponent: fixed-point within 1e-5 to 1e15, else d.dde±XX. */
function layout(digits: number[], exponent: number): string {
  const text = digits.join('');
  const k = digits.length;
  const n = k + exponent;
  if (k <= n && n <= 15) return `${text}${'0'.repeat(n - k)}.0`;
  if (0 < n && n <= 15) return `${text.slice(0, n)}.${text.slice(n)}`;
  if (-4 < n && n <= 0) return `0.${'0'.repeat(-n)}${text}`;
  const e = n - 1;
  const mantissa = k === 1 ? text : `${text[0]}.${text.slice(1)}`;
  return `${mantissa}e${e < 0 ? '-' : '+'}${String(Math.abs(e)).padStart(2, '0')}`;
}

const TWO_63 = 2 ** 63;

/**
 * Whether the server reads the JSON text of an integer as one of its 64-bit integers (from −2^63
 * to 2^64 − 1). It reads the digits the page writes, which past 2^53 are the shortest that name the
 * double, zeros after them: 2^64 is written 18446744073709552000, past the last 64-bit integer,
 * and −2^63 is written −9223372036854776000, below the first.
 */
function readAsInteger(text: string): boolean {
  if (/[.e]/.test(text)) return false;
  const read = BigInt(text);
  return read >= -(1n << 63n) && read <= U64;
}

/**
 * The text the sync server stores `value` as, where the page sends it as JSON text: the same
 * digits for an integer it reads into its 64-bit integers, "null" for what JSON has no number
 * for, else the library's print of the double.
 */
export function printedNumber(value: number): string {
  const sent = JSON.stringify(value);
  if (!Number.isFinite(value) || (Number.isInteger(value) && (Math.abs(value) < TWO_63 || readAsInteger(sent)))) return sent;
  const { digits, exponent } = grisu2(Math.abs(value));
  return `${value < 0 ? '-' : ''}${layout(digits, exponent)}`;
}
