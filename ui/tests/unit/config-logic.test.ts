import { describe, expect, it } from 'vitest';
import {
  confirmHint,
  confirmedChoice,
  defaultVersion,
  factoryQuery,
  matchingPackage,
  packageChoice,
  syncQuery,
  versionsFor,
  type ConfigState,
} from '../../src/config/logic';
import { portLabel } from '../../src/ports/list';
import type { FirmwareInfo } from '../../src/records';

const pkg = (env: string, version: string, path = `fw/${env}/${version}`): FirmwareInfo => ({ env, version, path });

describe('versionsFor', () => {
  it.each([
    ['no role chosen', null, [pkg('vesk', '1.0')], []],
    ['textual, not numeric, order', 'vesk', [pkg('vesk', '1.9.0'), pkg('vesk', '1.10.0')], ['1.10.0', '1.9.0']],
    ['2.0 before 10.0', 'vesk', [pkg('vesk', '10.0'), pkg('vesk', '2.0')], ['10.0', '2.0']],
    ['code-unit order puts capitals first', 'vesk', [pkg('vesk', 'b'), pkg('vesk', 'B'), pkg('vesk', 'a')], ['B', 'a', 'b']],
    ['case-insensitive env, no duplicates', 'vesk', [pkg('VESK', '1.0'), pkg('vesk', '1.0'), pkg('Vesk', '0.9')], ['0.9', '1.0']],
    ['other roles and unknown envs left out', 'corvenna', [pkg('vesk', '1.0'), pkg('corvenna-x', '2.0'), pkg('Corvenna', '3.0')], ['3.0']],
    ['role without packages', 'lumbrick', [pkg('vesk', '1.0')], []],
  ] as const)('%s', (_, role, packages, expected) => {
    expect(versionsFor(role, packages)).toEqual(expected);
  });

  it('skips entries that do not look like packages', () => {
    const odd = [null, { env: 5, version: '1' }, { env: 'vesk' }, pkg('vesk', '2.0')] as unknown as FirmwareInfo[];
    expect(versionsFor('vesk', odd)).toEqual(['2.0']);
  });
});

describe('defaultVersion', () => {
  it.each([
    ['empty list clears the choice', '2.0', [], ''],
    ['nothing chosen takes the first', '', ['1.0', '2.0'], '1.0'],
    ['a listed choice stays', '2.0', ['1.0', '2.0'], '2.0'],
    ['an unlisted choice moves to the first', '3.0', ['1.0', '2.0'], '1.0'],
  ] as const)('%s', (_, current, versions, expected) => {
    expect(defaultVersion(current, versions)).toBe(expected);
  });
});

describe('matchingPackage', () => {
  const packages = [pkg('VESK', '1.0', 'upper'), pkg('vesk', '1.0', 'lower'), pkg('vesk', '1.0.0', 'longer')];

  it('takes the first package in list order across letter cases', () => {
    expect(matchingPackage('vesk', '1.0', packages)?.path).toBe('upper');
  });

  it('compares the version exactly', () => {
    expect(matchingPackage('vesk', '1.0.0', packages)?.path).toBe('longer');
    expect(matchingPackage('vesk', '1', packages)).toBeUndefined();
  });

  it('needs a role and a version', () => {
    expect(matchingPackage(null, '1.0', packages)).toBeUndefined();
    expect(matchingPackage('vesk', '', packages)).toBeUndefined();
  });
});

describe('portLabel', () => {
  it.each([
    ['description first', { description: 'CP2102', manufacturer: 'Silicon Labs', port_type: 'USB' }, 'COM3 - CP2102'],
    ['empty description falls to manufacturer', { description: '', manufacturer: 'wch.cn', port_type: 'USB' }, 'COM3 - wch.cn'],
    ['neither: port type', { description: null, manufacturer: null, port_type: 'USB' }, 'COM3 - USB'],
    ['nothing at all', {}, 'COM3 - '],
  ])('%s', (_, fields, expected) => {
    expect(portLabel({ port_name: 'COM3', ...fields })).toBe(expected);
  });
});

