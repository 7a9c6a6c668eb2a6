export type Validation = 'missing_fields' | 'invalid_email';

const kEmail = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function validateLogin(address: string, email: string, password: string): Validation | undefined {
  if (!address.trim() || !email.trim() || !password.trim()) return 'missing_fields';
  return kEmail.test(email.trim()) ? undefined : 'invalid_email';
}

// Worth asking the archive about: something like "name.it" was typed.
export function looksLikeAddress(address: string): boolean {
  return /[\p{L}\p{N}]\.\p{L}{2,}/u.test(address);
}
