// What the sign-in forms accept before anything is sent.

/** Something@domain.tld with no white space and a single "@". */
export const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** At least 8 characters, among them an ASCII letter and a digit. */
export const passwordPattern = /^(?=.*[A-Za-z])(?=.*\d).{8,}$/;

/** The server refuses longer passwords; the fields stop there. */
export const PASSWORD_MAX_LENGTH = 128;

const SIX_DIGITS = /^\d{6}$/;

export function isEmail(text: string): boolean {
  return emailPattern.test(text.trim());
}

export function isNewPassword(text: string): boolean {
  return passwordPattern.test(text);
}

export function isSixDigitCode(text: string): boolean {
  return SIX_DIGITS.test(text.trim());
}

/** What a code field keeps of typed or pasted text: the digits, at most six. */
export function codeDigits(text: string): string {
  return text.replace(/[^0-9]/g, '').slice(0, 6);
}
