// A board's own values (its serial number and the like), which the core takes for a
// package that has them and reports once taken, and what it says about the values to come.
import { count, record, text } from './payload';

export type BoardValues = [key: string, value: string][];

// The `per_board` member of a payload or a running job, in its order; anything that is not
// text is left out.
export function readBoardValues(payload: unknown): BoardValues {
  return Object.entries(record(record(payload).per_board)).filter((entry): entry is [string, string] => typeof entry[1] === 'string');
}

export function boardValuesText(values: BoardValues): string {
  return values.map(([key, value]) => `${key} ${value}`).join(' · ');
}

// What `per_board_status` answers for a package with per-board values.
export interface PerBoardStatus {
  next: BoardValues;
  range: [number, number] | null;
  station: string | null;
  csvRowsLeft: number | null;
  // Why no board can be written: the core's own text.
  exhausted: string | null;
}

// Null for a package without per-board values, and for an answer of another shape.
export function readPerBoardStatus(answer: unknown): PerBoardStatus | null {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) return null;
  const status = record(answer);
  const range = Array.isArray(status.range) ? status.range.map(count) : [];
  const station = text(status.station);
  const exhausted = text(status.exhausted);
  return {
    next: readBoardValues({ per_board: status.next }),
    range: range.length === 2 && range[0] !== null && range[1] !== null ? [range[0], range[1]] : null,
    station: station === '' ? null : station,
    csvRowsLeft: count(status.csv_rows_left),
    exhausted: exhausted === '' ? null : exhausted,
  };
}

// The parts the factory page shows of it, each on its own: the next values, the bench's
// range and station, the CSV's rows left.
export function perBoardParts(status: PerBoardStatus): string[] {
  return [
    status.next.length > 0 ? `下一个: ${boardValuesText(status.next)}` : '',
    status.range ? `范围 ${status.range[0]}–${status.range[1]}` : '',
    status.station ? `工位 ${status.station}` : '',
    status.csvRowsLeft === null ? '' : `CSV 剩余 ${status.csvRowsLeft} 行`,
  ].filter((part) => part !== '');
}
