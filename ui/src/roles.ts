// The three device roles: the key is what packages and addresses carry, the label what people see.
export const ROLES = [
  { key: 'vesk', label: 'Vesk' },
  { key: 'corvenna', label: 'Corvenna' },
  { key: 'lumbrick', label: 'Lumbrick' },
] as const;

export type RoleKey = (typeof ROLES)[number]['key'];

export function isRoleKey(value: string): value is RoleKey {
  return ROLES.some((role) => role.key === value);
}
