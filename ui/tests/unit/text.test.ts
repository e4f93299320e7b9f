import { describe, expect, it } from 'vitest';
import { sortedPorts } from '../../src/ports/list';
import { naturalCompare, shortenMiddle } from '../../src/text';

describe('naturalCompare', () => {
  it.each([
    [['ttyUSB10', 'ttyUSB2', 'ttyUSB1'], ['ttyUSB1', 'ttyUSB2', 'ttyUSB10']],
    [['COM10', 'COM3', 'COM1'], ['COM1', 'COM3', 'COM10']],
    [['/dev/ttyUSB10', '/dev/ttyACM1', '/dev/ttyUSB9', '/dev/ttyACM0'], ['/dev/ttyACM0', '/dev/ttyACM1', '/dev/ttyUSB9', '/dev/ttyUSB10']],
    // Numbers inside the name, not only at its end.
    [['hub10-port1', 'hub2-port10', 'hub2-port9'], ['hub2-port9', 'hub2-port10', 'hub10-port1']],
    // Names the collator calls equal still get one fixed order.
    [['COM3', 'com3'], ['com3', 'COM3']],
  ])('%j sorts as %j', (names, expected) => {
    expect([...names].sort(naturalCompare)).toEqual(expected);
    expect([...names].reverse().sort(naturalCompare)).toEqual(expected);
  });

  it('sorts port entries by their names', () => {
    const ports = ['COM10', 'COM3', 'COM4'].map((port_name) => ({ port_name, port_type: 'USB' }));
    expect(sortedPorts(ports).map((p) => p.port_name)).toEqual(['COM3', 'COM4', 'COM10']);
  });
});

describe('shortenMiddle', () => {
  const byId = '/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_0001-if00-port0';
  it.each([
    ['short enough stays', 'COM3', 10, 'COM3'],
    ['exactly the limit stays', '/dev/ttyUSB10', 13, '/dev/ttyUSB10'],
    ['one over is cut', '/dev/ttyUSB100', 13, '/dev/t…USB100'],
    ['the distinguishing end survives', byId, 24, '/dev/serial…1-if00-port0'],
    ['characters, not UTF-16 units, are counted', '串口😀😀😀😀😀尾', 5, '串口…😀尾'],
  ])('%s', (_, text, max, expected) => {
    const shortened = shortenMiddle(text, max);
    expect(shortened).toBe(expected);
    expect([...shortened].length).toBeLessThanOrEqual(max);
  });
});