describe('syncQuery and confirmedChoice', () => {
  const base: ConfigState = {
    role: 'corvenna',
    version: '2.0',
    port: 'COM3',
    includeLittleFS: false,
    packages: [pkg('Corvenna', '2.0', 'C:\\Program Files\\固件\\corvenna 2.0*~')],
  };

  it('builds the five parameters, form-urlencoded, in order', () => {
    const choice = confirmedChoice(base)!;
    expect(syncQuery(choice)).toBe(
      'env=corvenna&version=2.0&port=COM3' +
        '&firmwarePath=C%3A%5CProgram+Files%5C%E5%9B%BA%E4%BB%B6%5Ccorvenna+2.0*%7E&includeLittleFS=0',
    );
    expect(syncQuery({ ...choice, includeLittleFS: true })).toMatch(/&includeLittleFS=1$/);
  });

  it('adds the flasher last, and only when one was chosen', () => {
    const plain = syncQuery(confirmedChoice(base)!);
    expect(syncQuery(confirmedChoice({ ...base, flasher: 'espflash' })!)).toBe(`${plain}&flasher=espflash`);
    expect(factoryQuery(packageChoice({ ...base, flasher: 'built-in' })!)).toMatch(/&includeLittleFS=0&flasher=built-in$/);
  });

  it('hands over the role key, not the package env text', () => {
    expect(confirmedChoice(base)?.env).toBe('corvenna');
  });

  it.each([
    ['no role', { role: null }],
    ['no version', { version: '' }],
    ['no port', { port: '' }],
    ['no matching package', { version: '3.0' }],
  ] as const)('is withheld with %s', (_, change) => {
    expect(confirmedChoice({ ...base, ...change })).toBeNull();
  });
});

describe('factoryQuery and packageChoice', () => {
  const base: ConfigState = {
    role: 'vesk',
    version: '1.0',
    port: '',
    includeLittleFS: true,
    packages: [pkg('VESK', '1.0', 'C:\\固件\\vesk 1.0'), pkg('vesk', '1.0', 'second')],
  };

  it('hands over the package without a port, encoded like the flash page query', () => {
    expect(factoryQuery(packageChoice(base)!)).toBe(
      'env=vesk&version=1.0&firmwarePath=C%3A%5C%E5%9B%BA%E4%BB%B6%5Cvesk+1.0&includeLittleFS=1',
    );
    expect(factoryQuery(packageChoice({ ...base, port: 'COM3', includeLittleFS: false })!)).toMatch(/&includeLittleFS=0$/);
  });

  it.each([
    ['no role', { role: null }],
    ['no version', { version: '' }],
    ['no matching package', { version: '2.0' }],
  ] as const)('is withheld with %s', (_, change) => {
    expect(packageChoice({ ...base, ...change })).toBeNull();
  });
});

describe('confirmHint', () => {
  const packages = [pkg('vesk', '1.0')];
  const state = (change: Partial<ConfigState>): ConfigState => ({
    role: 'vesk',
    version: '1.0',
    port: 'COM3',
    includeLittleFS: false,
    packages,
    ...change,
  });

  it.each([
    ['nothing chosen', { role: null, version: '', port: '' }, '请选择角色和串口'],
    ['no port', { port: '' }, '请选择串口'],
    ['no role', { role: null, version: '' }, '请选择角色'],
    ['a role without packages', { role: 'lumbrick' }, '所选角色没有可用的固件版本'],
    ['neither a package nor a port', { role: 'lumbrick', port: '' }, '所选角色没有可用的固件版本；请选择串口'],
    ['everything there', {}, ''],
  ] as const)('%s', (_, change, expected) => {
    expect(confirmHint(state(change))).toBe(expected);
  });
});
